// The four active plugins through an emulation run: loading (or reusing) them at ROM start,
// initiating them at every run, handing their entry points to the core, the audio thread, and
// closing them when the run stops.
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <thread>

#include "config/config.h"
#include "core/core_api.h"
#include "platform/dynamic_library.h"
#include "plugins/audio/orvo_audio.h"
#include "plugins/input/orvo_input.h"
#include "plugins/frontend_services.h"
#include "plugins/host_table.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_util.h"

namespace {

constexpr std::array<PluginType, plugin_type_count> k_types = {PluginType::Video, PluginType::Audio,
                                                               PluginType::Input, PluginType::Rsp};

// The slots change only in load_plugins and release_plugins; the lock lets other threads read them.
// Never destroyed with the process's static objects (a plugin's destructor needs the host table's
// registry, which may be gone by then): the owner empties them with release_plugins before exit.
std::mutex g_slots_mutex;
std::array<std::shared_ptr<Plugin>, plugin_type_count>& g_slots =
    *new std::array<std::shared_ptr<Plugin>, plugin_type_count>();

// The audio thread and its stop request. Its owner object joins it at process exit, so a thread that
// is still running never reaches std::terminate.
struct AudioThread {
  std::thread thread;
  std::atomic<bool> stop{false};
  ~AudioThread() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};
AudioThread g_audio;

void log_view(FrontendLogLevel level, std::string_view text) {
  plugins_log(FrontendLogger::View, level, text);
}

// Logs "[ScopeTimer] name: Nms" when it goes out of scope.
class ScopeTimer {
 public:
  ScopeTimer(std::string name, FrontendLogger logger)
      : m_name(std::move(name)), m_logger(logger), m_start(std::chrono::steady_clock::now()) {}
  ~ScopeTimer() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start);
    plugins_log(m_logger, FrontendLogLevel::Info,
                fmt::format("[ScopeTimer] {}: {}ms", m_name, ns.count() / 1'000'000));
  }

 private:
  std::string m_name;
  FrontendLogger m_logger;
  std::chrono::steady_clock::time_point m_start;
};

size_t index_of(PluginType type) {
  return static_cast<size_t>(type);
}

// The configured path of each type, as the configuration holds it (UTF-8 text).
std::array<std::string, plugin_type_count> configured_texts() {
  std::array<std::string, plugin_type_count> out;
  const CoreParams* params = plugins_frontend().core_params;
  if (!params || !params->config) return out;
  const Config& c = *params->config;
  out = {c.selected_video_plugin, c.selected_audio_plugin, c.selected_input_plugin, c.selected_rsp_plugin};
  return out;
}

// Initiates one plugin; an exception escaping it must not leave a half-filled group behind (nor, on
// a worker, a counter that is never released): the type goes back to its substitutes.
void initiate_guarded(Plugin* plugin) {
  if (!plugin) return;
  try {
    plugin->initiate(host_table());
    return;
  } catch (const std::exception& e) {
    log_view(FrontendLogLevel::Error,
             fmt::format("[Plugin] Initiating {} failed: {}", plugin->name(), e.what()));
  } catch (...) {
    log_view(FrontendLogLevel::Error, fmt::format("[Plugin] Initiating {} failed", plugin->name()));
  }
  host_table_reset_group(plugin->type());
}

void audio_thread_main() {
  while (!g_audio.stop.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (VanticAiUpdateFn update = host_table().audio.AiUpdate) update(0);
  }
}

}  // namespace

void PluginUtil::init() {
  // The subscription lasts as long as the process: its unsubscriber is dropped uncalled.
  (void)plugins_frontend().subscribe_emu_stopping([] { PluginUtil::stop_audio_thread(); });
  // The built-in input plugin keeps its windows up through a restart and puts them away once a run
  // has ended for good.
  (void)plugins_frontend().subscribe_emu_launched_changed([](bool launched) {
    if (!launched) orvo_input_run_ended();
  });
}

