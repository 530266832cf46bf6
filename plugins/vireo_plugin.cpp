// The extended interface: initiation with events and the host-services record, the forwarders in
// the host table, configuration and about.
#include <fmt/format.h>

#include <cstring>

#include "core/core_api.h"
#include "plugins/frontend_services.h"
#include "plugins/host_memory.h"
#include "plugins/host_table.h"
#include "plugins/plugin.h"
#include "plugins/vireo_host.h"

namespace {

using namespace plugin_stub;

void log_view(FrontendLogLevel level, std::string_view text) {
  plugins_log(FrontendLogger::View, level, text);
}

// The event is zeroed first, so a field not set here reads as 0 or null. The payload is passed as
// a bare pointer and has to stay valid while the plugin uses it.
VireoSpec::Event make_event(uint8_t type, void* payload = nullptr) {
  VireoSpec::Event event{};
  event.type = type;
  event.payload = payload;
  return event;
}

// ---- Host services -----------------------------------------------------------------------------

template <FrontendLogger L, FrontendLogLevel V>
void host_log(const char* text) {
  // The record's log functions take nothing but the text, so logger and level are fixed as
  // template arguments, one function for each pair. A null text is logged as an empty line.
  plugins_log(L, V, text ? std::string_view(text) : std::string_view());
}

template <FrontendLogger L>
void set_log_functions(VireoHostServices& host) {
  host.log_trace = &host_log<L, FrontendLogLevel::Trace>;
  host.log_info = &host_log<L, FrontendLogLevel::Info>;
  host.log_warn = &host_log<L, FrontendLogLevel::Warn>;
  host.log_error = &host_log<L, FrontendLogLevel::Error>;
}

void fill_host_services(VireoHostServices& host, PluginType type, const VanticSpecFuncs& funcs) {
  const HostMemory m = host_memory();
  // Clears what an earlier initiation left. The log functions, for instance, stay null if the type
  // matches no case below.
  host = {};
  host.main_window = plugins_frontend().main_window();
  host.rom = m.rom;
  host.rdram = m.rdram;
  host.dmem = m.dmem;
  host.imem = m.imem;
  host.rdram_register = m.rdram_reg;
  host.mi_register = m.mi;
  host.pi_register = m.pi;
  host.sp_register = m.sp;
  host.sp_pc_register = m.sp_pc;
  host.si_register = m.si;
  host.vi_register = m.vi;
  host.ri_register = m.ri;
  host.ai_register = m.ai;
  host.dpc_register = m.dpc;
  host.dps_register = m.dps;
  host.process_dlist = host_record_dlist(funcs);
  switch (type) {
    case PluginType::Video:
      set_log_functions<FrontendLogger::Video>(host);
      break;
    case PluginType::Audio:
      set_log_functions<FrontendLogger::Audio>(host);
      break;
    case PluginType::Input:
      set_log_functions<FrontendLogger::Input>(host);
      break;
    case PluginType::Rsp:
      set_log_functions<FrontendLogger::Rsp>(host);
      break;
  }
  host.get_speed_mode = &host_get_speed_mode;
  host.get_frame_skipped = &host_get_frame_skipped;
  host.copy_app_data_path = &host_copy_app_data_path;
  host.rcp_lag_counter = m.rcp_lag_counter;
  host.set_client_size = &host_set_client_size;
}

// The record lives inside the host table, not in the plugin object. The attach event hands out its
// address, so a plugin that keeps the pointer sees the record rewritten in place at the next
// initiation of its type.
VireoHostServices& host_services_of(VanticSpecFuncs& funcs, PluginType type) {
  switch (type) {
    case PluginType::Video:
      return funcs.video.host;
    case PluginType::Audio:
      return funcs.audio.host;
    case PluginType::Input:
      return funcs.input.host;
    case PluginType::Rsp:
      break;
  }
  return funcs.rsp.host;
}

// ---- Forwarders --------------------------------------------------------------------------------
// They read the type's entry addresses at every call, so the last initiation of a type decides
// where they go, and a cleared entry makes them skip the call.

template <PluginType T, uint8_t E>
void forward_event() {
  // The entry is read on the GUI thread, under the call's guard, right before the call.
  if (!vireo_entries(T).process_event.load(std::memory_order_acquire)) return;
  // The check above only saves a trip to the GUI thread when there is nothing to call. The entry
  // may be cleared before the lambda runs, so it is loaded again there and that second value is
  // the one called.
  plugins_frontend().invoke_on_gui([] {
    VireoCall call(T);
    if (auto f = vireo_entries(T).process_event.load(std::memory_order_acquire)) f(make_event(E));
  });
}

// Runs on the calling thread, unlike the events. The guard is constructed before the entry is
// loaded and lives until the call has returned; the other direct forwarders keep the same order.
void forward_process_dlist() {
  VireoCall call(PluginType::Video);
  if (auto f = vireo_entries(PluginType::Video).process_dlist.load(std::memory_order_acquire)) f();
}

// The size half of the plugin's single frame-read function: a null buffer asks for the dimensions
// without a copy. With the entry cleared, width and height keep the values the caller put there.
void forward_get_video_size(int32_t* width, int32_t* height) {
  VireoCall call(PluginType::Video);
  if (auto f = vireo_entries(PluginType::Video).read_video.load(std::memory_order_acquire))
    f(nullptr, width, height);
}

// The copy half: null dimensions ask for the pixels only. The caller passes the address of its
// buffer pointer, and the plugin gets the buffer itself, which must already be large enough for
// the frame.
void forward_read_video2(void** buffer) {
  if (!buffer) return;
  VireoCall call(PluginType::Video);
  if (auto f = vireo_entries(PluginType::Video).read_video.load(std::memory_order_acquire))
    f(*buffer, nullptr, nullptr);
}

void forward_ai_len_changed() {
  VireoCall call(PluginType::Audio);
  if (auto f = vireo_entries(PluginType::Audio).len_changed.load(std::memory_order_acquire)) f();
}

// The plugin works on a local copy, so it gets a valid pointer even when the caller passes null.
// The copy starts from the caller's value, so with the entry cleared the keys come back unchanged.
void forward_get_keys(int32_t controller, CoreButtons* keys) {
  CoreButtons local{};
  if (keys) local = *keys;
  {
    VireoCall call(PluginType::Input);
    if (auto f = vireo_entries(PluginType::Input).get_keys.load(std::memory_order_acquire))
      f(controller, &local);
  }
  if (keys) *keys = local;
}

void forward_set_keys(int32_t controller, CoreButtons keys) {
  VireoCall call(PluginType::Input);
  if (auto f = vireo_entries(PluginType::Input).set_keys.load(std::memory_order_acquire)) f(controller, keys);
}

void forward_read_controller(int32_t controller, uint8_t* command) {
  VireoCall call(PluginType::Input);
  if (auto f = vireo_entries(PluginType::Input).read_controller.load(std::memory_order_acquire))
    f(controller, command);
}

// With no entry to call, the full budget is returned as the answer: 100 cycles asked for give 100
// back.
uint32_t forward_do_rsp_cycles(uint32_t cycles) {
  VireoCall call(PluginType::Rsp);
  if (auto f = vireo_entries(PluginType::Rsp).do_rsp_cycles.load(std::memory_order_acquire)) return f(cycles);
  return cycles;
}

}  // namespace

