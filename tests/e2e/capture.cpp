// A capture as a user's unattended job makes it: quillon.exe plays a movie of the capture ROM with
// --avi and closes at the movie's end, the built-in video plugin handing its frames to the program,
// the project's ffmpeg writing them as they come ("-c copy -f nut"). The program ends with 0, and the
// file holds one frame per VI from the DAC-rate change that starts the capture to the movie's end and
// the game's sound; each frame shows the picture of its VI, which the ROM draws through a graphics
// task, and the triangle ROM's picture reaches the file as the plugin drew it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/config.h"
#include "tests/capture/support/capture_tools.h"
#include "tests/e2e/support/e2e_harness.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t k_movie_samples = 240;

// What the headless playback of the movie saw, counted as the program's capture counts: from the
// first poll after the DAC-rate change that starts it (the first of the playback's run, which follows
// the power-on reset), VIs until the playback's last poll, whose frames that poll writes. The ROM's
// run before the reset makes a change of its own only when it reaches its rate write before the
// reset stops it, which depends on thread timing.
struct Reference {
  uint64_t dacrate_changes = 0;
  uint64_t playback_dacrate_changes = 0;
  bool counting = false;
  uint64_t vis_since_start = 0;
  uint64_t vis_at_last_poll = 0;
  bool playing = false;
};

std::mutex g_mutex;
Reference g_ref;

void record_movie(const fs::path& rom, const fs::path& movie, uint32_t samples = k_movie_samples) {
  headless::init();
  headless::RunOptions o;
  o.rom = rom;
  o.record_movie = movie;
  o.record_start_flags = 2;
  o.movie_samples = samples;
  o.timeout_ms = 30'000;
  const auto r = headless::run(o);
  ASSERT_EQ(r.reason, headless::StopReason::reached) << "recording the movie";
  ASSERT_EQ(r.movie_samples, samples);
}

Reference reference_of(const fs::path& rom, const fs::path& movie) {
  headless::init();
  CoreCallbacks& cb = headless::params().callbacks;
  const CoreCallbacks kept = cb;
  {
    std::lock_guard lock(g_mutex);
    g_ref = Reference{};
  }
  cb.dacrate_changed = [host = kept.dacrate_changed](CoreSystemType s) {
    host(s);
    const bool playing = headless::ctx().vcr_get_task() == CoreVCRTask::task_playback;
    std::lock_guard lock(g_mutex);
    ++g_ref.dacrate_changes;
    if (playing) ++g_ref.playback_dacrate_changes;
  };
  cb.vi = [host = kept.vi](bool changed) {
    host(changed);
    std::lock_guard lock(g_mutex);
    if (g_ref.counting) ++g_ref.vis_since_start;
  };
  cb.input = [host = kept.input](CoreButtons* sample, int32_t channel) {
    host(sample, channel);
    std::lock_guard lock(g_mutex);
    if (channel != 0 || g_ref.playback_dacrate_changes == 0) return;
    g_ref.counting = true;
    if (headless::ctx().vcr_get_task() == CoreVCRTask::task_playback)
      g_ref.vis_at_last_poll = g_ref.vis_since_start;
  };
  headless::RunOptions o;
  o.rom = rom;
  o.play_movie = movie;
  o.timeout_ms = 30'000;
  const auto r = headless::run(o);
  cb = kept;
  EXPECT_EQ(r.reason, headless::StopReason::reached) << "playing the movie headless";
  std::lock_guard lock(g_mutex);
  return g_ref;
}

// The Plugin read of the built-in video plugin, which hands its frames to the host, into the
// project's ffmpeg as they come; no frame doubled or dropped to follow the sound.
void plugin_capture_settings(Config& cfg) {
  cfg.selected_video_plugin = "";
  cfg.capture_mode = 0;
  cfg.encoder_type = Config::FFmpeg;
  cfg.ffmpeg_path = capture_test::ffmpeg();
  cfg.ffmpeg_options = "-c copy -f nut";
  cfg.synchronization_mode = 0;
}

// The run, once for the cases below: the movie recorded and played headless for the reference, then
// quillon.exe capturing its playback.
struct CaptureRun {
  Reference ref;
  e2e::Outcome outcome;
  fs::path out, scratch;
  int width = 0, height = 0;
  size_t frames = 0;
};

