// The capture manager on the real core, wired as the shell wires it (VI, poll and AI events to the
// manager; the DAC-rate and executing changes to messages 30 and 2), with the capture ROM and the
// project's ffmpeg: one frame per VI in the file, each showing the frame the game had shown, the lag
// frames repeated, and exactly the sound the game queued meanwhile (only RDRAM's part of a buffer
// that reaches past its end; a DAC rate of 0xFFFFFFFF changes nothing).
#include "frontend/capture/capture_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "config/config.h"
#include "frontend/capture/capture_frame.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "tests/capture/support/capture_tools.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace capture_test;
namespace fs = std::filesystem;
using Messenger::Message;

// Controller 1 samples as the core stores them: the game reads byte 0 as the buttons' high byte.
constexpr uint32_t k_none = 0, k_lag = 0x0080 /* A */, k_bad_rate = 0x0040 /* B */, k_straddle = 0x0020 /* Z */;
constexpr uint64_t k_capture_vis = 300;
constexpr int k_lag_polls = 40;

// What the wiring saw on the emulation thread during the capture.
struct Counts {
  uint64_t vis = 0;          // VIs counted by the manager
  uint64_t written_vis = 0;  // VIs up to the last poll (their frames are written there)
  uint64_t audio_bytes = 0;  // AI bytes inside RDRAM handed over
  uint64_t straddles = 0;    // buffers across RDRAM's end
  bool start_requested = false;
  bool stopped = false;
};

std::mutex g_mutex;
Counts g_counts;
bool g_stop_after_vis = true;
// The last VI's picture size, under a lock of its own: the capture asks for it with its own lock held.
std::mutex g_vi_size_mutex;
std::pair<int32_t, int32_t> g_vi_size{0, 0};

std::string fmt_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

int run_ffmpeg(const std::vector<std::string>& args) {
  return capture_test::run(ffmpeg(), args);
}

// The frame the VI shows, as the capture's picture source hands it over: BGRA, rows bottom-up.
void vi_picture(std::vector<uint8_t>& out, int32_t* w, int32_t* h) {
  const headless::Frame f = headless::vi_frame();
  *w = static_cast<int32_t>(f.width), *h = static_cast<int32_t>(f.height);
  out.resize(f.rgba.size());
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint8_t* s = &f.rgba[(static_cast<size_t>(y) * f.width + x) * 4];
      uint8_t* d = &out[(static_cast<size_t>(f.height - 1 - y) * f.width + x) * 4];
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    }
}

// The capture asks for the picture's size on a worker: it gets the size noted last on the emulation
// thread (which writes the VI registers and the memory), at the capture's start and at every VI.
void note_vi_size() {
  std::vector<uint8_t> ignored;
  int32_t w = 0, h = 0;
  vi_picture(ignored, &w, &h);
  std::lock_guard lock(g_vi_size_mutex);
  g_vi_size = {w, h};
}

void wire_once() {
  static bool wired = false;
  if (wired) return;
  wired = true;
  headless::init();
  g_main_ctx.core = &headless::ctx();
  CoreCallbacks& cb = headless::params().callbacks;
  cb.vi = [host = cb.vi](bool changed) {
    host(changed);
    note_vi_size();
    if (!CaptureManager::is_capturing()) return;
    CaptureManager::on_vi();
    std::lock_guard lock(g_mutex);
    ++g_counts.vis;
  };
  cb.input = [host = cb.input](CoreButtons* sample, int32_t channel) {
    host(sample, channel);
    if (!CaptureManager::is_capturing()) return;
    CaptureManager::write_video();
    std::lock_guard lock(g_mutex);
    g_counts.written_vis = g_counts.vis;
    // The stop at a poll, on this thread: no event comes between the last frame and the stop.
    if (g_stop_after_vis && g_counts.vis >= k_capture_vis && !g_counts.stopped) {
      g_counts.stopped = CaptureManager::stop_capture_impl();
    }
  };
  cb.ai_len_changed = [host = cb.ai_len_changed] {
    host();
    if (!CaptureManager::is_capturing()) return;
    CaptureManager::write_audio();
    const uint32_t* ai = headless::ctx().ai_register;
    const uint32_t address = ai[0] & 0xFFFFFF;
    std::lock_guard lock(g_mutex);
    g_counts.audio_bytes += CaptureFrame::audio_bytes_inside(address, ai[1], 0x800000);
    if (address + ai[1] > 0x800000) ++g_counts.straddles;
  };
  cb.dacrate_changed = [](CoreSystemType s) { Messenger::broadcast(Message::dacrate_changed, s); };
  cb.core_executing_changed = [](bool e) { Messenger::broadcast(Message::core_executing_changed, e); };
  CaptureManager::init();
}