// ---- Host services, exported to the host ---------------------------------------------------------

void process_event_on_gui_thread(VireoProcessEventFn process_event, VireoSpec::Event event) {
  if (!process_event) return;
  // The event is captured by value, but its payload is still only a pointer. Because the caller
  // waits for the delivery, a payload owned by the caller lasts through the call.
  plugins_frontend().invoke_on_gui([process_event, event] { process_event(event); });
}

// Answers the normal speed mode while there is no core or the core lacks the function, so a plugin
// may ask at any time after its attach.
int32_t host_get_speed_mode() {
  const CoreCtx* ctx = plugins_frontend().core_ctx;
  if (!ctx || !ctx->vr_get_effective_speed_mode) return static_cast<int32_t>(CoreSpeedMode::Normal);
  return static_cast<int32_t>(ctx->vr_get_effective_speed_mode());
}

bool host_get_frame_skipped() {
  const CoreCtx* ctx = plugins_frontend().core_ctx;
  return ctx && ctx->vr_get_frame_skipped && ctx->vr_get_frame_skipped();
}

void host_set_client_size(int32_t width, int32_t height) {
  plugins_frontend().set_client_size(width, height);
}

// ---- VireoPlugin -------------------------------------------------------------------------------

void VireoPlugin::initiate(VanticSpecFuncs& funcs) {
  // Any of these look-ups may give null. A missing event function turns the deliveries below into
  // no-ops, and the forwarders skip a null entry.
  auto process_event = reinterpret_cast<VireoProcessEventFn>(get_proc("VireoProcessEvent"));
  auto get_windows = reinterpret_cast<VireoGetWindowsFn>(get_proc("VireoGetWindows"));
  VireoHostServices& host = host_services_of(funcs, m_type);
  // Filled before the attach event, since the plugin may use the record while it handles that
  // event; the built-in video plugin loads its configuration there.
  fill_host_services(host, m_type, funcs);
  process_event_on_gui_thread(process_event, make_event(VireoSpec::event_attach, &host));

  VireoEntries& entries = vireo_entries(m_type);
  switch (m_type) {
    case PluginType::Video: {
      log_view(FrontendLogLevel::Trace, "Initiating video plugin (Vireo)...");
      // Comes after the attach, so the plugin already has its host record. The const_cast is
      // needed only because a payload is a plain void pointer; the built-in video plugin casts it
      // back to const.
      process_event_on_gui_thread(
          process_event,
          make_event(VireoSpec::event_gl_services, const_cast<VireoGLServices*>(host_get_gl_services())));
      auto read_video = reinterpret_cast<VireoReadVideoFn>(get_proc("VireoReadVideo"));
      // Stored before the table's slots are set, because the forwarders find their target through
      // these entries and not through the slots.
      entries.process_event = process_event;
      entries.get_windows = get_windows;
      entries.process_dlist = reinterpret_cast<VireoProcessDListFn>(get_proc("VireoProcessDList"));
      entries.read_video = read_video;
      host_table_claim(m_type, *this, true);

      VanticSpecFuncs::Video& v = funcs.video;
      v.RomOpen = &forward_event<PluginType::Video, VireoSpec::event_rom_open>;
      v.RomClosed = &forward_event<PluginType::Video, VireoSpec::event_rom_closed>;
      v.CloseDLL = &forward_event<PluginType::Video, VireoSpec::event_close>;
      v.ProcessDList = &forward_process_dlist;
      // No export is looked up for these calls. They get do-nothing functions of the matching
      // signature, so the host can call the slots without a null check.
      v.ProcessRDPList = v.ShowCFB = v.ViStatusChanged = v.ViWidthChanged = &empty<>;
      v.ChangeWindow = v.UpdateScreen = &empty<>;
      v.FBRead = &empty<uint32_t>;
      v.FBWrite = &empty<uint32_t, uint32_t>;
      v.FBGetFrameBufferInfo = &empty<CoreFBInfo*>;
      v.MoveScreen = &empty<int32_t, int32_t>;
      v.CaptureScreen = &empty<const char*>;
      v.ReadScreen = nullptr;
      v.free_function = plugin_free_function(m_module);
      // Without the frame-read export the host reports no frame reads, whatever ran before.
      v.qve_get_video_size = read_video ? &forward_get_video_size : nullptr;
      // Size and read both come from the one export, so they are set together or are both null;
      // the host never gets one without the other.
      v.qve_read_video2 = read_video ? &forward_read_video2 : nullptr;
      break;
    }
    case PluginType::Audio: {
      log_view(FrontendLogLevel::Trace, "Initiating audio plugin (Vireo)...");
      entries.process_event = process_event;
      entries.get_windows = get_windows;
      entries.dacrate_changed = reinterpret_cast<VireoAIDacrateChangedFn>(get_proc("VireoAIDacrateChanged"));
      entries.len_changed = reinterpret_cast<VireoAILenChangedFn>(get_proc("VireoAILenChanged"));
      host_table_claim(m_type, *this, true);

      VanticSpecFuncs::Audio& a = funcs.audio;
      a.RomOpen = &forward_event<PluginType::Audio, VireoSpec::event_rom_open>;
      a.RomClosed = &forward_event<PluginType::Audio, VireoSpec::event_rom_closed>;
      a.CloseDLL = &forward_event<PluginType::Audio, VireoSpec::event_close>;
      // A lambda without captures converts to the plain function pointer the slot needs. It takes
      // the same steps as the named forwarders and hands the system type over as a 32-bit integer.
      a.AiDacrateChanged = [](CoreSystemType system) {
        VireoCall call(PluginType::Audio);
        if (auto f = vireo_entries(PluginType::Audio).dacrate_changed.load(std::memory_order_acquire))
          f(static_cast<int32_t>(system));
      };
      a.AiLenChanged = &forward_ai_len_changed;
      // The extended interface offers no length query here, so the slot answers 0.
      a.AiReadLength = &returns_zero<uint32_t>;
      a.ProcessAList = &empty<>;
      a.AiUpdate = nullptr;
      break;
    }
    case PluginType::Input: {
      log_view(FrontendLogLevel::Trace, "Initiating input plugin (Vireo)...");
      // Sent straight to the plugin after its attach and before the entries are stored. The
      // payload is the host's own controller data, not a copy.
      process_event_on_gui_thread(process_event,
                                  make_event(VireoSpec::event_controllers, host_controllers()));
      entries.process_event = process_event;
      entries.get_windows = get_windows;
      entries.get_keys = reinterpret_cast<VireoGetKeysFn>(get_proc("VireoGetKeys"));
      entries.set_keys = reinterpret_cast<VireoSetKeysFn>(get_proc("VireoSetKeys"));
      entries.read_controller = reinterpret_cast<VireoReadControllerFn>(get_proc("VireoReadController"));
      host_table_claim(m_type, *this, true);

      VanticSpecFuncs::Input& i = funcs.input;
      i.CloseDLL = &forward_event<PluginType::Input, VireoSpec::event_close>;
      i.RomClosed = &forward_event<PluginType::Input, VireoSpec::event_rom_closed>;
      i.RomOpen = &forward_event<PluginType::Input, VireoSpec::event_rom_open>;
      i.ControllerCommand = &empty<int32_t, uint8_t*>;
      i.WM_KeyDown = i.WM_KeyUp = &empty<uint32_t, int32_t>;
      host_entry_store(i.GetKeys, VanticGetKeysFn{&forward_get_keys});
      host_entry_store(i.SetKeys, VanticSetKeysFn{&forward_set_keys});
      i.ReadController = &forward_read_controller;
      break;
    }
    case PluginType::Rsp: {
      log_view(FrontendLogLevel::Trace, "Initiating RSP plugin (Vireo)...");
      // Only close, ROM-closed and the cycle call are forwarded for this type; no ROM-open
      // forwarder is set, so an RSP plugin can't count on that event from here.
      entries.process_event = process_event;
      entries.get_windows = get_windows;
      entries.do_rsp_cycles = reinterpret_cast<VireoDoRSPCyclesFn>(get_proc("VireoDoRSPCycles"));
      host_table_claim(m_type, *this, true);

      VanticSpecFuncs::Rsp& r = funcs.rsp;
      r.CloseDLL = &forward_event<PluginType::Rsp, VireoSpec::event_close>;
      r.RomClosed = &forward_event<PluginType::Rsp, VireoSpec::event_rom_closed>;
      r.DoRspCycles = &forward_do_rsp_cycles;
      break;
    }
    default:
      plugins_assert(false, "Unsupported plugin type");
  }
  m_initiated = true;
}

