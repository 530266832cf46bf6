// The headless front-end: services, run control and dumps.
#include "tools/headless/headless_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "config/config.h"
#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/r4300/r4300.h"
#include "core/rom.h"
#include "core/vcr/parity_checker.h"
#include "core/vcr/services.h"
#include "plugins/plugin_host.h"
#include "tools/headless/headless_plugins.h"

namespace headless {
namespace {

Config host_config;  // the host's own record: a headless run never reads the user's settings
CoreParams g_params;
CoreCtx* g_context = nullptr;
bool g_ready = false;

std::mutex log_mutex;
std::vector<std::string> g_log;
std::vector<std::string> g_dialogs;
bool g_verbose = false;

// The run in progress, shared between the caller's thread and the emulation thread's callbacks.
std::mutex run_mutex;
std::condition_variable run_cv;
struct RunState {
  const RunOptions* options = nullptr;
  bool active = false;          // a run() is waiting
  bool stop_reached = false;    // the VI callback or the movie met the stop condition
  bool stop_done = false;       // ... and on_stop has run
  bool ended = false;           // the run ended on its own (critical stop, failure)
  uint64_t vis = 0;
  uint64_t polls = 0;
  uint64_t polls2 = 0;
  bool movie_started = false;   // the recording's first sample was reached (input restarted)
  // With a movie asked for, VIs count from its start: the ROM is already running when the movie is
  // started, and VIs run before that, few or many as the machine's load has it, would move the stop.
  bool counting_vis = true;
  bool parity_started = false;
  std::string critical_error;  // the first "Critical Error" dialog's text
  std::function<void()> on_stop;
  // When the last redraw was asked for; the epoch, so that the run's first VI asks.
  std::chrono::steady_clock::time_point last_redraw{};
} g_run;

std::filesystem::path g_saves;
// Controllers plugged in for a ROM started without run() (set_controllers).
std::atomic<uint32_t> g_controllers{1};
std::mutex rom_folder_mutex;
std::filesystem::path g_rom_folder;

// submit_task's worker: one thread running tasks in order, never the caller's.
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void submit(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

Worker& worker() {
  static Worker w;
  return w;
}

// The copies kept of the log, at most: a core that logs on every instruction of a runaway loop (the
// event queue printed at every DMA) must not take the machine's memory with it.
constexpr size_t kLogKept = 200'000;

void add_log(const char* level, std::string_view line) {
  std::lock_guard lock(log_mutex);
  if (g_log.size() >= kLogKept) g_log.erase(g_log.begin(), g_log.begin() + kLogKept / 2);
  g_log.push_back(fmt::format("{}: {}", level, line));
  if (g_verbose) fmt::print(stderr, "[{}] {}\n", level, line);
}

size_t answer_dialog(std::string_view id, const char* text) {
  size_t answer = 0;
  {
    std::lock_guard lock(run_mutex);
    if (g_run.options) {
      if (auto it = g_run.options->dialog_answers.find(std::string(id)); it != g_run.options->dialog_answers.end()) {
        answer = it->second;
      }
    }
  }
  std::lock_guard lock(log_mutex);
  g_dialogs.push_back(fmt::format("{}: {}", id, text ? text : ""));
  if (g_verbose) fmt::print(stderr, "[dialog] {}: {} -> {}\n", id, text ? text : "", answer);
  return answer;
}

// The header of a ROM file in native order, as the ROM browser would see it.
std::optional<CoreROMHeader> read_rom_header(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  if (bytes.size() <= 4096) return std::nullopt;
  bytes = auto_decompress(bytes, bytes.size() * 2);
  if (bytes.size() < 64) return std::nullopt;
  CoreROMHeader h;
  vr_byteswap_header(bytes.data());
  if (bytes[0] != 0x80) return std::nullopt;
  std::memcpy(&h, bytes.data(), sizeof h);
  return h;
}

std::filesystem::path find_rom(const std::function<bool(const CoreROMHeader&)>& matcher) {
  std::filesystem::path folder;
  {
    std::lock_guard lock(rom_folder_mutex);
    folder = g_rom_folder;
  }
  if (folder.empty()) return {};
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.is_regular_file(ec) && e.path().extension() != ".qmv") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& p : files) {
    if (auto h = read_rom_header(p); h && matcher(*h)) return p;
  }
  return {};
}

bool stop_condition_met() {
  const RunOptions& o = *g_run.options;
  if (o.vis && g_run.vis >= o.vis) return true;
  if (o.until_address && rdram_word(*o.until_address) == o.until_value) return true;
  return false;
}

bool movie_task_active();

// The stop condition is met (run lock held through `lock`): runs on_stop and wakes run(). on_stop runs
// without the run lock: a caller's dumps may take the movie lock (the movie's path, a savestate),
// and the movie engine holds that lock while it asks the script for a sample, which takes the run
// lock. stop_reached, set first, keeps later VIs and polls from taking the stop again.
void reach_stop(std::unique_lock<std::mutex>& lock) {
  g_run.stop_reached = true;
  const std::function<void()> on_stop = g_run.on_stop;
  lock.unlock();
  if (on_stop) on_stop();
  lock.lock();
  g_run.stop_done = true;
  run_cv.notify_all();
}

void on_vi(bool) {
  std::unique_lock lock(run_mutex);
  // In place of the front end's 16 ms status timer: below the ultra speed, which draws no frames, ask
  // for the next frame to be drawn and presented once 16 ms have passed, as that timer does (or at
  // every VI when the run asks for every frame, as a capture does), so that a video plugin's frame
  // reaches the compositor. Emulation does not depend on it: the video plugin never feeds the machine.
  if (g_run.active && g_run.options && g_run.options->speed != CoreSpeedMode::UltraFastForward && g_context &&
      g_context->vr_invalidate_visuals) {
    const auto now = std::chrono::steady_clock::now();
    if (g_run.options->present_every_vi || now - g_run.last_redraw >= std::chrono::milliseconds(16)) {
      g_run.last_redraw = now;
      g_context->vr_invalidate_visuals();
    }
  }
  if (!g_run.active || g_run.stop_reached) return;
  if (!g_run.counting_vis) {
    if (!movie_task_active()) return;
    g_run.counting_vis = true;
  }
  ++g_run.vis;
  if (!stop_condition_met()) return;
  // The dumps are taken here, inside the VI on the emulation thread, where the machine state is one
  // consistent whole; the caller then closes the ROM.
  reach_stop(lock);
}

// The movie's end as the stop condition (emulation thread, inside the poll): the dumps are taken and
// the parity checker stops at the same point of a recording and of its playback.
void movie_stop_reached() {
  if (g_run.parity_started) ParityChecker::stop();
  std::unique_lock lock(run_mutex);
  if (!g_run.active || g_run.stop_reached) return;
  reach_stop(lock);
}

bool movie_task_active() {
  const CoreVCRTask t = vcr_get_task();
  return t == CoreVCRTask::task_recording || t == CoreVCRTask::task_playback;
}

void on_input(CoreButtons*, int32_t) {
  const RunOptions* o;
  {
    std::lock_guard lock(run_mutex);
    o = g_run.options;
    if (!o || !g_run.active || g_run.stop_reached) return;
  }
  if (!movie_task_active()) return;
  if (o->parity_interval > 0 && !g_run.parity_started) {
    g_run.parity_started = true;
    ParityChecker::start(o->parity_interval);
  }
  // A recording stops before this poll's sample is stored, so it holds exactly movie_samples.
  if (!o->record_movie.empty() && vcr_get_task() == CoreVCRTask::task_recording &&
      uint32_t(vcr_current_sample.load()) >= o->movie_samples) {
    g_context->vcr_stop_all();
    movie_stop_reached();
  }
}

void on_stop_movie() {
  bool playing;
  {
    std::lock_guard lock(run_mutex);
    playing = g_run.options && !g_run.options->play_movie.empty();
  }
  if (playing) movie_stop_reached();
}

void on_launched_changed(bool launched) {
  if (launched) return;
  std::lock_guard lock(run_mutex);
  g_run.ended = true;
  run_cv.notify_all();
}

// Controller samples from the run's script (the input when No Input runs).
void scripted_get_keys(int32_t channel, CoreButtons* sample) {
  std::lock_guard lock(run_mutex);
  sample->value = 0;
  if (channel > 1 || !g_run.options) return;
  if (!g_run.movie_started && vcr_get_task() == CoreVCRTask::task_recording) {
    g_run.movie_started = true;
    g_run.polls = g_run.polls2 = 0;
  }
  const std::vector<uint32_t>& in = channel == 0 ? g_run.options->input : g_run.options->input2;
  uint64_t& n = channel == 0 ? g_run.polls : g_run.polls2;
  if (!in.empty()) sample->value = in[std::min<uint64_t>(n, in.size() - 1)];
  ++n;
}

// The controllers the run asked for (No Input plugs in only the first).
void apply_controllers() {
  uint32_t count = std::clamp(g_controllers.load(), 1u, 4u);
  {
    std::lock_guard lock(run_mutex);
    if (g_run.options) count = std::max(g_run.options->controllers, 1u);
  }
  for (uint32_t i = 0; i < 4; ++i) g_params.controllers[i] = {i < count ? 1 : 0, 0, pak_none};
}

// Whether get_keys holds the input plugin's entry (set by start_plugins for a plugin other than No
// Input) rather than the script or a caller's wrapper of it.
bool g_plugin_keys = false;

void on_emu_starting() {
  // The script, or what a caller of the host put in its place before the run.
  std::function<void(int32_t, CoreButtons*)> script =
      g_plugin_keys ? std::function<void(int32_t, CoreButtons*)>(scripted_get_keys) : g_params.get_keys;
  PluginUtil::start_plugins();
  // Under No Input the run keeps its scripted samples and its controllers.
  const std::shared_ptr<Plugin> input = PluginUtil::active_plugin(PluginType::Input);
  g_plugin_keys = !(input && input->path() == std::filesystem::path("<builtin>/NoInput"));
  if (!g_plugin_keys) {
    g_params.get_keys = std::move(script);
    apply_controllers();
  }
}

void fill_params() {
  CoreParams& p = g_params;
  p.config = &host_config;
  // The plugins of a ROM started without run(): those run() takes by default.
  const RunOptions defaults;
  host_config.selected_video_plugin = defaults.video_plugin;
  host_config.selected_audio_plugin = defaults.audio_plugin;
  host_config.selected_input_plugin = defaults.input_plugin;
  host_config.selected_rsp_plugin = defaults.rsp_plugin;
  p.controllers[0] = {1, 0, pak_none};
  for (int i = 1; i < 4; ++i) p.controllers[i] = {0, 0, pak_none};

  p.log_trace = [](std::string_view l) { add_log("trace", l); };
  p.log_info = [](std::string_view l) { add_log("info", l); };
  p.log_warn = [](std::string_view l) { add_log("warn", l); };
  p.log_error = [](std::string_view l) { add_log("error", l); };
  p.load_plugins = PluginUtil::load_plugins;
  p.initiate_plugins = PluginUtil::initiate_plugins;
  p.update_screen = PluginUtil::update_screen;
  p.qve_available = PluginUtil::qve_available;
  p.get_plugin_names = PluginUtil::get_plugin_names;
  p.copy_video = [](void* destination, int32_t width, int32_t height) {
    const CompositorFrame f = compositor_frame();
    if (!destination || f.bgra.empty() || f.width != width || f.height != height) return false;
    std::memcpy(destination, f.bgra.data(), f.bgra.size());
    return true;
  };
  p.submit_task = [](const std::function<void()>& task) { worker().submit(task); };
  p.get_saves_directory = [] { return g_saves; };
  p.get_backups_directory = [] { return g_saves / "backups"; };
  p.get_summercart_directory = [] { return g_saves; };
  p.get_summercart_path = [] { return g_saves / "card.vhd"; };
  p.show_multiple_choice_dialog = [](std::string_view id, const std::vector<std::string>& choices,
                                     const char* text, const char*, CoreMessageTone) {
    const size_t a = answer_dialog(id, text);
    return choices.empty() ? 0 : std::min(a, choices.size() - 1);
  };
  p.show_ask_dialog = [](std::string_view id, const char* text, const char*, bool) {
    return answer_dialog(id, text) == 0;
  };
  p.show_dialog = [](const char* text, const char* title, CoreMessageTone) {
    add_log("dialog", fmt::format("{}: {}", title ? title : "", text ? text : ""));
    if (title && std::string_view(title) == "Critical Error") {
      std::lock_guard lock(run_mutex);
      if (g_run.critical_error.empty()) g_run.critical_error = text ? text : "";
    }
  };
  p.show_notification = [](const char* text, const char* title, CoreMessageTone) {
    add_log("dialog", fmt::format("{}: {}", title ? title : "", text ? text : ""));
  };
  p.find_available_rom = find_rom;
  p.get_keys = scripted_get_keys;
  p.callbacks.vi = on_vi;
  p.callbacks.input = on_input;
  p.callbacks.stop_movie = on_stop_movie;
  p.callbacks.emu_launched_changed = on_launched_changed;
  p.callbacks.emu_starting = on_emu_starting;
  p.callbacks.emu_stopping = raise_emu_stopping;
  p.callbacks.emu_stopped = PluginUtil::stop_plugins;
}

// A run without a saves folder writes its save files into a throwaway folder of its own. The last
// one stays until the next such run or the end of the process, so a caller can still read what the
// run saved; none is left behind.
struct ThrowawaySaves {
  std::filesystem::path dir;
  void clear() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    dir.clear();
  }
  ~ThrowawaySaves() { clear(); }
};
ThrowawaySaves g_throwaway_saves;

