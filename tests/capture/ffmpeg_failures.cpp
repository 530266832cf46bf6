// How the ffmpeg encoder fails: a missing program, a child that ends before it opens the channel, a
// child that opens it and never reads, a reader that goes away. No failure destroys an earlier file,
// leaves a child running or holds the caller beyond the bounds.
#include "frontend/capture/ffmpeg_encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "config/config.h"
#include "tests/capture/support/capture_tools.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/support/test_paths.h"

namespace {

using namespace capture_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class FFmpegFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    saved_bounds_ = WinFFmpegEncoder::set_bounds({});
    dir_ = test_paths::scratch_dir("capture-fail");
    out_ = dir_ / "earlier.mp4";
    write_text(out_, "the user's earlier capture");
  }
  void TearDown() override {
    WinFFmpegEncoder::set_bounds(saved_bounds_);
    g_config = saved_;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Encoder::Params params(int width = 64, int height = 48) const {
    return {out_, width, height, 60, 32000, false};
  }
  static double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  }

  Config saved_;
  WinFFmpegEncoder::Bounds saved_bounds_;
  fs::path dir_, out_;
  shell_test::PresenterRecorder boxes_;
};

// A failing start returns its text without waiting out the connect bound and keeps the earlier file.
TEST_F(FFmpegFailures, StartFailsAtOnceAndKeepsTheEarlierFile) {
  // A wait for the bound would take 300 s; the checks below allow half of it.
  WinFFmpegEncoder::set_bounds({300000, 60000, 60000});
  const std::string missing = utf8(dir_ / "no-ffmpeg.exe");
  struct Case {
    std::string program, options, text;
  };
  const Case cases[] = {
      {missing, "-c copy -f nut",
       "Failed to start ffmpeg process! Does ffmpeg exist on disk at '" + missing + "'?"},
      {fixture(), "exit", "FFmpeg did not open the input pipe in time."},
  };
  for (const auto& c : cases) {
    g_config.ffmpeg_path = c.program;
    g_config.ffmpeg_options = c.options;
    WinFFmpegEncoder enc;
    const auto t0 = Clock::now();
    EXPECT_EQ(enc.start(params()), c.text);
    EXPECT_LT(seconds_since(t0), 150.0);
    EXPECT_EQ(read_text(out_), "the user's earlier capture");
    // The channel is free again: the next start can create it.
    g_config.ffmpeg_path = ffmpeg();
    g_config.ffmpeg_options = "-c copy -f nut";
    const fs::path other = dir_ / "other.mp4";
    EXPECT_EQ(enc.start({other, 64, 48, 60, 32000, false}), std::nullopt) << c.options;
    EXPECT_TRUE(enc.stop());
  }
}

TEST_F(FFmpegFailures, RefusesAnOutputPathThatWouldAddArguments) {
  g_config.ffmpeg_path = ffmpeg();
  g_config.ffmpeg_options = "-c copy -f nut";
  const fs::path stolen = dir_ / "stolen.mp4";
  WinFFmpegEncoder enc;
  Encoder::Params p = params();
  p.path = fs::path(utf8(dir_ / "x.mp4") + "\" -f nut \"" + utf8(stolen));
  EXPECT_EQ(enc.start(p), "The capture path cannot hold double quotes or control characters.");
  EXPECT_FALSE(fs::exists(stolen));
}

// A reader that opens the channel and never reads: writes fail after the I/O bound, and the stop ends
// the child, tells the user and completes.
TEST_F(FFmpegFailures, ChildThatNeverReadsIsEndedAfterTheBound) {
  WinFFmpegEncoder::set_bounds({60000, 300, 300});
  g_config.ffmpeg_path = fixture();
  g_config.ffmpeg_options = "hold";
  for (const bool append : {false, true}) {
    boxes_.clear();
    WinFFmpegEncoder enc;
    ASSERT_EQ(enc.start(params(640, 480)), std::nullopt);
    if (append) {
      // 1.2 MB a frame against a 1 MiB channel: a write soon waits out the bound and fails.
      const auto frame = numbered_frame(640, 480, 1);
      bool failed = false;
      for (int i = 0; i < 20 && !failed; ++i) failed = !enc.append_video(frame.data());
      EXPECT_TRUE(failed);
    }
    EXPECT_TRUE(enc.stop());
    const auto shown = boxes_.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "FFmpeg did not finish in time and was ended.\nThe capture file may be incomplete.");
    EXPECT_EQ(shown[0].title, "Capture");
    EXPECT_EQ(shown[0].tone, CoreMessageTone::Warning);
    EXPECT_EQ(read_text(out_), "the user's earlier capture");
  }
}

// A reader that went away: every packet fails (a broken channel, not the end of the program), and
// each failed packet still takes its timestamp.
TEST_F(FFmpegFailures, FailedPacketsStillAdvanceTheVideoTimestamp) {
  g_config.ffmpeg_path = fixture();
  g_config.ffmpeg_options = "close";
  g_config.synchronization_mode = 0;
  WinFFmpegEncoder enc;
  ASSERT_EQ(enc.start(params(640, 480)), std::nullopt);
  const auto frame = numbered_frame(640, 480, 1);
  int attempts = 0;
  while (attempts < 200 && enc.append_video(frame.data())) ++attempts;
  ASSERT_LT(attempts, 200) << "the writes never failed";
  const uint64_t written = enc.video_frames();
  const uint64_t pts = enc.video_pts();
  EXPECT_EQ(pts, written + 1);
  EXPECT_FALSE(enc.append_video(frame.data()));
  EXPECT_EQ(enc.video_pts(), pts + 1);
  EXPECT_EQ(enc.video_frames(), written);
  const auto audio = rdram_audio(533, 1, -1);
  EXPECT_FALSE(enc.append_audio(audio.data(), audio.size(), 16));
  EXPECT_TRUE(enc.stop());
  EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
