// The capture manager against a fake encoder, picture source, window and core: its refusals, the
// path, size and rate rules, the VI and poll bookkeeping, the clipped picture, the AI buffer inside
// RDRAM and the failures that end a capture.
#include "frontend/capture/capture_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "config/config.h"
#include "frontend/capture/capture_frame.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "tests/shell/support/presenter_recorder.h"

namespace {

namespace fs = std::filesystem;
using Messenger::Message;

constexpr const char* k_unsupported =
    "The current video plugin doesn't support the current capture method.\nTry using another video plugin or "
    "switching the capture mode.";

// What the fake encoders of one test were asked, shared by all of them.
struct EncoderLog {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Encoder::Params> starts;
  int stops = 0;
  int made = 0;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int32_t> frame_sync_modes;  // the encoder's synchronisation mode at each frame
  std::vector<std::vector<uint8_t>> audio;
  std::vector<uint8_t> bit_widths;
  // Behaviour
  std::optional<std::string> start_result;
  bool stop_result = true;
  std::string stop_failure;
  bool video_result = true;
  bool audio_result = true;
  size_t frame_bytes = 0;
};

class FakeEncoder final : public Encoder {
 public:
  FakeEncoder(EncoderLog& log, int32_t type) : log_(log), type_(type) {}
  std::optional<std::string> start(Params p) override {
    std::lock_guard lock(log_.mutex);
    log_.starts.push_back(p);
    log_.frame_bytes = static_cast<size_t>(p.width) * p.height * 4;
    return log_.start_result;
  }
  bool stop() override {
    std::lock_guard lock(log_.mutex);
    ++log_.stops;
    log_.cv.notify_all();
    return log_.stop_result;
  }
  std::string stop_failure() const override {
    std::lock_guard lock(log_.mutex);
    return log_.stop_failure;
  }
  bool append_video(const uint8_t* frame) override {
    std::lock_guard lock(log_.mutex);
    if (!log_.video_result) return false;
    log_.frames.emplace_back(frame, frame + log_.frame_bytes);
    log_.frame_sync_modes.push_back(m_sync_mode);
    return true;
  }
  bool append_audio(const uint8_t* bytes, size_t length, uint8_t bits) override {
    std::lock_guard lock(log_.mutex);
    if (!log_.audio_result) return false;
    log_.audio.emplace_back(bytes, bytes + length);
    log_.bit_widths.push_back(bits);
    return true;
  }
  std::string get_extension() const override { return type_ == 0 ? ".avi" : ".mp4"; }

 private:
  EncoderLog& log_;
  int32_t type_;
};

class CaptureManagerRules : public ::testing::Test {
 public:
  void SetUp() override {
    // The subscriptions to messages 30 and 2, as start-up makes them (once for the process).
    static const bool subscribed = (CaptureManager::init(), true);
    (void)subscribed;
    saved_config_ = g_config;
    rdram_.assign(0x800000 / 4, 0);
    std::memset(ai_, 0, sizeof ai_);
    std::memset(&header_, 0, sizeof header_);
    header_.country_code = 'E';
    core_.rdram = rdram_.data();
    core_.ai_register = ai_;
    core_.vr_get_rom_header = [this] { return &header_; };
    core_.vr_get_vis_per_second = [](uint16_t cc) { return (cc & 0xFF) == 'P' ? 50u : 60u; };
    core_.vr_wait_increment = [this] { ++waits_; };
    core_.vr_wait_decrement = [this] { --waits_; };
    core_.vr_update_speed_mode = [] {};
    saved_core_ = g_main_ctx.core;
    g_main_ctx.core = &core_;

    CaptureManager::Hooks h;
    h.qve_available = [this] { return qve_.load(); };
    h.picture_size = [this](int32_t* w, int32_t* hh) {
      std::lock_guard lock(picture_mutex_);
      *w = pw_, *hh = ph_;
    };
    h.picture_copy = [this](void* d, int32_t w, int32_t hh) {
      std::lock_guard lock(picture_mutex_);
      if (w != pw_ || hh != ph_) return false;
      std::memcpy(d, picture_.data(), picture_.size());
      return true;
    };
    h.window_info = [this] { return window_; };
    h.make_encoder = [this](int32_t type) -> std::unique_ptr<Encoder> {
      std::lock_guard lock(log_.mutex);
      ++log_.made;
      if (type != 0 && type != 1) return nullptr;
      return std::make_unique<FakeEncoder>(log_, type);
    };
    saved_hooks_ = CaptureManager::set_hooks(h);
    g_config.capture_mode = 0;
    g_config.capture_delay = 0;
    set_picture(16, 8);
    unsubscribe_ = Messenger::subscribe(Message::capturing_changed, [this](bool v) {
      std::lock_guard lock(log_.mutex);
      capturing_messages_.push_back(v);
    });
  }
  void TearDown() override {
    log_.stop_result = true;
    CaptureManager::stop_capture_impl();
    unsubscribe_();
    wait_until([this] { return waits_ == 0; });
    CaptureManager::set_hooks(saved_hooks_);
    g_main_ctx.core = saved_core_;
    g_config = saved_config_;
  }