std::filesystem::path fresh_saves_dir() {
  g_throwaway_saves.clear();
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / fmt::format("quillon-headless-{}", rd());
  std::filesystem::create_directories(dir);
  g_throwaway_saves.dir = dir;
  return dir;
}

}  // namespace

void init() {
  if (g_ready) return;
  fill_params();
  core_create(&g_params, &g_context);
  plugin_frontend_init(g_params, g_context, [](const char* level, std::string_view line) { add_log(level, line); });
  g_ready = true;
}

void set_rom_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(rom_folder_mutex);
  g_rom_folder = folder;
}

void set_saves_folder(const std::filesystem::path& folder) { g_saves = folder; }

void set_controllers(uint32_t count) { g_controllers = count; }

Config& config() { return host_config; }
CoreParams& params() { return g_params; }
CoreCtx& ctx() { return *g_context; }

RunResult run(const RunOptions& options, const std::function<void()>& on_stop) {
  init();
  RunResult result;
  g_verbose = options.verbose;
  set_rom_folder(options.rom.parent_path());
  g_saves = options.saves_dir.empty() ? fresh_saves_dir() : options.saves_dir;
  std::error_code ec;
  std::filesystem::create_directories(g_saves, ec);

  CoreCfg& cfg = host_config.core;
  cfg.core_type = options.core_type;
  cfg.rom_cache_size = options.rom_cache_size;
  cfg.use_summercart = options.use_summercart ? 1 : 0;
  cfg.is_frame_skip_enabled = 1;
  {
    std::lock_guard lock(run_mutex);
    g_run = RunState{};
    g_run.options = &options;
    g_run.on_stop = on_stop;
    g_run.counting_vis = options.movie.empty() && options.record_movie.empty() && options.play_movie.empty();
    g_run.active = true;
  }
  host_config.selected_video_plugin = options.video_plugin;
  host_config.selected_audio_plugin = options.audio_plugin;
  host_config.selected_input_plugin = options.input_plugin;
  host_config.selected_rsp_plugin = options.rsp_plugin;
  g_context->vr_set_speed_mode(options.speed);
  apply_controllers();

  result.start_result = g_context->vr_start_rom(options.rom);
  if (result.start_result != CoreResult::res_ok) {
    std::lock_guard lock(run_mutex);
    g_run.active = false;
    g_run.options = nullptr;
    result.reason = StopReason::start_failed;
    return result;
  }

  if (!options.movie.empty()) {
    result.playback_result = g_context->vcr_start_playback(options.movie);
    if (result.playback_result != CoreResult::res_ok) {
      {
        std::lock_guard lock(run_mutex);
        g_run.active = false;
      }
      g_context->vr_close_rom(true);
      std::lock_guard lock(run_mutex);
      g_run.options = nullptr;
      result.reason = StopReason::start_failed;
      return result;
    }
  }

  if (!options.record_movie.empty()) {
    result.movie_result =
        g_context->vcr_start_record(options.record_movie, options.record_start_flags, "headless", "");
  } else if (!options.play_movie.empty()) {
    result.movie_result = g_context->vcr_start_playback(options.play_movie);
  }
  if (result.movie_result != CoreResult::res_ok) {
    std::lock_guard lock(run_mutex);
    g_run.counting_vis = true;  // no movie will start: the VIs count from here
  }
  const bool movie = !options.record_movie.empty() || !options.play_movie.empty();
  const bool has_condition =
      options.vis != 0 || options.until_address.has_value() || (movie && result.movie_result == CoreResult::res_ok);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  {
    std::unique_lock lock(run_mutex);
    run_cv.wait_until(lock, deadline, [&] { return g_run.stop_done || g_run.ended || !has_condition; });
    // A stop taken just before the deadline: its dumps are being taken on the emulation thread.
    if (g_run.stop_reached) run_cv.wait(lock, [] { return g_run.stop_done; });
    result.reason = g_run.stop_reached ? StopReason::reached : g_run.ended ? StopReason::ended : StopReason::timeout;
    if (!has_condition) result.reason = StopReason::reached;
    g_run.active = false;  // VIs after this point are not counted
  }
  if (movie) result.movie_samples = g_context->vcr_get_task() == CoreVCRTask::task_idle
                                       ? uint32_t(g_context->vcr_get_inputs().size())
                                       : g_context->vcr_get_length_samples();
  g_context->vr_close_rom(true);
  if (g_run.parity_started) {
    ParityChecker::stop();
    result.parity_hash = ParityChecker::final_hash();
    result.parity_checkpoints = ParityChecker::get_checkpoints().size();
  }

  // Outside the run lock, as in reach_stop.
  if (result.reason != StopReason::reached && on_stop) on_stop();
  std::lock_guard lock(run_mutex);
  result.vis = g_run.vis;
  result.polls = g_run.polls;
  result.critical_error = g_run.critical_error;
  g_run.options = nullptr;
  return result;
}