class CaptureManagerCore : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    wire_once();
    g_config.capture_mode = 0;
    g_config.ffmpeg_path = ffmpeg();
    g_config.synchronization_mode = 0;
    CaptureManager::Hooks h;
    h.qve_available = [] { return true; };
    h.picture_size = [](int32_t* w, int32_t* hh) {
      std::lock_guard lock(g_vi_size_mutex);
      *w = g_vi_size.first, *hh = g_vi_size.second;
    };
    h.picture_copy = [](void* d, int32_t w, int32_t hh) {
      std::vector<uint8_t> p;
      int32_t pw = 0, ph = 0;
      vi_picture(p, &pw, &ph);
      if (pw != w || ph != hh) return false;
      std::memcpy(d, p.data(), p.size());
      return true;
    };
    saved_hooks_ = CaptureManager::set_hooks(h);
    dir_ = test_paths::scratch_dir("capture-manager-core");
  }
  void TearDown() override {
    CaptureManager::stop_capture_impl();
    CaptureManager::set_hooks(saved_hooks_);
    unsubscribe_();
    g_config = saved_;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs the ROM; the first DAC-rate change starts a capture into `out` (as the command line's --avi
  // does).
  headless::RunResult run(const fs::path& out, const std::vector<uint32_t>& input, uint64_t vis) {
    {
      std::lock_guard lock(g_mutex);
      g_counts = Counts{};
    }
    unsubscribe_();
    unsubscribe_ = Messenger::subscribe(Message::dacrate_changed, [out](CoreSystemType) {
      {
        std::lock_guard lock(g_mutex);
        if (g_counts.start_requested) return;
        g_counts.start_requested = true;
      }
      note_vi_size();
      CaptureManager::start_capture(out, Config::FFmpeg, false, {});
    });
    headless::RunOptions o;
    o.rom = test_paths::data_dir() / "roms" / "capture_av.z64";
    o.input = input;
    o.vis = vis;
    o.timeout_ms = 150'000;  // a bounded wait: the thread sanitizer runs the core many times slower
    return headless::run(o);
  }

  Counts counts() {
    std::lock_guard lock(g_mutex);
    return g_counts;
  }

  Config saved_;
  CaptureManager::Hooks saved_hooks_;
  std::function<void()> unsubscribe_ = [] {};
  fs::path dir_;
};

TEST_F(CaptureManagerCore, OneFramePerViAndTheQueuedSoundInStep) {
  g_config.ffmpeg_options = "-c copy -f nut";
  g_stop_after_vis = true;
  // Plain frames, a lag phase, a DAC rate of 0xFFFFFFFF, a buffer across RDRAM's end, plain frames.
  std::vector<uint32_t> input(30, k_none);
  input.insert(input.end(), k_lag_polls, k_lag);
  input.insert(input.end(), {k_none, k_bad_rate, k_none, k_straddle, k_none});
  const fs::path out = dir_ / "run.avi";
  const headless::RunResult r = run(out, input, 420);
  ASSERT_EQ(r.reason, headless::StopReason::reached);
  const Counts c = counts();
  ASSERT_TRUE(c.stopped);
  EXPECT_GE(c.written_vis, k_capture_vis);
  EXPECT_EQ(c.straddles, 1u);
  EXPECT_EQ(CaptureManager::get_frame_count(), c.written_vis);
  EXPECT_EQ(CaptureManager::get_audio_freq(), 32006);  // 0xFFFFFFFF kept the rate
  EXPECT_EQ(CaptureManager::get_current_path(), dir_ / "run.mp4");

  const fs::path file = dir_ / "run.mp4";
  EXPECT_EQ(probe(file, "v:0", "stream=width,height,r_frame_rate,nb_read_frames", true, dir_),
            fmt_lines({"320", "240", "60/1", std::to_string(c.written_vis)}));
  EXPECT_EQ(probe(file, "a:0", "stream=sample_rate,channels", false, dir_), "32006\n2\n");

  // The frame numbers of the top-left blocks (the rows lie bottom-up: the picture's top is the
  // stream's bottom): consecutive, each lag frame twice.
  const fs::path blocks = dir_ / "blocks.raw";
  ASSERT_EQ(run_ffmpeg({"-v", "error", "-y", "-i", utf8(file), "-map", "0:v", "-vf", "crop=16:16:0:224", "-f",
                        "rawvideo", "-pix_fmt", "bgra", utf8(blocks)}),
            0);
  const std::string raw = read_text(blocks);
  ASSERT_EQ(raw.size(), c.written_vis * 16 * 16 * 4);
  std::vector<uint32_t> numbers;
  for (size_t f = 0; f < c.written_vis; ++f) {
    const auto* px = reinterpret_cast<const uint8_t*>(raw.data() + f * 1024);
    numbers.push_back(uint32_t(px[2] >> 3) << 10 | uint32_t(px[1] >> 3) << 5 | uint32_t(px[0] >> 3));
  }
  int doubled = 0;
  for (size_t i = 1; i < numbers.size(); ++i) {
    const uint32_t step = numbers[i] - numbers[i - 1];
    ASSERT_TRUE(step == 0 || step == 1) << i << ": " << numbers[i - 1] << " then " << numbers[i];
    if (step == 0) {
      ++doubled;
      ASSERT_TRUE(i < 2 || numbers[i - 2] != numbers[i]) << "three frames of " << numbers[i];
    }
  }
  EXPECT_EQ(doubled, k_lag_polls);

  // The sound: exactly the bytes queued while capturing, left +8000 and right -8000.
  const fs::path audio = dir_ / "audio.raw";
  ASSERT_EQ(run_ffmpeg({"-v", "error", "-y", "-i", utf8(file), "-map", "0:a", "-f", "s16le", "-c:a", "pcm_s16le",
                        utf8(audio)}),
            0);
  const std::string pcm = read_text(audio);
  ASSERT_EQ(pcm.size(), c.audio_bytes);
  for (size_t i = 0; i + 4 <= pcm.size(); i += 4) {
    int16_t left, right;
    std::memcpy(&left, pcm.data() + i, 2);
    std::memcpy(&right, pcm.data() + i + 2, 2);
    ASSERT_EQ(left, 8000) << i;
    ASSERT_EQ(right, -8000) << i;
  }
}

// A file to watch and hear: MPEG-4 video and AAC sound, left to the build folder.
TEST_F(CaptureManagerCore, WritesTheDemonstrationFile) {
  g_config.ffmpeg_options = "-c:v mpeg4 -q:v 3 -c:a aac -vf vflip";
  g_stop_after_vis = false;
  const fs::path out = dir_ / "demo.mp4";
  ASSERT_EQ(run(out, {k_none}, 240).reason, headless::StopReason::reached);
  ASSERT_TRUE(CaptureManager::stop_capture_impl());
  EXPECT_EQ(probe(out, "v:0", "stream=codec_name,width,height", false, dir_), "mpeg4\n320\n240\n");
  EXPECT_EQ(probe(out, "a:0", "stream=codec_name,channels", false, dir_), "aac\n2\n");
  const fs::path demo = fs::path(CAPTURE_E2E_OUTPUT).make_preferred();
  std::error_code ec;
  fs::create_directories(demo.parent_path(), ec);
  fs::copy_file(out, demo, fs::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
