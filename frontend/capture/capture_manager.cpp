#include "frontend/capture/capture_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "frontend/async_executor.h"
#include "frontend/capture/capture_frame.h"
#include "frontend/capture/capture_screen.h"
#include "frontend/capture/ffmpeg_encoder.h"
#include "frontend/capture/vfw_encoder.h"
#include "frontend/core_wait_hold.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_renderer_manager.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/qve_compositor.h"
#include "plugins/plugin_host.h"

namespace CaptureManager {
namespace {

using Messenger::Message;

// The RDRAM image the core offers is 8 MiB, whatever the game's AI address register admits.
constexpr size_t k_rdram_size = 0x800000;
constexpr int32_t k_default_audio_freq = 33000;

// Guards everything below except the atomics and the path (which has its own lock, because a stop
// holds this one across a hop to the GUI thread while the title reads the path there).
std::recursive_mutex m_mutex;
std::atomic<bool> m_capturing{false};
std::unique_ptr<Encoder> m_encoder;
Encoder::Params m_params;
int32_t m_width = 0, m_height = 0;
std::vector<uint8_t> m_frame_buffer;
// The picture source's frame at its own size, grown when it grows; placed into the frame from here.
std::vector<uint8_t> m_picture;
uint64_t m_pending_vis = 0;
std::atomic<uint64_t> m_frames_written{0};
// Only one stop is requested for the failures of one capture.
bool m_stop_requested = false;
// Sound has reached this capture's encoder; it has been told that none comes and follows the VIs.
bool m_audio_seen = false;
bool m_without_sound = false;
// Written by the DAC-rate subscriber and the audio writer on the emulation thread, read by a start.
std::atomic<int32_t> m_audio_freq{k_default_audio_freq};
std::atomic<int32_t> m_audio_bitrate{16};

std::mutex m_path_mutex;
std::filesystem::path m_current_path;

std::atomic<HWND__*> m_window{nullptr};

std::mutex m_hooks_mutex;
Hooks m_hooks = default_hooks();

Hooks hooks() {
  std::lock_guard lock(m_hooks_mutex);
  return m_hooks;
}

void show_error(const std::string& text) {
  FrontendService::show_dialog(text, "Capture", CoreMessageTone::Error);
}

CoreCtx* core() {
  return g_main_ctx.core;
}

const uint32_t* ai_registers() {
  CoreCtx* c = core();
  return c ? c->ai_register : nullptr;
}

void read_bitrate() {
  if (const uint32_t* ai = ai_registers()) m_audio_bitrate = static_cast<int32_t>(ai[5] + 1);
}

int32_t running_vis_per_second() {
  CoreCtx* c = core();
  if (!c || !c->vr_get_rom_header || !c->vr_get_vis_per_second) return 0;
  const CoreROMHeader* header = c->vr_get_rom_header();
  if (!header) return 0;
  return static_cast<int32_t>(c->vr_get_vis_per_second(header->country_code));
}

void set_frame_skip(bool enabled) {
  g_config.core.is_frame_skip_enabled = enabled ? 1 : 0;
  if (CoreCtx* c = core(); c && c->vr_update_speed_mode) c->vr_update_speed_mode();
}

// A capture whose audio has not begun after this many frames gets none: the synchronisation rule
// drops every frame from the one after it on while it follows sound that never comes.
constexpr uint64_t k_frames_without_sound = 4;

// Tells the user, once a capture, that no sound reaches it, and makes its picture follow the VIs.
void go_on_without_sound() {
  m_without_sound = true;
  m_encoder->follow_video();
  const std::string text =
      "No sound reaches the capture (the game plays none, or none reaches the program).\nThe capture goes on "
      "without sound, with a frame for every VI (Sync: Video).";
  Loggers::view_or_default()->warn("[CaptureManager] {}", text);
  FrontendService::show_notification(text, "Capture", CoreMessageTone::Warning);
}

// Shows the failure and, for the first failure of this capture, asks for a stop once the dialog is
// dismissed; the events until the stop has run still reach the encoder.
void fail_and_request_stop(const std::string& text) {
  show_error(text);
  if (m_stop_requested) return;
  m_stop_requested = true;
  stop_capture({});
}

void read_picture(const Hooks& h, int32_t* pw, int32_t* ph) {
  *pw = 0, *ph = 0;
  if (h.picture_size) h.picture_size(pw, ph);
  const size_t bytes = (*pw > 0 && *ph > 0) ? static_cast<size_t>(*pw) * static_cast<size_t>(*ph) * 4 : 0;
  if (bytes == 0) {
    *pw = 0, *ph = 0;
    return;
  }
  if (m_picture.size() < bytes) m_picture.resize(bytes);
  // The frame may have changed size since the question: then nothing is copied and this read keeps
  // the previous frame.
  if (!h.picture_copy || !h.picture_copy(m_picture.data(), *pw, *ph)) *pw = 0, *ph = 0;
}

void wait_job(const std::function<bool()>& work, const std::function<void(bool)>& done) {
  CoreCtx* c = core();
  // The emulation thread is let go whatever the job did, and when the job is dropped unrun.
  auto hold = c ? CoreWaitHold::raise(*c) : CoreWaitHold::raise({}, {});
  AsyncExecutor::invoke_async(
      [work, done, hold] {
        struct Release {
          CoreWaitHold& hold;
          ~Release() { hold.release(); }
        } release{*hold};
        const bool result = work();
        if (done) done(result);
      },
      0);
}

// A VI's frame is written at the poll after it, and a stop holds the emulation at a poll before that
// poll writes: the VIs counted since the last write get their frames here, from the picture the game
// shows now, so a capture of N frame advances holds N frames. After a failed append (or another ROM's
// start) the stop was asked for by that failure and ends the file as it was then.
void write_pending_at_stop() {
  if (m_pending_vis == 0 || m_stop_requested) return;
  readscreen();
  for (; m_pending_vis > 0; --m_pending_vis) {
    if (!m_encoder->append_video(m_frame_buffer.data())) {
      Loggers::view_or_default()->warn("[CaptureManager]: The last {} frame(s) could not be written at the stop.",
                                       m_pending_vis);
      break;
    }
    ++m_frames_written;
  }
  m_pending_vis = 0;
}

}  // namespace

Hooks default_hooks() {
  Hooks h;
  h.qve_available = [] { return PluginUtil::qve_available(); };
  h.picture_size = [](int32_t* w, int32_t* hh) { QVECompositor::get_video_size(w, hh); };
  h.picture_copy = [](void* d, int32_t w, int32_t hh) { return QVECompositor::copy_video_of_size(d, w, hh); };
  h.window_info = [] { return Main::get_window_info(); };
  h.make_encoder = [](int32_t type) -> std::unique_ptr<Encoder> {
    switch (type) {
      case Config::FFmpeg: return std::make_unique<WinFFmpegEncoder>();
      case Config::VFW: return std::make_unique<WinVFWEncoder>();
      default: return nullptr;
    }
  };
  h.overlay_repaint = [] { LuaRendererManager::get_instance().repaint(true); };
  h.overlay_blit = [](void* hdc) { LuaRendererManager::get_instance().blit_all(static_cast<HDC__*>(hdc)); };
  return h;
}

Hooks set_hooks(Hooks replacement) {
  const Hooks d = default_hooks();
  if (!replacement.qve_available) replacement.qve_available = d.qve_available;
  if (!replacement.picture_size) replacement.picture_size = d.picture_size;
  if (!replacement.picture_copy) replacement.picture_copy = d.picture_copy;
  if (!replacement.window_info) replacement.window_info = d.window_info;
  if (!replacement.make_encoder) replacement.make_encoder = d.make_encoder;
  if (!replacement.overlay_repaint) replacement.overlay_repaint = d.overlay_repaint;
  if (!replacement.overlay_blit) replacement.overlay_blit = d.overlay_blit;
  std::lock_guard lock(m_hooks_mutex);
  std::swap(m_hooks, replacement);
  return replacement;
}

void init() {
  Messenger::subscribe(Message::dacrate_changed, [](CoreSystemType s) { update_audio_rate(s); });
  Messenger::subscribe(Message::core_executing_changed, [](bool e) { on_core_executing_changed(e); });
}

void start_capture(const std::filesystem::path& path, int32_t encoder_type, bool ask_for_encoder_settings,
                   const std::function<void(bool)>& done) {
  wait_job([=] { return start_capture_impl(path, encoder_type, ask_for_encoder_settings); }, done);
}

void stop_capture(const std::function<void(bool)>& done) {
  wait_job([] { return stop_capture_impl(); }, done);
}

bool start_capture_impl(const std::filesystem::path& path, int32_t encoder_type, bool ask_for_encoder_settings) {
  const Hooks h = hooks();
  const int32_t mode = g_config.capture_mode;
  if ((mode == 0 || mode == 3) && !h.qve_available()) {
    show_error(
        "The current video plugin doesn't support the current capture method.\nTry using another video plugin "
        "or switching the capture mode.");
    return false;
  }
  // Refused before anything changes: a running capture goes on and no encoder is made.
  if (mode < 0 || mode > 3) {
    show_error("The capture mode " + std::to_string(mode) +
               " is not known.\nChoose the Plugin, Window, Screen or Hybrid capture mode.");
    return false;
  }
  if (encoder_type != Config::VFW && encoder_type != Config::FFmpeg) {
    show_error("The encoder type " + std::to_string(encoder_type) +
               " is not known.\nChoose the VFW or the FFmpeg encoder.");
    return false;
  }

  std::lock_guard lock(m_mutex);
  // The capture before ends either way; where its file went (if not where asked) the user is told.
  if (m_capturing) stop_capture_impl();

  m_encoder.reset();
  m_encoder = h.make_encoder(encoder_type);
  if (!m_encoder) {
    show_error("The encoder type " + std::to_string(encoder_type) + " could not be made.");
    return false;
  }

  std::filesystem::path current = path;
  current.replace_extension(m_encoder->get_extension());
  {
    std::lock_guard path_lock(m_path_mutex);
    m_current_path = current;
  }
  m_frames_written = 0;
  m_pending_vis = 0;
  m_stop_requested = false;
  m_audio_seen = false;
  m_without_sound = false;

  std::vector<uint8_t>().swap(m_frame_buffer);
  if (mode == 0) {
    h.picture_size(&m_width, &m_height);
    m_width = std::max(m_width, 0), m_height = std::max(m_height, 0);
  } else {
    const Main::WindowInfo info = h.window_info();
    m_width = CaptureFrame::round_down_4(info.width);
    m_height = CaptureFrame::round_down_4(info.height);
  }
  m_frame_buffer.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4);
  CaptureFrame::place_picture(nullptr, 0, 0, m_frame_buffer.data(), m_width, m_height);