class E2ECapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new CaptureRun;
    CaptureRun& r = *run_;
    e2e::Case c;
    c.name = "capture";
    const fs::path root = e2e::prepare(c);
    const fs::path rom = root / "capture_av.z64";
    fs::copy_file(test_paths::data_dir() / "roms" / "capture_av.z64", rom,
                  fs::copy_options::overwrite_existing);
    record_movie(rom, root / "take.qmv");
    r.ref = reference_of(rom, root / "take.qmv");

    r.out = root / "out.mp4";
    std::error_code ec;
    fs::remove(r.out, ec);
    c.args = {"--rom",        e2e::u8(rom),          "--movie", e2e::u8(root / "take.qmv"), "--avi",
              e2e::u8(r.out), "--close-on-movie-end"};
    c.edit = &plugin_capture_settings;
    r.outcome = e2e::run(c);
    r.scratch = root / "probe";
    fs::create_directories(r.scratch);
    const std::string probed =
        capture_test::probe(r.out, "v:0", "stream=width,height,nb_read_frames", true, r.scratch);
    if (std::sscanf(probed.c_str(), "%d %d %zu", &r.width, &r.height, &r.frames) != 3) r.width = r.height = 0;
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static CaptureRun* run_;
};
CaptureRun* E2ECapture::run_ = nullptr;

TEST_F(E2ECapture, ClosesWithZeroAndHoldsOneFramePerViOfThePlaybackAndTheGamesSound) {
  const CaptureRun& r = *run_;
  // The ROM writes one rate throughout: one change in the playback's run, at most one before it.
  ASSERT_EQ(r.ref.playback_dacrate_changes, 1u);
  ASSERT_LE(r.ref.dacrate_changes, 2u);
  ASSERT_GT(r.ref.vis_at_last_poll, k_movie_samples / 2);
  ASSERT_TRUE(r.outcome.started);
  EXPECT_FALSE(r.outcome.timed_out);
  EXPECT_EQ(r.outcome.exit_code, 0u) << r.outcome.log;
  EXPECT_NE(r.outcome.log.find("[CaptureManager]: Capture finished."), std::string::npos) << r.outcome.log;
  ASSERT_TRUE(fs::exists(r.out)) << r.outcome.log;

  // The plugin's frame, at whatever size it renders, is the capture's size.
  ASSERT_GT(r.width, 0);
  EXPECT_NE(r.outcome.log.find("[CaptureManager]: Starting capture at " + std::to_string(r.width) + " x " +
                               std::to_string(r.height) + "..."),
            std::string::npos)
      << r.outcome.log;
  // One frame per VI from the first poll after the rate change (the start holds the game there) to
  // the movie's last sample. The poll that finds the movie exhausted may still write its VI's frame
  // before the stop, which runs as a job, takes the capture: one more at most.
  std::fprintf(stderr, "VIs of the reference %llu, frames in the file %zu\n",
               static_cast<unsigned long long>(r.ref.vis_at_last_poll), r.frames);
  EXPECT_GE(r.frames, r.ref.vis_at_last_poll);
  EXPECT_LE(r.frames, r.ref.vis_at_last_poll + 1);

  // The sound: the game's rate, left +8000 and right -8000 throughout.
  EXPECT_EQ(capture_test::probe(r.out, "a:0", "stream=sample_rate,channels", false, r.scratch), "32006\n2\n");
  const fs::path audio = r.scratch / "audio.raw";
  ASSERT_EQ(
      capture_test::run(capture_test::ffmpeg(), {"-v", "error", "-y", "-i", e2e::u8(r.out), "-map", "0:a",
                                                 "-f", "s16le", "-c:a", "pcm_s16le", e2e::u8(audio)}),
      0);
  const std::string pcm = e2e::read_file(audio);
  // At least the 536 sample frames of each captured VI but the first few.
  EXPECT_GE(pcm.size(), (r.frames - 4) * 536 * 4);
  for (size_t i = 0; i + 4 <= pcm.size(); i += 4) {
    int16_t left, right;
    std::memcpy(&left, pcm.data() + i, 2);
    std::memcpy(&right, pcm.data() + i + 2, 2);
    ASSERT_EQ(left, 8000) << i;
    ASSERT_EQ(right, -8000) << i;
  }
}