// Initiates the plugin against the live host table, then shows its dialog, because the dialog code
// may need the host record. The refusals come first, so a refused call leaves the table and the
// plugin untouched.
void VireoPlugin::config(uint64_t parent) {
  // Initiating re-targets the type's forwarders to this object's code, and the object may be
  // destroyed (its library unloaded) after the dialog: never do that to a game that runs with
  // another plugin of this type.
  if (plugins_rom_launched() && !host_table_runs(m_type, *this)) {
    plugins_frontend().show_dialog(
        fmt::format("'{}' can't be configured while a game runs with another {} plugin.", m_name,
                    plugin_type_name(m_type)),
        "Plugin", CoreMessageTone::Warning, parent);
    return;
  }
  // The game's own plugin is re-initiated and shown its dialog only once the emulation thread has
  // stopped in its pause, and is held there until both are done: its tasks read what both change.
  std::optional<PluginPauseHold> hold;
  // The hold belongs to the whole function, so the pause outlasts the dialog and ends only on
  // return. Moving it into a narrower scope would let the emulation run on while the dialog still
  // changes settings.
  if (plugins_rom_launched() && !plugins_hold_pause(hold)) {
    refuse_while_running(m_name, parent);
    return;
  }
  // Read before initiate(), which sets the flag; afterwards there would be no telling whether the
  // attach below was this call's own.
  const bool was_initiated = m_initiated;
  initiate(host_table());
  m_initiated = true;

  if (auto show_config = reinterpret_cast<VireoShowConfigFn>(get_proc("VireoShowConfig"))) {
    log_view(FrontendLogLevel::Trace, fmt::format("Calling VireoShowConfig for {}...", m_name));
    VireoConfigParams params{};
    params.parent = parent;
    // Called on the current thread, and the hold is kept until it returns.
    show_config(params);
    log_view(FrontendLogLevel::Trace, fmt::format("VireoShowConfig returned for {}.", m_name));
  } else {
    plugins_frontend().show_dialog(fmt::format("'{}' has no configuration.", m_name), "Plugin",
                                   CoreMessageTone::Error, parent);
  }

  // Pairs the attach made only for this dialog with a close. In the built-in video plugin the
  // attachment count then goes from 0 to 1 and back to 0. A plugin that was already initiated
  // stays attached.
  if (!was_initiated)
    process_event_on_gui_thread(reinterpret_cast<VireoProcessEventFn>(get_proc("VireoProcessEvent")),
                                make_event(VireoSpec::event_close));
}

bool VireoPlugin::has_config() const {
  // Only looks the export up; nothing is initiated and no event is sent, so it may be asked while
  // a game runs.
  return get_proc("VireoShowConfig") != nullptr;
}

void VireoPlugin::about(uint64_t parent) {
  // The description is a fixed-size field the plugin fills and may lack a NUL. The bounded length
  // stops at the first NUL or at the end of the field, whichever comes first.
  const std::string description(m_metadata.description,
                                strnlen(m_metadata.description, sizeof m_metadata.description));
  plugins_frontend().message_box(parent, description, "About", CoreMessageTone::Info);
}
