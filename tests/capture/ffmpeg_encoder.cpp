// The ffmpeg encoder with the project's own ffmpeg: a NUT stream copied as it is (exact checks of
// every frame and sample), a real MP4 of MPEG-4 video and AAC audio, and the audio edges.
#include "frontend/capture/ffmpeg_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "config/config.h"
#include "tests/capture/support/capture_tools.h"
#include "tests/support/test_paths.h"

namespace {

using namespace capture_test;
namespace fs = std::filesystem;

constexpr int k_width = 160, k_height = 120, k_fps = 60, k_rate = 32000, k_frames = 120;

class FFmpegEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    g_config.ffmpeg_path = ffmpeg();
    g_config.synchronization_mode = 1;
  }
  void TearDown() override {
    g_config = saved_;
    std::error_code ec;
    for (const auto& d : dirs_) fs::remove_all(d, ec);
  }
  // A fresh folder, removed again after the test (the copied streams are tens of megabytes).
  fs::path scratch(const std::string& name) { return dirs_.emplace_back(test_paths::scratch_dir(name)); }

  Encoder::Params params(const fs::path& path) const {
    return {path, k_width, k_height, k_fps, k_rate, false};
  }

  // Two seconds as the emulator gives them: 120 frames, each after its audio run (533 or 534 sample
  // frames, 64,000 in all); the game's left channel +8000, its right -8000.
  void capture_two_seconds(WinFFmpegEncoder& enc) {
    size_t given = 0;
    for (int i = 0; i < k_frames; ++i) {
      const size_t until = static_cast<size_t>(k_rate) * (i + 1) / k_fps;
      const auto audio = rdram_audio(until - given, 8000, -8000);
      given = until;
      ASSERT_TRUE(enc.append_audio(audio.data(), audio.size(), 16));
      const auto frame = numbered_frame(k_width, k_height, static_cast<uint32_t>(i));
      ASSERT_TRUE(enc.append_video(frame.data()));
    }
    EXPECT_EQ(given, 64000u);
  }

  Config saved_;
  std::vector<fs::path> dirs_;
};

TEST_F(FFmpegEncoderTest, CopiedStreamHoldsEveryFrameAndSampleInOrderAndChannel) {
  const fs::path dir = scratch("capture-copy") / fs::path(u8"Vidéo dir");
  fs::create_directories(dir);
  const fs::path out = dir / fs::path(u8"run ü 1.mp4");
  g_config.ffmpeg_options = "-c copy -f nut";
  // An earlier capture of the same name: ffmpeg must be told to replace it (-y after its own name).
  write_text(out, "earlier");

  WinFFmpegEncoder enc;
  ASSERT_EQ(enc.start(params(out)), std::nullopt);
  capture_two_seconds(enc);
  EXPECT_EQ(enc.video_frames(), static_cast<uint64_t>(k_frames));
  EXPECT_EQ(enc.audio_written(), 64000u);
  ASSERT_TRUE(enc.stop());

  EXPECT_EQ(probe(out, "v:0", "stream=nb_read_frames,r_frame_rate", true, dir), "60/1\n120\n");

  // The frames, decoded in order: each one's first pixel holds its number.
  const fs::path frames = dir / "frames.raw";
  ASSERT_EQ(run(ffmpeg(), {"-v", "error", "-y", "-i", utf8(out), "-map", "0:v", "-c", "copy", "-f",
                           "rawvideo", utf8(frames)}),
            0);
  const std::string v = read_text(frames);
  const size_t frame_bytes = static_cast<size_t>(k_width) * k_height * 4;
  ASSERT_EQ(v.size(), frame_bytes * k_frames);
  for (int i = 0; i < k_frames; ++i) {
    const auto expected = numbered_frame(k_width, k_height, static_cast<uint32_t>(i));
    ASSERT_EQ(std::memcmp(v.data() + frame_bytes * i, expected.data(), frame_bytes), 0) << "frame " << i;
  }

  // The sound: 64,000 sample frames, the game's left channel (positive) first.
  const fs::path sound = dir / "sound.raw";
  ASSERT_EQ(run(ffmpeg(), {"-v", "error", "-y", "-i", utf8(out), "-map", "0:a", "-c", "copy", "-f", "s16le",
                           utf8(sound)}),
            0);
  const std::string a = read_text(sound);
  ASSERT_EQ(a.size(), 64000u * 4);
  for (size_t i = 0; i < 64000; ++i) {
    int16_t left, right;
    std::memcpy(&left, a.data() + i * 4, 2);
    std::memcpy(&right, a.data() + i * 4 + 2, 2);
    ASSERT_EQ(left, 8000) << "sample " << i;
    ASSERT_EQ(right, -8000) << "sample " << i;
  }
}