  m_params.path = current;
  m_params.width = m_width;
  m_params.height = m_height;
  m_params.fps = running_vis_per_second();
  m_params.arate = m_audio_freq.load();
  m_params.ask_for_encoder_settings = ask_for_encoder_settings;

  Loggers::view_or_default()->info("[CaptureManager]: Starting capture at {} x {}...", m_width, m_height);
  if (auto error = m_encoder->start(m_params)) {
    if (!error->empty()) show_error(*error);
    return false;
  }

  m_capturing = true;
  set_frame_skip(false);
  Messenger::broadcast(Message::capturing_changed, true);
  return true;
}

bool stop_capture_impl() {
  std::lock_guard lock(m_mutex);
  if (!m_capturing) return true;
  write_pending_at_stop();
  // An encoder that could not finish its file has closed it all the same: the capture ends here,
  // or frames would go on to an encoder with nothing open, each one failing.
  const bool stopped = m_encoder->stop();
  const std::string failure = stopped ? std::string() : m_encoder->stop_failure();
  m_encoder.reset();
  CaptureScreen::release_hybrid();
  m_capturing = false;
  set_frame_skip(true);
  Messenger::broadcast(Message::capturing_changed, false);
  if (!stopped) {
    Loggers::view_or_default()->error("[CaptureManager]: The capture ended, but its file was not finished.");
    show_error(failure.empty() ? "Failed to stop capturing." : failure);
    return false;
  }
  Loggers::view_or_default()->info("[CaptureManager]: Capture finished.");
  return true;
}