std::vector<std::string> log_lines() {
  std::lock_guard lock(log_mutex);
  return g_log;
}

void clear_log() {
  std::lock_guard lock(log_mutex);
  g_log.clear();
  g_dialogs.clear();
}

std::vector<std::string> dialog_log() {
  std::lock_guard lock(log_mutex);
  return g_dialogs;
}

std::string cpu_registers_text() {
  static const char* const names[32] = {"r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                        "t3", "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                        "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
  std::string out;
  const uint64_t pc = pure_interpreter_on ? pure_address : PC ? PC->addr : 0;
  out += fmt::format("pc {:08x}\n", uint32_t(pc));
  for (int i = 0; i < 32; ++i) out += fmt::format("{} {:016x}\n", names[i], uint64_t(gpr[i]));
  out += fmt::format("hi {:016x}\nlo {:016x}\n", uint64_t(hi), uint64_t(lo));
  for (int i = 0; i < 32; ++i) out += fmt::format("{} {:08x}\n", cop0_register_names[i], cop0[i]);
  for (int i = 0; i < 32; ++i) out += fmt::format("f{} {:016x}\n", i, fpr[i]);
  out += fmt::format("fcr0 {:08x}\nfcr31 {:08x}\n", fcr0, fcr31);
  return out;
}

uint32_t rdram_word(uint32_t address) { return g_context->rdram[(address & 0x7FFFFC) >> 2]; }

std::vector<uint8_t> rdram_bytes(uint32_t address, uint32_t length) {
  constexpr uint32_t size = 0x800000;
  address &= 0x7FFFFF;
  length = std::min(length, size - address);
  const auto* host = reinterpret_cast<const uint8_t*>(g_context->rdram);
  std::vector<uint8_t> out(length);
  for (uint32_t i = 0; i < length; ++i) out[i] = host[(address + i) ^ 3];
  return out;
}

Frame vi_frame() {
  const uint32_t* vi = g_context->vi_register;
  const uint32_t status = vi[0], origin = vi[1] & 0xFFFFFF, width = vi[2] & 0xFFF;
  const uint32_t v_start = vi[10], y_scale = vi[13] & 0xFFF;
  const uint32_t type = status & 3;
  Frame f;
  if ((type != 2 && type != 3) || width == 0) return f;
  // Lines shown: half the vertical span (in half-lines), scaled by the 2.10 fixed-point Y scale.
  const uint32_t v_end = v_start & 0x3FF, v_begin = (v_start >> 16) & 0x3FF;
  uint32_t height = v_end > v_begin ? (v_end - v_begin) / 2 : 0;
  if (y_scale) height = uint32_t(uint64_t(height) * y_scale / 1024);
  if (height == 0) height = width * 3 / 4;
  const uint32_t bpp = type == 2 ? 2 : 4;
  const uint64_t bytes = uint64_t(width) * height * bpp;
  if (origin >= 0x800000) return f;
  if (origin + bytes > 0x800000) height = uint32_t((0x800000 - origin) / (uint64_t(width) * bpp));
  if (height == 0) return f;
  f.width = width;
  f.height = height;
  f.rgba.resize(size_t(width) * height * 4);
  const auto* host = reinterpret_cast<const uint8_t*>(g_context->rdram);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = &f.rgba[(size_t(y) * width + x) * 4];
      const uint32_t a = origin + (y * width + x) * bpp;
      if (bpp == 2) {
        uint16_t v;
        std::memcpy(&v, host + (a ^ 2), 2);
        const auto c5 = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
        px[0] = c5((v >> 11) & 31), px[1] = c5((v >> 6) & 31), px[2] = c5((v >> 1) & 31), px[3] = 255;
      } else {
        uint32_t v;
        std::memcpy(&v, host + a, 4);
        px[0] = uint8_t(v >> 24), px[1] = uint8_t(v >> 16), px[2] = uint8_t(v >> 8), px[3] = 255;
      }
    }
  }
  return f;
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

RomInfo rom_info(const std::filesystem::path& path) {
  init();
  RomInfo info;
  if (vr_get_launched() || !rom_load(path)) return info;
  info.ok = true;
  info.md5 = rom_md5_text;
  const CoreROMHeader* h = vr_get_rom_header();
  info.name.assign(reinterpret_cast<const char*>(h->name), strnlen(reinterpret_cast<const char*>(h->name), 20));
  info.country = vr_country_code_to_country_name(h->country_code);
  info.vis_per_second = vr_get_vis_per_second(h->country_code);
  info.size = rom_size;
  return info;
}

}  // namespace headless
