// Captures on a machine without a sound device, as a user's unattended job makes them: quillon.exe
// with the built-in audio plugin and the machine's own audio output (none opens here) plays a movie of
// the capture ROM with --avi and closes at its end. The game's sound reaches the file although the
// program cannot play it: through ffmpeg with the picture following the VIs (Sync Video), and as an
// AVI with the default Sync (Audio), which holds a frame for every VI. The audio plugin says once, as a
// warning, that there is no audio output, and no error. A game that plays no sound (the little game)
// captured with Sync (Audio) goes on with a frame for every VI, and the user is told why there is no
// sound, where the capture kept four frames and dropped every later one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "frontend/capture/avi_preset.h"
#include "tests/capture/support/capture_tools.h"
#include "tests/e2e/support/e2e_harness.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t k_movie_samples = 240;

void record_movie(const fs::path& rom, const fs::path& movie) {
  headless::init();
  headless::RunOptions o;
  o.rom = rom;
  o.record_movie = movie;
  o.record_start_flags = 2;
  o.movie_samples = k_movie_samples;
  o.timeout_ms = 30'000;
  const auto r = headless::run(o);
  ASSERT_EQ(r.reason, headless::StopReason::reached) << "recording the movie";
}

struct Capture {
  e2e::Outcome outcome;
  fs::path out, scratch;
  size_t frames = 0;
  std::string pcm;  // the file's sound as 16-bit stereo
};

// The movie of the capture ROM played and captured by the program with `edit`'s encoder settings,
// the built-in plugins and no sound device.
Capture capture(const std::string& name, const std::string& rom_name, const std::string& extension,
                const std::function<void(Config&)>& edit, const std::function<void(const fs::path& root)>& prepare = {}) {
  Capture r;
  e2e::Case c;
  c.name = name;
  c.audio_driver = "";
  const fs::path root = e2e::prepare(c);
  const fs::path rom = root / rom_name;
  fs::copy_file(test_paths::data_dir() / "roms" / rom_name, rom, fs::copy_options::overwrite_existing);
  record_movie(rom, root / "take.qmv");
  if (prepare) prepare(root);
  r.out = root / ("out" + extension);
  std::error_code ec;
  fs::remove(r.out, ec);
  c.args = {"--rom", e2e::u8(rom), "--movie", e2e::u8(root / "take.qmv"), "--avi", e2e::u8(r.out),
            "--close-on-movie-end"};
  c.edit = [&](Config& cfg) {
    cfg.selected_video_plugin = "";
    cfg.selected_audio_plugin = "";  // Orvo Audio, which finds no device
    cfg.capture_mode = 0;
    edit(cfg);
  };
  r.outcome = e2e::run(c);
  r.scratch = root / "probe";
  fs::create_directories(r.scratch, ec);
  if (!fs::exists(r.out)) return r;
  const std::string probed = capture_test::probe(r.out, "v:0", "stream=nb_read_frames", true, r.scratch);
  std::sscanf(probed.c_str(), "%zu", &r.frames);
  const fs::path audio = r.scratch / "audio.raw";
  if (capture_test::run(capture_test::ffmpeg(), {"-v", "error", "-y", "-i", e2e::u8(r.out), "-map", "0:a", "-f",
                                                 "s16le", "-c:a", "pcm_s16le", e2e::u8(audio)}) == 0)
    r.pcm = e2e::read_file(audio);
  return r;
}

// The game's sound: left +8000 and right -8000 throughout, at least `sample_frames` of it.
void expect_the_games_sound(const Capture& r, size_t sample_frames) {
  ASSERT_GE(r.pcm.size(), sample_frames * 4) << r.outcome.log;
  size_t wrong = 0;
  for (size_t i = 0; i + 4 <= r.pcm.size(); i += 4) {
    int16_t left, right;
    std::memcpy(&left, r.pcm.data() + i, 2);
    std::memcpy(&right, r.pcm.data() + i + 2, 2);
    if (left != 8000 || right != -8000) ++wrong;
  }
  // The resampler of the AVI's 44100 Hz starts from silence: its first hundred frames or so ramp up.
  EXPECT_LE(wrong, 256u) << "sample frames that are not the game's sound";
}