bool PluginUtil::load_plugins() {
  const std::array<std::string, plugin_type_count> texts = configured_texts();
  std::array<std::filesystem::path, plugin_type_count> paths;
  for (size_t i = 0; i < paths.size(); ++i) paths[i] = path_from_setting(texts[i]);

  {
    std::lock_guard lock(g_slots_mutex);
    bool same = true;
    for (size_t i = 0; i < g_slots.size(); ++i) same = same && g_slots[i] && g_slots[i]->path() == paths[i];
    if (same) {
      plugins_log(FrontendLogger::Core, FrontendLogLevel::Info, "[Core] Plugins unchanged, reusing...");
      return true;
    }
  }

  // Drop the old plugins first: one no one else holds is destroyed now and its library unloaded.
  {
    std::array<std::shared_ptr<Plugin>, plugin_type_count> old;
    {
      std::lock_guard lock(g_slots_mutex);
      old.swap(g_slots);
    }
  }

  static constexpr const char* k_loading[] = {"Loading video plugin: {}", "Loading audio plugin: {}",
                                              "Loading input plugin: {}", "Loading RSP plugin: {}"};
  static constexpr const char* k_failed[] = {
      "Failed to load video plugin: {}", "Failed to load audio plugin: {}", "Failed to load input plugin: {}",
      "Failed to load rsp plugin: {}"};
  for (size_t i = 0; i < k_types.size(); ++i)
    log_view(FrontendLogLevel::Trace, fmt::format(fmt::runtime(k_loading[i]), texts[i]));

  plugins_frontend().init_sdl();

  std::array<std::unique_ptr<Plugin>, plugin_type_count> created;
  bool all = true;
  for (size_t i = 0; i < k_types.size(); ++i) {
    PluginLoadResult r = create_plugin(paths[i], k_types[i]);
    // A plugin of another type in this slot would run on the entries an earlier plugin of the slot's
    // type left in the table (its library possibly unloaded): refuse it.
    if (r.plugin && r.plugin->type() != k_types[i]) {
      r.error = fmt::format("'{}' is a {} plugin, configured as the {} plugin", r.plugin->name(),
                            plugin_type_name(r.plugin->type()), plugin_type_name(k_types[i]));
      r.plugin.reset();
    }
    if (!r.plugin) {
      all = false;
      log_view(FrontendLogLevel::Error, fmt::format(fmt::runtime(k_failed[i]), r.error));
      continue;
    }
    created[i] = std::move(r.plugin);
  }
  if (!all) return false;  // the ones created are destroyed with `created`

  std::lock_guard lock(g_slots_mutex);
  for (size_t i = 0; i < g_slots.size(); ++i) g_slots[i] = std::move(created[i]);
  return true;
}

void PluginUtil::initiate_plugins() {
  ScopeTimer timer("PluginUtil::initiate_plugins", FrontendLogger::View);
  std::array<std::shared_ptr<Plugin>, plugin_type_count> slots;
  {
    std::lock_guard lock(g_slots_mutex);
    slots = g_slots;
  }

  // Video, audio and input at the same time on workers; each writes only its own group of the table.
  // The video job rewrites the display-list member that the audio and input records carry: all three
  // records are handed its value from before the round, read here before any job runs.
  const VanticVoidFn dlist_before = host_table().video.ProcessDList;
  struct Countdown {
    std::mutex mutex;
    std::condition_variable cv;
    int remaining = 3;
  };
  auto countdown = std::make_shared<Countdown>();
  for (size_t i = 0; i < 3; ++i) {
    std::shared_ptr<Plugin> plugin = slots[i];
    plugins_frontend().submit_job([plugin, countdown, dlist_before] {
      {
        const HostRecordDlistScope scope(dlist_before);
        initiate_guarded(plugin.get());
      }
      std::lock_guard lock(countdown->mutex);
      if (--countdown->remaining == 0) countdown->cv.notify_all();
    });
  }
  {
    std::unique_lock lock(countdown->mutex);
    countdown->cv.wait(lock, [&] { return countdown->remaining == 0; });
  }
  // Last, so that its host records carry the video and audio entries the others filled.
  initiate_guarded(slots[index_of(PluginType::Rsp)].get());
}

