// The audio ROM (tests/roms/audio/tone.s) played headless through the built-in audio plugin into
// SDL's disk driver at S16, 2 channels, 47,540 Hz: with its silent frames taken out, the file is the
// ROM's buffers in order, the left channel on the left; with "swap_channels" on, exchanged.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/app_data.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t k_frames = 792;  // frames of one ROM buffer
constexpr int k_half_period = 54;

int16_t square(size_t k) {
  return (k / k_half_period) % 2 ? int16_t(-0x2000) : int16_t(0x2000);
}

void use_data_folder(const fs::path& dir) {
#if defined(_WIN32)
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.wstring().c_str());
#else
  setenv("LOCALAPPDATA", dir.c_str(), 1);
#endif
}

struct Frame {
  int16_t left, right;
};

// The file's frames without the silent ones (the ROM never writes a zero on the left).
std::vector<Frame> sounding_frames(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Frame> frames;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const auto at = [&](size_t o) {
      return int16_t(uint16_t(uint8_t(bytes[o])) | uint16_t(uint8_t(bytes[o + 1])) << 8);
    };
    const Frame f{at(i), at(i + 2)};
    if (f.left != 0 || f.right != 0) frames.push_back(f);
  }
  return frames;
}

// Splits the frames into the ROM's buffers and returns their numbers; every buffer must be whole
// (the last one may be cut where the device closed) and hold the square wave and its number on the
// expected sides.
std::vector<int> buffer_numbers(const std::vector<Frame>& frames, bool swapped) {
  std::vector<int> numbers;
  size_t i = 0;
  while (i < frames.size()) {
    const auto wave = [&](const Frame& f) { return swapped ? f.right : f.left; };
    const auto number = [&](const Frame& f) { return swapped ? f.left : f.right; };
    const int n = number(frames[i]);
    size_t k = 0;
    for (; k < k_frames && i + k < frames.size(); ++k) {
      const Frame& f = frames[i + k];
      if (wave(f) != square(k) || number(f) != n) {
        ADD_FAILURE() << "buffer " << n << " frame " << k << ": " << f.left << ", " << f.right;
        return numbers;
      }
    }
    numbers.push_back(n);
    i += k;
  }
  return numbers;
}

class AudioRom : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new fs::path(test_paths::scratch_dir("audio_rom"));
    // Before anything asks for the data folder: it is resolved once per process.
    fs::create_directories(*scratch_ / "appdata");
    use_data_folder(*scratch_ / "appdata");
    // The headless host picks the dummy driver unless the environment names one.
#if defined(_WIN32)
    _putenv_s("SDL_AUDIO_DRIVER", "disk");
#else
    setenv("SDL_AUDIO_DRIVER", "disk", 1);
#endif
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "disk");
    SDL_SetHint(SDL_HINT_AUDIO_FORMAT, "S16");
    SDL_SetHint(SDL_HINT_AUDIO_CHANNELS, "2");
    SDL_SetHint(SDL_HINT_AUDIO_FREQUENCY, "47540");
    headless::init();
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  // Plays 120 VIs at normal speed into `name` and returns the file's sounding frames.
  static std::vector<Frame> play(const std::string& name) {
    const fs::path out = *scratch_ / name;
    SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, out.string().c_str());
    headless::RunOptions o;
    o.rom = test_paths::data_dir() / "roms" / "audio_tone.z64";
    o.audio_plugin = "";  // Orvo Audio
    o.speed = CoreSpeedMode::Normal;
    o.vis = 120;
    o.saves_dir = *scratch_ / "saves";
    const headless::RunResult r = headless::run(o);
    EXPECT_EQ(r.start_result, CoreResult::res_ok);
    EXPECT_EQ(r.reason, headless::StopReason::reached);
    for (const std::string& line : headless::log_lines())
      EXPECT_EQ(line.find("Exception at"), std::string::npos) << line;
    headless::clear_log();
    return sounding_frames(out);
  }

  static fs::path* scratch_;
};

fs::path* AudioRom::scratch_ = nullptr;

TEST_F(AudioRom, BuffersPlayInOrderLeftOnTheLeftThenSwapped) {
  // The defaults (no settings file yet): excess audio would be dropped, whole buffers at a time.
  const std::vector<int> plain = buffer_numbers(play("plain.raw"), false);
  ASSERT_GE(plain.size(), 60u);
  EXPECT_EQ(plain.front(), 1);
  for (size_t j = 1; j < plain.size(); ++j) EXPECT_LT(plain[j - 1], plain[j]) << j;

  // Swapped channels, and the core throttled to the output: nothing is dropped at all.
  {
    std::ofstream(platform::get_app_data_directory() / "OrvoAudio.json", std::ios::binary)
        << R"({"swap_channels": true, "sync_audio": true, "volume_db": 100})";
  }
  const std::vector<int> swapped = buffer_numbers(play("swapped.raw"), true);
  ASSERT_GE(swapped.size(), 60u);
  for (size_t j = 0; j < swapped.size(); ++j) ASSERT_EQ(swapped[j], int(j + 1)) << j;
}

}  // namespace