TEST(E2ECaptureNoSoundDevice, FFmpegWithSyncVideoHoldsTheGamesSound) {
  const Capture r = capture("capture-nosound-ffmpeg", "capture_av.z64", ".mp4", [](Config& cfg) {
    cfg.encoder_type = Config::FFmpeg;
    cfg.ffmpeg_path = capture_test::ffmpeg();
    cfg.ffmpeg_options = "-c copy -f nut";
    cfg.synchronization_mode = 2;
  });
  ASSERT_TRUE(r.outcome.started);
  EXPECT_FALSE(r.outcome.timed_out);
  EXPECT_EQ(r.outcome.exit_code, 0u) << r.outcome.log;
  ASSERT_TRUE(fs::exists(r.out)) << r.outcome.log;
  EXPECT_GT(r.frames, k_movie_samples / 2);
  // 536 sample frames a VI at the game's 32006 Hz.
  expect_the_games_sound(r, (r.frames - 4) * 536);
  // No sound device is no fault: said once as a warning, at the later start as information.
  EXPECT_EQ(e2e::lines_from(r.outcome.log, "[AUD] [error]"), std::vector<std::string>{});
  EXPECT_EQ(e2e::lines_from(r.outcome.log, "[AUD] [warning] No audio output").size(), 1u) << r.outcome.log;
  EXPECT_EQ(e2e::lines_from(r.outcome.log, "No sound reaches the capture").size(), 0u);
}

TEST(E2ECaptureNoSoundDevice, AnAviWithSyncAudioHoldsEveryViAndTheGamesSound) {
  const Capture r = capture(
      "capture-nosound-vfw", "capture_av.z64", ".avi",
      [](Config& cfg) {
        cfg.encoder_type = Config::VFW;
        cfg.synchronization_mode = 1;
      },
      [](const fs::path& root) {
        AviCompressOptions preset;
        preset.fcc_type = AviPreset::fourcc("vids");
        preset.fcc_handler = 0;  // uncompressed
        ASSERT_TRUE(AviPreset::save(root / "avi.cfg", preset));
      });
  ASSERT_TRUE(r.outcome.started);
  EXPECT_FALSE(r.outcome.timed_out);
  EXPECT_EQ(r.outcome.exit_code, 0u) << r.outcome.log;
  ASSERT_TRUE(fs::exists(r.out)) << r.outcome.log;
  EXPECT_GT(r.frames, k_movie_samples / 2) << r.outcome.log;
  // Resampled to 44100 Hz: 735 sample frames a VI.
  expect_the_games_sound(r, (r.frames - 4) * 735);
}

void avi_preset(const fs::path& root) {
  AviCompressOptions preset;
  preset.fcc_type = AviPreset::fourcc("vids");
  preset.fcc_handler = 0;  // uncompressed
  ASSERT_TRUE(AviPreset::save(root / "avi.cfg", preset));
}

TEST(E2ECaptureNoSoundDevice, AGameWithoutSoundGoesOnWithAFrameForEveryViAndTheUserIsTold) {
  const Capture r = capture(
      "capture-nosound-silent-game", "play.z64", ".avi",
      [](Config& cfg) {
        cfg.encoder_type = Config::VFW;
        cfg.synchronization_mode = 1;
      },
      &avi_preset);
  ASSERT_TRUE(r.outcome.started);
  EXPECT_FALSE(r.outcome.timed_out);
  EXPECT_EQ(r.outcome.exit_code, 0u) << r.outcome.log;
  ASSERT_TRUE(fs::exists(r.out)) << r.outcome.log;
  EXPECT_GT(r.frames, k_movie_samples / 2) << r.outcome.log;
  const auto told = e2e::lines_from(r.outcome.log, "Toast: title=Capture; content=No sound reaches the capture");
  EXPECT_EQ(told.size(), 1u) << r.outcome.log;
}

}  // namespace