void PluginUtil::start_plugins() {
  VanticSpecFuncs& t = host_table();
  if (CoreParams* p = plugins_frontend().core_params) {
    const auto copy = [](auto& member, auto entry) {
      if (entry) {
        member = entry;
      } else {
        member = nullptr;
      }
    };
    copy(p->process_dlist, t.video.ProcessDList);
    copy(p->process_rdp_list, t.video.ProcessRDPList);
    copy(p->show_cfb, t.video.ShowCFB);
    copy(p->vi_status_changed, t.video.ViStatusChanged);
    copy(p->vi_width_changed, t.video.ViWidthChanged);
    copy(p->get_video_size, t.video.qve_get_video_size);
    copy(p->fb_read, t.video.FBRead);
    copy(p->fb_write, t.video.FBWrite);
    // The wrappers read the table's member at every call.
    p->fb_get_framebuffer_info = [](CoreFBInfo* info) {
      CoreFBInfo local[6];
      static_assert(sizeof local == 96);
      std::memset(local, 0, sizeof local);
      if (VanticFbInfoFn f = host_table().video.FBGetFrameBufferInfo) f(local);
      if (info) std::memcpy(info, local, sizeof local);
    };
    if (t.audio.AiDacrateChanged) {
      p->ai_dacrate_changed = t.audio.AiDacrateChanged;
    } else {
      p->ai_dacrate_changed = nullptr;
    }
    copy(p->ai_len_changed, t.audio.AiLenChanged);
    copy(p->ai_read_length, t.audio.AiReadLength);
    copy(p->process_alist, t.audio.ProcessAList);
    copy(p->controller_command, t.input.ControllerCommand);
    // The key entries read the table at each call, so they are the same at every start: put in once.
    // A movie's stop calls them from whichever thread stops it, also while a later start runs here.
    constexpr auto get_keys = [](int32_t controller, CoreButtons* keys) {
      CoreButtons local{};
      local.value = 0;
      if (VanticGetKeysFn f = host_entry_load(host_table().input.GetKeys)) f(controller, &local);
      if (keys) *keys = local;
    };
    constexpr auto set_keys = [](int32_t controller, CoreButtons keys) {
      if (VanticSetKeysFn f = host_entry_load(host_table().input.SetKeys)) f(controller, keys);
    };
    if (p->get_keys.target_type() != typeid(get_keys)) p->get_keys = get_keys;
    if (p->set_keys.target_type() != typeid(set_keys)) p->set_keys = set_keys;
    copy(p->read_controller, t.input.ReadController);
    copy(p->do_rsp_cycles, t.rsp.DoRspCycles);
  }

  // The RSP plugin has no ROM-open entry.
  if (t.video.RomOpen) t.video.RomOpen();
  if (t.input.RomOpen) t.input.RomOpen();
  if (t.audio.RomOpen) t.audio.RomOpen();

  if (t.audio.AiUpdate) {
    log_view(FrontendLogLevel::Info, "Starting audio thread...");
    stop_audio_thread();
    g_audio.stop = false;
    g_audio.thread = std::thread(audio_thread_main);
  } else {
    log_view(FrontendLogLevel::Info, "Skipping audio thread creation");
  }
}

void PluginUtil::stop_audio_thread() {
  if (!g_audio.thread.joinable()) return;
  g_audio.stop = true;
  g_audio.thread.join();
  g_audio.thread = std::thread();
}

void PluginUtil::stop_plugins() {
  // Message 3 normally stopped it already; an audio thread must never call a plugin that is closed.
  stop_audio_thread();
  VanticSpecFuncs& t = host_table();
  for (VanticVoidFn f : {t.video.RomClosed, t.audio.RomClosed, t.input.RomClosed, t.rsp.RomClosed})
    if (f) f();
  for (VanticVoidFn f : {t.video.CloseDLL, t.audio.CloseDLL, t.input.CloseDLL, t.rsp.CloseDLL})
    if (f) f();
}

std::shared_ptr<Plugin> PluginUtil::active_plugin(PluginType type) {
  std::lock_guard lock(g_slots_mutex);
  return g_slots[index_of(type) & 3];
}

void PluginUtil::release_plugins() {
  stop_audio_thread();
  // The built-in audio plugin's device goes with the plugins, before whoever owns SDL shuts it down.
  orvo_audio_shutdown();
  std::array<std::shared_ptr<Plugin>, plugin_type_count> old;
  std::lock_guard lock(g_slots_mutex);
  old.swap(g_slots);
}