// With the default options: the encoders they name are in every ffmpeg, the project's own included.
TEST_F(FFmpegEncoderTest, EncodesAPlayableMp4WithTheDefaultOptions) {
  const fs::path dir = scratch("capture-mp4");
  const fs::path out = dir / "demo.mp4";
  g_config.ffmpeg_options = Config().ffmpeg_options;

  WinFFmpegEncoder enc;
  ASSERT_EQ(enc.start(params(out)), std::nullopt);
  capture_two_seconds(enc);
  ASSERT_TRUE(enc.stop());

  EXPECT_EQ(probe(out, "v:0", "stream=codec_name,nb_read_frames", true, dir), "mpeg4\n120\n");
  EXPECT_EQ(probe(out, "a:0", "stream=codec_name,sample_rate,channels", false, dir), "aac\n32000\n2\n");
  const double duration = std::atof(probe(out, "v:0", "format=duration", false, dir).c_str());
  EXPECT_NEAR(duration, 2.0, 0.05);

  // Left for a person to play: replaced in one step, so a run of another build beside this one does
  // not leave half a file.
  const fs::path demo = fs::path(CAPTURE_DEMO_OUTPUT).make_preferred();
  const fs::path part =
      demo.string() + "." + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".part";
  std::error_code ec;
  fs::copy_file(out, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, demo, ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST_F(FFmpegEncoderTest, AudioRunsKeepTheirBytesAndCountWholeSampleFrames) {
  const fs::path dir = scratch("capture-audio");
  const fs::path out = dir / "audio.mp4";
  g_config.ffmpeg_options = "-c copy -f nut";

  WinFFmpegEncoder enc;
  ASSERT_EQ(enc.start(params(out)), std::nullopt);
  const auto run100 = rdram_audio(100, 1, -1);
  std::vector<uint8_t> run100_2 = run100;
  run100_2.push_back(0x11);
  run100_2.push_back(0x22);
  EXPECT_TRUE(enc.append_audio(run100.data(), run100.size(), 16));
  EXPECT_TRUE(enc.append_audio(run100_2.data(), run100_2.size(), 16));  // 402 bytes: 100 frames
  EXPECT_TRUE(enc.append_audio(run100.data(), 0, 16));                  // nothing at all
  EXPECT_EQ(enc.audio_received(), 200u);
  EXPECT_EQ(enc.audio_written(), 200u);

  // 200 sample frames at 32,000 Hz are 0.375 video frames: the picture is written once. With audio
  // 4.4 frames received, more than 3 ahead of that one picture, the next is written twice.
  const auto frame = numbered_frame(k_width, k_height, 0);
  EXPECT_TRUE(enc.append_video(frame.data()));
  EXPECT_EQ(enc.video_frames(), 1u);
  const auto ahead = rdram_audio(k_rate / k_fps * 4 + 20, 1, -1);
  EXPECT_TRUE(enc.append_audio(ahead.data(), ahead.size(), 16));
  EXPECT_GT(enc.audio_position() - 1.0, 3.0);
  EXPECT_TRUE(enc.append_video(frame.data()));
  EXPECT_EQ(enc.video_frames(), 3u);
  EXPECT_EQ(enc.video_pts(), 3u);
  ASSERT_TRUE(enc.stop());

  std::istringstream sizes(probe(out, "a:0", "packet=size", false, dir));
  std::vector<int> got;
  for (int s; sizes >> s;) got.push_back(s);
  EXPECT_EQ(got, (std::vector<int>{400, 402, static_cast<int>(ahead.size())}));
}

}  // namespace