bool is_capturing() {
  return m_capturing.load();
}

uint64_t get_frame_count() {
  return m_frames_written.load();
}

std::filesystem::path get_current_path() {
  std::lock_guard lock(m_path_mutex);
  return m_current_path;
}

void on_vi() {
  std::lock_guard lock(m_mutex);
  if (m_capturing) ++m_pending_vis;
}

void write_video() {
  std::lock_guard lock(m_mutex);
  if (!m_capturing) return;
  // A negative delay would be an endless sleep with the lock held: only a positive one sleeps.
  if (const int32_t delay = g_config.capture_delay; delay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  readscreen();
  for (uint64_t written = 0; written < m_pending_vis; ++written) {
    if (!m_audio_seen && !m_without_sound && m_frames_written >= k_frames_without_sound) go_on_without_sound();
    if (!m_encoder->append_video(m_frame_buffer.data())) {
      m_pending_vis -= written;
      fail_and_request_stop("Failed to append frame to video.\nPerhaps you ran out of memory?");
      return;
    }
    ++m_frames_written;
  }
  m_pending_vis = 0;
}

void write_audio() {
  std::lock_guard lock(m_mutex);
  const uint32_t* ai = ai_registers();
  if (!ai) return;
  read_bitrate();
  if (!m_capturing) return;
  const uint32_t address = ai[0] & 0xFFFFFF;
  // The game's address register admits 16 MiB; only what lies inside RDRAM is read.
  const size_t length = CaptureFrame::audio_bytes_inside(address, ai[1], k_rdram_size);
  if (length == 0) return;
  const auto* rdram = reinterpret_cast<const uint8_t*>(core()->rdram);
  if (!m_encoder->append_audio(rdram + address, length, static_cast<uint8_t>(m_audio_bitrate.load()))) {
    fail_and_request_stop("Failed to append audio data.\nCapture will be stopped.");
    return;
  }
  m_audio_seen = true;
}

void update_audio_rate(CoreSystemType system) {
  read_bitrate();
  const uint32_t* ai = ai_registers();
  if (!ai) return;
  // A DAC rate whose + 1 wraps, or a quotient of 0, keeps the previous rate: dividing by it would end
  // the program on the emulation thread, whatever the game.
  if (const auto rate = CaptureFrame::audio_rate(system, ai[4])) m_audio_freq = *rate;
  Loggers::view_or_default()->info("[CaptureManager] m_audio_freq: {}", m_audio_freq.load());
}

void on_core_executing_changed(bool executing) {
  std::lock_guard lock(m_mutex);
  if (!executing || !m_capturing) return;
  if (running_vis_per_second() == m_params.fps) return;
  fail_and_request_stop("Changed to a ROM from a different region during capture.\r\nThe capture will be stopped.");
}

void readscreen() {
  std::lock_guard lock(m_mutex);
  const Hooks h = hooks();
  uint8_t* frame = m_frame_buffer.data();
  int32_t pw = 0, ph = 0;
  switch (g_config.capture_mode) {
    case 0: {
      // A picture of the frame's size goes straight into the frame; another size through the
      // picture's own buffer, placed and clipped.
      h.picture_size(&pw, &ph);
      if (pw == m_width && ph == m_height && pw > 0 && h.picture_copy(frame, pw, ph)) break;
      read_picture(h, &pw, &ph);
      if (pw > 0) CaptureFrame::place_picture(m_picture.data(), pw, ph, frame, m_width, m_height);
      break;
    }
    case 1:
    case 2:
      CaptureScreen::read_window(get_main_window(), g_config.capture_mode == 2, frame, m_width, m_height);
      break;
    case 3:
      read_picture(h, &pw, &ph);
      CaptureScreen::read_hybrid(get_main_window(), pw > 0 ? m_picture.data() : nullptr, pw, ph, frame, m_width,
                                 m_height, h.overlay_repaint, h.overlay_blit);
      break;
    default:
      break;
  }
}

void set_main_window(HWND__* hwnd) {
  m_window = hwnd;
}

HWND__* get_main_window() {
  HWND__* w = m_window.load();
  return w ? w : g_main_ctx.hwnd;
}

int32_t get_audio_freq() {
  return m_audio_freq.load();
}

int32_t get_audio_bitrate() {
  return m_audio_bitrate.load();
}

const uint8_t* frame_buffer() {
  return m_frame_buffer.data();
}

void capture_size(int32_t* width, int32_t* height) {
  std::lock_guard lock(m_mutex);
  if (width) *width = m_width;
  if (height) *height = m_height;
}

}  // namespace CaptureManager