// Each frame is the picture of its VI: the capture ROM draws its picture through a graphics task as
// well, so the plugin's frames show its grey field and the frame numbers of the top-left blocks count
// up by one from frame to frame.
TEST_F(E2ECapture, FramesShowTheGamesPictureOfEachVi) {
  const CaptureRun& r = *run_;
  ASSERT_GT(r.frames, 2u);
  // The block is 16 pixels of the game's 320; the stream's rows lie bottom-up. The row through the
  // block's centre: the block at x 8 and the grey field at x 24.
  const int scale = r.width / 320;
  ASSERT_GE(scale, 1);
  const fs::path blocks = r.scratch / "blocks.raw";
  const std::string crop =
      "crop=" + std::to_string(r.width) + ":1:0:" + std::to_string(r.height - 1 - 8 * scale);
  ASSERT_EQ(capture_test::run(capture_test::ffmpeg(),
                              {"-v", "error", "-y", "-i", e2e::u8(r.out), "-map", "0:v", "-vf", crop, "-f",
                               "rawvideo", "-pix_fmt", "bgra", e2e::u8(blocks)}),
            0);
  const std::string raw = e2e::read_file(blocks);
  const size_t row = size_t(r.width) * 4;
  ASSERT_EQ(raw.size(), r.frames * row);
  std::vector<uint32_t> numbers;
  for (size_t f = 0; f < r.frames; ++f) {
    const auto* px = reinterpret_cast<const uint8_t*>(raw.data() + f * row + size_t(8 * scale) * 4);
    numbers.push_back(uint32_t(px[2] >> 3) << 10 | uint32_t(px[1] >> 3) << 5 | uint32_t(px[0] >> 3));
    // 16 of 31 in each component.
    const auto* grey = reinterpret_cast<const uint8_t*>(raw.data() + f * row + size_t(24 * scale) * 4);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(grey[c] >> 3, 16) << "frame " << f;
  }
  for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "frame " << i;
}

// A picture the plugin draws from a graphics task reaches the file: the triangle ROM's red, green
// and blue corners on black, in the stream's bottom-up rows as the compositor keeps them.
TEST(E2ECaptureTriangle, TheVideoPluginsPictureReachesTheFile) {
  e2e::Case c;
  c.name = "capture-triangle";
  const fs::path root = e2e::prepare(c);
  const fs::path rom = root / "triangle.z64";
  fs::copy_file(test_paths::data_dir() / "roms" / "video_triangle.z64", rom,
                fs::copy_options::overwrite_existing);
  record_movie(rom, root / "m.qmv", 60);
  const fs::path out = root / "out.mp4";
  c.args = {"--rom", e2e::u8(rom), "--movie", e2e::u8(root / "m.qmv"), "--avi", e2e::u8(out)};
  c.edit = &plugin_capture_settings;
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 0u) << o.log;

  const fs::path scratch = root / "probe";
  fs::create_directories(scratch);
  ASSERT_EQ(capture_test::probe(out, "v:0", "stream=width,height", false, scratch), "640\n480\n") << o.log;
  const fs::path first = scratch / "first.raw";
  ASSERT_EQ(capture_test::run(capture_test::ffmpeg(),
                              {"-v", "error", "-y", "-i", e2e::u8(out), "-map", "0:v", "-frames:v", "1", "-f",
                               "rawvideo", "-pix_fmt", "bgra", e2e::u8(first)}),
            0);
  const std::string f = e2e::read_file(first);
  ASSERT_EQ(f.size(), 640u * 480 * 4);
  // Console pixel (x, y) of the 320 x 240 picture.
  auto at = [&](int x, int y) {
    const size_t row = size_t(479 - (2 * y + 1)), col = size_t(2 * x + 1);
    const auto* p = reinterpret_cast<const uint8_t*>(&f[(row * 640 + col) * 4]);
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  const auto a = at(44, 198), b = at(276, 198), top = at(160, 44), outside = at(100, 60);
  EXPECT_GT(a[0], 220);
  EXPECT_LT(a[1] + a[2], 40);
  EXPECT_GT(b[1], 220);
  EXPECT_LT(b[0] + b[2], 40);
  EXPECT_GT(top[2], 220);
  EXPECT_LT(top[0] + top[1], 40);
  EXPECT_LT(outside[0] + outside[1] + outside[2], 10);
}

}  // namespace