  // A picture whose pixel at (x, y from the top) is x, y, 0x77, 0x88 (rows bottom-up in memory).
  void set_picture(int32_t w, int32_t h) {
    std::lock_guard lock(picture_mutex_);
    pw_ = w, ph_ = h;
    picture_.assign(static_cast<size_t>(w) * h * 4, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = &picture_[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 0x77, p[3] = 0x88;
      }
  }

  bool start(const fs::path& path = "cap", int32_t type = 1) {
    return CaptureManager::start_capture_impl(path, type, false);
  }

  template <typename F>
  bool wait_until(F&& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::vector<std::string> box_texts() {
    std::vector<std::string> t;
    for (const auto& b : presenter_.boxes()) {
      EXPECT_EQ(b.title, "Capture");
      EXPECT_EQ(b.tone, CoreMessageTone::Error);
      t.push_back(b.text);
    }
    return t;
  }

  Config saved_config_;
  CoreCtx* saved_core_ = nullptr;
  CaptureManager::Hooks saved_hooks_;
  CoreCtx core_;
  CoreROMHeader header_{};
  uint32_t ai_[10]{};
  std::vector<uint32_t> rdram_;
  std::atomic<int> waits_{0};
  std::atomic<bool> qve_{true};
  std::mutex picture_mutex_;
  int32_t pw_ = 0, ph_ = 0;
  std::vector<uint8_t> picture_;
  Main::WindowInfo window_{643, 485, 22};
  EncoderLog log_;
  std::vector<bool> capturing_messages_;
  std::function<void()> unsubscribe_;
  shell_test::PresenterRecorder presenter_;
};

// First in this file: the process has seen no DAC-rate change yet.
TEST_F(CaptureManagerRules, AudioRateFollowsTheDacRateButOnlyAStartHandsItOver) {
  EXPECT_EQ(CaptureManager::get_audio_freq(), 33000);
  ASSERT_TRUE(start());
  EXPECT_EQ(log_.starts.back().arate, 33000);

  struct Case {
    CoreSystemType system;
    uint32_t dacrate;
    int32_t rate;  // what the manager holds afterwards
  };
  const Case cases[] = {
      {CoreSystemType::NTSC, 1012, 48681812 / 1013},
      {CoreSystemType::PAL, 1012, 49656530 / 1013},
      {CoreSystemType::NTSC, 0xFFFFFFFF, 49656530 / 1013},  // + 1 wraps to 0: kept
      {CoreSystemType::NTSC, 0x7FFFFFFF, 49656530 / 1013},  // a quotient of 0: kept
      {static_cast<CoreSystemType>(7), 1, 49656530 / 1013},  // no such system: kept
      {CoreSystemType::NTSC, 1520, 32006},
  };
  for (const auto& c : cases) {
    ai_[4] = c.dacrate;
    ai_[5] = 15;
    Messenger::broadcast(Message::dacrate_changed, c.system);
    EXPECT_EQ(CaptureManager::get_audio_freq(), c.rate) << c.dacrate;
  }
  EXPECT_EQ(CaptureManager::get_audio_bitrate(), 16);
  // The running encoder keeps its rate; the next start takes the new one.
  EXPECT_EQ(log_.starts.size(), 1u);
  ASSERT_TRUE(start());
  EXPECT_EQ(log_.starts.back().arate, 32006);
  EXPECT_EQ(log_.stops, 1);  // the second start stopped the first capture
}

TEST_F(CaptureManagerRules, RefusedStartsMakeNothing) {
  struct Case {
    int32_t mode;
    bool qve;
    int32_t type;
    std::string dialog_start;
  };
  const Case cases[] = {
      {0, false, 1, k_unsupported},
      {3, false, 1, k_unsupported},
      {3, false, 5, k_unsupported},  // the plugin check comes first
      {7, true, 1, "The capture mode 7 is not known."},
      {-1, true, 1, "The capture mode -1 is not known."},
      {1, true, 5, "The encoder type 5 is not known."},
      {0, true, -1, "The encoder type -1 is not known."},
  };
  for (const auto& c : cases) {
    presenter_.clear();
    g_config.capture_mode = c.mode;
    qve_ = c.qve;
    EXPECT_FALSE(start("x", c.type)) << c.mode << " " << c.type;
    const auto texts = box_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(c.dialog_start, 0), 0u) << texts[0];
    EXPECT_FALSE(CaptureManager::is_capturing());
  }
  EXPECT_EQ(log_.made, 0);
  EXPECT_TRUE(capturing_messages_.empty());
  // Modes 1 and 2 need no frame reads from the plugin.
  qve_ = false;
  g_config.capture_mode = 1;
  EXPECT_TRUE(start());
}

TEST_F(CaptureManagerRules, PathTakesTheEncodersExtension) {
  struct Case {
    fs::path path;
    int32_t type;
    fs::path result;
  };
  const Case cases[] = {
      {fs::path("dir") / "name", 1, fs::path("dir") / "name.mp4"},
      {fs::path("dir") / "name", 0, fs::path("dir") / "name.avi"},
      {"x.avi", 1, "x.mp4"},
      {"x.mp4", 0, "x.avi"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(start(c.path, c.type));
    EXPECT_EQ(CaptureManager::get_current_path(), c.result);
    EXPECT_EQ(log_.starts.back().path, c.result);
  }
  // The path outlives the capture.
  ASSERT_TRUE(CaptureManager::stop_capture_impl());
  EXPECT_EQ(CaptureManager::get_current_path(), fs::path("x.avi"));
}

TEST_F(CaptureManagerRules, CaptureSizeAndFrameRate) {
  struct Case {
    int32_t mode;
    char country;
    int32_t w, h, fps;
  };
  const Case cases[] = {
      {0, 'E', 643, 485, 60},  // the plugin's picture as it is
      {1, 'E', 640, 484, 60},  // the client area above the status bar, in multiples of 4
      {2, 'P', 640, 484, 50},
      {3, 'E', 640, 484, 60},
  };
  set_picture(643, 485);
  for (const auto& c : cases) {
    g_config.capture_mode = c.mode;
    header_.country_code = static_cast<uint16_t>(c.country);
    ASSERT_TRUE(start());
    const auto& p = log_.starts.back();
    EXPECT_EQ(std::make_tuple(p.width, p.height, p.fps), std::make_tuple(c.w, c.h, c.fps)) << c.mode;
  }
  EXPECT_EQ(capturing_messages_, (std::vector<bool>{true, false, true, false, true, false, true}));
  EXPECT_EQ(g_config.core.is_frame_skip_enabled, 0);
  ASSERT_TRUE(CaptureManager::stop_capture_impl());
  EXPECT_EQ(g_config.core.is_frame_skip_enabled, 1);
}

TEST_F(CaptureManagerRules, OneFramePerViWrittenAtThePoll) {
  g_config.capture_delay = -1;  // no delay: a negative value would sleep for ever with the lock held
  ASSERT_TRUE(start());
  for (int i = 0; i < 3; ++i) CaptureManager::on_vi();
  CaptureManager::write_video();
  EXPECT_EQ(log_.frames.size(), 3u);
  EXPECT_EQ(log_.frames[0], log_.frames[2]);  // the same picture for each of them
  CaptureManager::write_video();              // a poll without a VI
  EXPECT_EQ(log_.frames.size(), 3u);
  CaptureManager::on_vi();
  CaptureManager::write_video();
  EXPECT_EQ(CaptureManager::get_frame_count(), 4u);
  // Idle: nothing is counted or written.
  ASSERT_TRUE(CaptureManager::stop_capture_impl());
  CaptureManager::on_vi();
  CaptureManager::write_video();
  EXPECT_EQ(log_.frames.size(), 4u);
}

// A stop comes while the emulation is held at a poll, before that poll writes the frames of the VIs
// before it: the stop writes them (a capture of N frame advances holds N frames), from the picture
// shown then, and leaves nothing over for the next capture. A stop that an append failure asked for
// does not try the failed frames again.
TEST_F(CaptureManagerRules, TheStopWritesTheFramesOfTheVisSinceTheLastPoll) {
  ASSERT_TRUE(start());
  CaptureManager::on_vi();
  CaptureManager::write_video();
  ASSERT_EQ(log_.frames.size(), 1u);
  CaptureManager::on_vi();
  CaptureManager::on_vi();
  std::vector<uint8_t> shown(16 * 8 * 4, 0x5A);
  {
    std::lock_guard lock(picture_mutex_);
    picture_ = shown;
  }
  ASSERT_TRUE(CaptureManager::stop_capture_impl());
  ASSERT_EQ(log_.frames.size(), 3u);
  EXPECT_EQ(log_.frames[1], shown);
  EXPECT_EQ(log_.frames[2], shown);
  EXPECT_EQ(CaptureManager::get_frame_count(), 3u);
  // Every VI was written: the next capture starts with none pending.
  ASSERT_TRUE(start());
  CaptureManager::write_video();
  ASSERT_TRUE(CaptureManager::stop_capture_impl());
  EXPECT_EQ(log_.frames.size(), 3u);

  // The encoder refuses a frame: the failure asks for the stop, which appends nothing more.
  ASSERT_TRUE(start());
  log_.video_result = false;
  CaptureManager::on_vi();
  CaptureManager::write_video();
  log_.video_result = true;
  ASSERT_TRUE(wait_until([] { return !CaptureManager::is_capturing(); }));
  EXPECT_EQ(log_.frames.size(), 3u);
  EXPECT_EQ(CaptureManager::get_frame_count(), 0u);
}

TEST_F(CaptureManagerRules, PictureOfAnotherSizeIsPlacedAtTheTopLeftAndClipped) {
  set_picture(4, 3);
  ASSERT_TRUE(start());  // 4 x 3 frames
  // Grown to 6 x 5: only the top-left 4 x 3 is written.
  set_picture(6, 5);
  CaptureManager::on_vi();
  CaptureManager::write_video();
  // Shrunk to 2 x 1: the rest is opaque black.
  set_picture(2, 1);
  CaptureManager::on_vi();
  CaptureManager::write_video();
  ASSERT_EQ(log_.frames.size(), 2u);
  const auto pixel = [](const std::vector<uint8_t>& f, int x, int y_top) {
    const uint8_t* p = &f[(static_cast<size_t>(3 - 1 - y_top) * 4 + x) * 4];
    return std::vector<uint8_t>(p, p + 4);
  };
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(pixel(log_.frames[0], x, y), (std::vector<uint8_t>{uint8_t(x), uint8_t(y), 0x77, 0x88}));
      const bool inside = x < 2 && y < 1;
      EXPECT_EQ(pixel(log_.frames[1], x, y),
                (inside ? std::vector<uint8_t>{uint8_t(x), 0, 0x77, 0x88} : std::vector<uint8_t>{0, 0, 0, 255}));
    }
}

// A capture that gets no sound (a game that plays none) would keep four frames and drop every later
// one while it follows sound that never comes: from the fifth frame on it follows the VIs, and the
// user is told once why the file has no sound. A capture whose sound comes keeps its mode and is told
// nothing.
TEST_F(CaptureManagerRules, ACaptureThatGetsNoSoundIsToldOnceAndFollowsTheVis) {
  g_config.toast_mode = 1;  // toasts as status-bar texts
  const std::string told =
      "No sound reaches the capture (the game plays none, or none reaches the program).\nThe capture goes on "
      "without sound, with a frame for every VI (Sync: Video).";
  struct Case {
    const char* what;
    bool sound;
    std::vector<int32_t> modes;
    size_t toasts;
  };
  const Case cases[] = {
      {"no sound", false, {1, 1, 1, 1, 2, 2, 2}, 1},
      {"sound from the first frame", true, {1, 1, 1, 1, 1, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    presenter_.clear();
    log_.frame_sync_modes.clear();
    ai_[0] = 0x280000, ai_[1] = c.sound ? 2144 : 0, ai_[5] = 15;
    ASSERT_TRUE(start());
    for (int i = 0; i < 7; ++i) {
      CaptureManager::write_audio();
      CaptureManager::on_vi();
      CaptureManager::write_video();
    }
    EXPECT_EQ(log_.frame_sync_modes, c.modes);
    EXPECT_EQ(presenter_.statusbar(), std::vector<std::string>(c.toasts, told));
    ASSERT_TRUE(CaptureManager::stop_capture_impl());
  }
  // The next capture follows its own sound again, and is told again when none comes.
  presenter_.clear();
  ai_[1] = 0;
  ASSERT_TRUE(start());
  for (int i = 0; i < 6; ++i) {
    CaptureManager::on_vi();
    CaptureManager::write_video();
  }
  EXPECT_EQ(presenter_.statusbar().size(), 1u);
}

TEST_F(CaptureManagerRules, AudioIsTheBufferInsideRdram) {
  ASSERT_TRUE(start());
  auto* bytes = reinterpret_cast<uint8_t*>(rdram_.data());
  for (size_t i = 0; i < 0x800000; i += 0x100) bytes[i] = static_cast<uint8_t>(i >> 8);
  struct Case {
    uint32_t address, length, bitrate;
    size_t appended;  // 0: nothing
  };
  const Case cases[] = {
      {0x280000, 2144, 15, 2144},
      {0x007FFF00, 0x1000, 15, 256},  // across RDRAM's end
      {0xFF7FFF00, 0x1000, 7, 256},   // the address's top byte is not an address bit
      {0x00900000, 0x100, 15, 0},     // inside the mask, past RDRAM
      {0x280000, 0, 3, 0},            // empty: only the bit width is taken
      {0x280000, 0x80000000, 15, 0},  // negative
  };
  for (const auto& c : cases) {
    log_.audio.clear();
    ai_[0] = c.address, ai_[1] = c.length, ai_[5] = c.bitrate;
    CaptureManager::write_audio();
    EXPECT_EQ(CaptureManager::get_audio_bitrate(), static_cast<int32_t>(c.bitrate + 1));
    if (c.appended == 0) {
      EXPECT_TRUE(log_.audio.empty()) << std::hex << c.address;
      continue;
    }
    ASSERT_EQ(log_.audio.size(), 1u);
    EXPECT_EQ(log_.audio[0].size(), c.appended);
    EXPECT_EQ(log_.audio[0][0], bytes[c.address & 0xFFFFFF]);
    EXPECT_EQ(log_.bit_widths.back(), c.bitrate + 1);
  }
}

TEST_F(CaptureManagerRules, FailuresRequestOneStop) {
  struct Case {
    const char* what;
    std::function<void(CaptureManagerRules&)> fail;
    const char* dialog;
  };
  const Case cases[] = {
      {"video",
       [](CaptureManagerRules& t) {
         t.log_.video_result = false;
         for (int i = 0; i < 2; ++i) {
           CaptureManager::on_vi();
           CaptureManager::write_video();
         }
       },
       "Failed to append frame to video.\nPerhaps you ran out of memory?"},
      {"audio",
       [](CaptureManagerRules& t) {
         t.log_.audio_result = false;
         t.ai_[0] = 0x1000, t.ai_[1] = 16;
         CaptureManager::write_audio();
         CaptureManager::write_audio();
       },
       "Failed to append audio data.\nCapture will be stopped."},
      {"region",
       [](CaptureManagerRules& t) {
         t.header_.country_code = 'P';
         Messenger::broadcast(Message::core_executing_changed, true);
         Messenger::broadcast(Message::core_executing_changed, true);
       },
       "Changed to a ROM from a different region during capture.\r\nThe capture will be stopped."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.video_result = log_.audio_result = true;
    header_.country_code = 'E';
    presenter_.clear();
    ASSERT_TRUE(start());
    const int stops_before = log_.stops;
    // The same region goes on into the same file.
    Messenger::broadcast(Message::core_executing_changed, true);
    EXPECT_TRUE(CaptureManager::is_capturing());
    {
      // The stop jobs wait for the lock until both failures were seen.
      c.fail(*this);
    }
    ASSERT_TRUE(wait_until([] { return !CaptureManager::is_capturing(); }));
    ASSERT_TRUE(wait_until([this] { return waits_ == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log_.stops - stops_before, 1);
    const auto texts = box_texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], c.dialog);
  }
}

TEST_F(CaptureManagerRules, StopResultsAndMessages) {
  // Idle: true, no message.
  EXPECT_TRUE(CaptureManager::stop_capture_impl());
  EXPECT_TRUE(capturing_messages_.empty());
  // An encoder that cannot finish its file (an AVI that cannot replace a file open elsewhere): the
  // capture ends all the same and the user is told where it is; a frame after it reaches nothing.
  ASSERT_TRUE(start());
  log_.stop_result = false;
  log_.stop_failure = "kept as cap.capturing.avi";
  EXPECT_FALSE(CaptureManager::stop_capture_impl());
  EXPECT_FALSE(CaptureManager::is_capturing());
  EXPECT_EQ(box_texts(), std::vector<std::string>{"kept as cap.capturing.avi"});
  EXPECT_EQ(capturing_messages_, (std::vector<bool>{true, false}));
  // Without a text of the encoder's, the manager's own; a start after it starts.
  ASSERT_TRUE(start());
  log_.stop_failure.clear();
  EXPECT_FALSE(CaptureManager::stop_capture_impl());
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"kept as cap.capturing.avi", "Failed to stop capturing."}));
  // A start ends the capture before it even when that capture's file is not finished.
  ASSERT_TRUE(start());
  EXPECT_TRUE(start("other"));
  EXPECT_EQ(log_.starts.size(), 4u);
  EXPECT_EQ(log_.stops, 3);
  capturing_messages_.clear();
  log_.stop_result = true;
  // The asynchronous stop holds the emulation thread (the wait counter) until it has run.
  bool result = false;
  std::atomic<bool> done{false};
  CaptureManager::stop_capture([&](bool r) {
    result = r;
    done = true;
  });
  ASSERT_TRUE(wait_until([&] { return done.load() && waits_ == 0; }));
  EXPECT_TRUE(result);
  EXPECT_EQ(capturing_messages_, (std::vector<bool>{false}));
}

TEST_F(CaptureManagerRules, EncoderStartFailures) {
  // A cancelled encoder dialog: no dialog of the manager's.
  log_.start_result = std::string();
  EXPECT_FALSE(start());
  EXPECT_TRUE(box_texts().empty());
  log_.start_result = std::string("No codec.");
  EXPECT_FALSE(start());
  EXPECT_EQ(box_texts(), std::vector<std::string>{"No codec."});
  EXPECT_FALSE(CaptureManager::is_capturing());
  EXPECT_TRUE(capturing_messages_.empty());
  // The asynchronous start reports the result and lets the emulation thread go.
  log_.start_result.reset();
  std::atomic<int> result{-1};
  CaptureManager::start_capture("async", 1, true, [&](bool r) { result = r ? 1 : 0; });
  ASSERT_TRUE(wait_until([&] { return result.load() != -1 && waits_ == 0; }));
  EXPECT_EQ(result.load(), 1);
  EXPECT_TRUE(log_.starts.back().ask_for_encoder_settings);
}

}  // namespace
