/*
 * Runs the real capture manager against scripted hooks and an encoder that turns the calls it gets
 * into text lines in one shared list. A Scope empties that list, forces mode 0 and swaps the hooks
 * in, and undoes the swap when it ends. One mutex guards the list and each new line wakes the
 * waiters, so a test can wait for a step that runs on another thread.
 */
#include "tests/support/capture_double.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "config/config.h"

namespace CaptureDouble {
namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<std::string> g_calls;

void note(std::string line) {
  {
    std::lock_guard lock(g_mutex);
    g_calls.push_back(std::move(line));
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  g_cv.notify_all();
}

std::string utf8(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

class RecordingEncoder final : public Encoder {
 public:
  explicit RecordingEncoder(int32_t type) : type_(type) {}
  std::optional<std::string> start(Params p) override {
    note("start " + utf8(p.path.filename()) + (p.ask_for_encoder_settings ? " 1 " : " 0 ") +
         std::to_string(p.width) + "x" + std::to_string(p.height));
    return std::nullopt;
  }
  bool stop() override {
    note("stop");
    return true;
  }
  bool append_video(const uint8_t*) override {
    note("video");
    return true;
  }
  bool append_audio(const uint8_t*, size_t length, uint8_t bits) override {
    note("audio " + std::to_string(length) + " " + std::to_string(bits));
    return true;
  }
  std::string get_extension() const override { return type_ == 0 ? ".avi" : ".mp4"; }

 private:
  int32_t type_;
};

}  // namespace

Scope::Scope() : saved_mode_(g_config.capture_mode) {
  clear();
  g_config.capture_mode = 0;
  CaptureManager::Hooks h;
  h.qve_available = [] { return true; };
  h.picture_size = [](int32_t* w, int32_t* hh) {
    if (w) *w = 16;
    if (hh) *hh = 8;
  };
  h.picture_copy = [](void* d, int32_t w, int32_t hh) {
    // Refuses a size other than the one picture_size gives; the caller's buffer must hold 16 * 8 *
    // 4 = 512 bytes.
    if (w != 16 || hh != 8) return false;
    std::fill_n(static_cast<uint8_t*>(d), 16 * 8 * 4, uint8_t{0x40});
    return true;
  };
  h.make_encoder = [](int32_t type) -> std::unique_ptr<Encoder> {
    if (type != 0 && type != 1) return nullptr;
    return std::make_unique<RecordingEncoder>(type);
  };
  saved_ = CaptureManager::set_hooks(h);
}

Scope::~Scope() {
  // The capture must stop while the doubles are still installed, before the manager gets its old
  // hooks back.
  CaptureManager::stop_capture_impl();
  CaptureManager::set_hooks(saved_);
  g_config.capture_mode = saved_mode_;
}

std::vector<std::string> calls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

void clear() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
}

bool wait_for(const std::string& line, std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_mutex);
  // The list is searched before the first sleep, so a line recorded earlier, since the last
  // clear(), returns true at once.
  return g_cv.wait_for(lock, timeout, [&] { return std::find(g_calls.begin(), g_calls.end(), line) != g_calls.end(); });
}

bool start_now(const std::string& path) {
  return CaptureManager::start_capture_impl(path, 1, false);
}

void set_capturing(bool capturing) {
  static std::unique_ptr<Scope> scope;
  if (capturing) {
    // A repeated true keeps the first Scope: a second one would save the doubles as the hooks to
    // restore.
    if (!scope) scope = std::make_unique<Scope>();
    start_now();
  } else {
    CaptureManager::stop_capture_impl();
    scope.reset();
  }
}

}  // namespace CaptureDouble
