// The classic interface: export lookups with substitutes, the four initiation records, and the
// configuration, test and about paths.
#include <fmt/format.h>

#include "config/config.h"
#include "core/core_api.h"
#include "platform/dynamic_library.h"
#include "plugins/frontend_services.h"
#include "plugins/host_memory.h"
#include "plugins/host_table.h"
#include "plugins/plugin.h"

namespace {

using namespace plugin_stub;

// Stands in for MI_INTR and AI_STATUS in the audio record, so an audio plugin can neither raise
// interrupts nor change the AI status.
uint32_t g_audio_scratch = 0;

void log_view(FrontendLogLevel level, std::string_view text) {
  plugins_log(FrontendLogger::View, level, text);
}

// The export, or the substitute with a log line naming the export.
template <class F>
F lookup(void* module, const char* name, F substitute) {
  // The cast is unchecked: F is deduced from the substitute, so the substitute's type also fixes
  // the signature the export is called with. A substitute of the wrong type compiles, and then
  // calls the plugin with the wrong arguments.
  if (void* address = platform::library_symbol(module, name)) return reinterpret_cast<F>(address);
  log_view(FrontendLogLevel::Info, fmt::format("Substituting dummy function for {}", name));
  return substitute;
}

// Core parameters or a configuration that are still null count as no status bar, so gfx_record()
// can ask before either is set.
bool statusbar_enabled() {
  const CoreParams* params = plugins_frontend().core_params;
  return params && params->config && params->config->is_statusbar_enabled;
}

// Builds the record handed to InitiateGFX. It holds pointers into the host's memory and register
// blocks rather than copies, so the plugin sees later changes and its own writes land in the core.
VanticGfxInfo gfx_record() {
  const FrontendServices& fe = plugins_frontend();
  const HostMemory m = host_memory();
  VanticGfxInfo info{};
  info.main_window = fe.main_window();
  info.statusbar = statusbar_enabled() ? fe.statusbar() : 0;
  // Tells the plugin that memory is held as 32-bit words in host byte order, where the console's
  // byte at a lies at a ^ 3: byte 0 of a word is at host offset 3.
  info.byteswapped = 1;
  info.rom = reinterpret_cast<uint8_t*>(m.rom);
  info.rdram = reinterpret_cast<uint8_t*>(m.rdram);
  info.dmem = reinterpret_cast<uint8_t*>(m.dmem);
  info.imem = reinterpret_cast<uint8_t*>(m.imem);
  // The second argument is a word index, not a byte offset: word 4 of the MI block is the
  // interrupt register at byte 16, and word 4 of the DP block is the command status at byte 16.
  info.mi_intr = register_word(m.mi, 4);
  info.dpc_start = register_word(m.dpc, 0);
  info.dpc_end = register_word(m.dpc, 1);
  info.dpc_current = register_word(m.dpc, 2);
  info.dpc_status = register_word(m.dpc, 4);
  info.dpc_clock = register_word(m.dpc, 8);
  info.dpc_bufbusy = register_word(m.dpc, 9);
  info.dpc_pipebusy = register_word(m.dpc, 10);
  info.dpc_tmem = register_word(m.dpc, 11);
  for (size_t i = 0; i < 14; ++i) info.vi[i] = register_word(m.vi, i);
  // Plugins call this pointer without testing it, so it gets a stub rather than null.
  info.check_interrupts = &empty<>;
  return info;
}

// Unlike the graphics record, this one withholds two registers: mi_intr and ai_status point at the
// scratch word while the remaining AI fields point at the real registers.
VanticAudioInfo audio_record() {
  const FrontendServices& fe = plugins_frontend();
  const HostMemory m = host_memory();
  VanticAudioInfo info{};
  info.main_window = fe.main_window();
  info.instance = fe.instance();
  info.byteswapped = 1;
  info.rom = reinterpret_cast<uint8_t*>(m.rom);
  info.rdram = reinterpret_cast<uint8_t*>(m.rdram);
  info.dmem = reinterpret_cast<uint8_t*>(m.dmem);
  info.imem = reinterpret_cast<uint8_t*>(m.imem);
  info.mi_intr = &g_audio_scratch;
  info.ai_dram_addr = register_word(m.ai, 0);
  info.ai_len = register_word(m.ai, 1);
  info.ai_control = register_word(m.ai, 2);
  // The same word as mi_intr above, so a value the plugin writes through one pointer is read back
  // through the other. The word is never reset between initiations.
  info.ai_status = &g_audio_scratch;
  info.ai_dacrate = register_word(m.ai, 4);
  info.ai_bitrate = register_word(m.ai, 5);
  info.check_interrupts = &empty<>;
  return info;
}

// The display-list, audio-list, RDP-list and frame-buffer entries are copied out of funcs when the
// record is built. Video and audio therefore have to be initiated before the RSP plugin, and
// replacing either later does not reach a record already handed over.
VanticRspInfo rsp_record(const VanticSpecFuncs& funcs) {
  const HostMemory m = host_memory();
  VanticRspInfo info{};
  info.instance = 0;
  info.byteswapped = 1;
  info.rdram = reinterpret_cast<uint8_t*>(m.rdram);
  info.dmem = reinterpret_cast<uint8_t*>(m.dmem);
  info.imem = reinterpret_cast<uint8_t*>(m.imem);
  info.mi_intr = register_word(m.mi, 4);
  info.sp_mem_addr = register_word(m.sp, 0);
  info.sp_dram_addr = register_word(m.sp, 1);
  info.sp_rd_len = register_word(m.sp, 2);
  info.sp_wr_len = register_word(m.sp, 3);
  // SP status is word 5, at byte 20 of the block. Further down, the program counter comes from a
  // register block of its own, sp_pc, and not from the SP block.
  info.sp_status = register_word(m.sp, 5);
  info.sp_dma_full = register_word(m.sp, 10);
  info.sp_dma_busy = register_word(m.sp, 11);
  info.sp_pc = register_word(m.sp_pc, 0);
  info.sp_semaphore = register_word(m.sp, 12);
  info.dpc_start = register_word(m.dpc, 0);
  info.dpc_end = register_word(m.dpc, 1);
  info.dpc_current = register_word(m.dpc, 2);
  info.dpc_status = register_word(m.dpc, 4);
  info.dpc_clock = register_word(m.dpc, 8);
  info.dpc_bufbusy = register_word(m.dpc, 9);
  info.dpc_pipebusy = register_word(m.dpc, 10);
  info.dpc_tmem = register_word(m.dpc, 11);
  info.check_interrupts = &empty<>;
  // The plugins initiated before this one are installed now.
  info.process_dlist = funcs.video.ProcessDList;
  info.process_alist = funcs.audio.ProcessAList;
  info.process_rdp_list = funcs.video.ProcessRDPList;
  info.show_cfb = funcs.video.ShowCFB;
  return info;
}

// The pak number is written by the plugin and may be anything. Values outside pak_memory to
// pak_raw, both ends included, become pak_none, so the core does not meet an unknown kind.
int32_t normalised_pak(int32_t pak) {
  return pak >= pak_memory && pak <= pak_raw ? pak : pak_none;
}

}  // namespace

// Unlike lookup(), this neither logs nor substitutes: a missing export comes back as null and the
// caller has to test for it.
void* VanticPlugin::symbol(const char* name) const {
  return platform::library_symbol(m_module, name);
}

// Fills the one group of funcs that belongs to m_type, after claiming that group in the host table
// for this object. In each case the exports are stored first and the plugin's own initiation
// function runs last, so the group is complete by the time plugin code executes. The claim is what
// in_use_by_game() later relies on to recognise the plugin.
void VanticPlugin::initiate(VanticSpecFuncs& funcs) {
  host_table_claim(m_type, *this, false);
  void* m = m_module;
  switch (m_type) {
    case PluginType::Video: {
      log_view(FrontendLogLevel::Trace, "Initiating video plugin...");
      VanticSpecFuncs::Video& v = funcs.video;
      v.ChangeWindow = lookup(m, "ChangeWindow", &empty<>);
      v.CloseDLL = lookup(m, "CloseDLL", &empty<>);
      // Kept local because it is needed only once, below. The result of that call is not looked at
      // here, whereas initiate_for_config() shows a dialog when it is zero.
      auto initiate_gfx = lookup(m, "InitiateGFX", &returns_one<VanticGfxInfo>);
      v.ProcessDList = lookup(m, "ProcessDList", &empty<>);
      v.ProcessRDPList = lookup(m, "ProcessRDPList", &empty<>);
      v.RomClosed = lookup(m, "RomClosed", &empty<>);
      v.RomOpen = lookup(m, "RomOpen", &empty<>);
      v.ShowCFB = lookup(m, "ShowCFB", &empty<>);
      v.UpdateScreen = lookup(m, "UpdateScreen", &empty<>);
      v.ViStatusChanged = lookup(m, "ViStatusChanged", &empty<>);
      v.ViWidthChanged = lookup(m, "ViWidthChanged", &empty<>);
      v.MoveScreen = lookup(m, "MoveScreen", &empty<int32_t, int32_t>);
      v.CaptureScreen = lookup(m, "CaptureScreen", &empty<const char*>);
      // The newer name stands in for the old one; the log line names the old one.
      v.ReadScreen = lookup(m, "ReadScreen", symbol("ReadScreen2"));
      // Null instead of a stub keeps a missing export detectable: the check after initiation
      // relies on this for qve_read_video2. Callers must test both entries before use. The log
      // still speaks of a dummy function for them.
      v.qve_get_video_size = lookup(m, "qve_get_video_size", VanticVideoSizeFn{nullptr});
      v.qve_read_video2 = lookup(m, "qve_read_video2", VanticReadVideo2Fn{nullptr});
      v.FBRead = lookup(m, "FBRead", &empty<uint32_t>);
      v.FBWrite = lookup(m, "FBWrite", &empty<uint32_t, uint32_t>);
      v.FBGetFrameBufferInfo = lookup(m, "FBGetFrameBufferInfo", &empty<CoreFBInfo*>);
      v.free_function = plugin_free_function(m);
      initiate_gfx(gfx_record());
      // Catches a plugin that offers only the older qve_read_video. One with neither export passes
      // silently. The dialog only informs: the plugin stays initiated and its entries stay in
      // place.
      if (!v.qve_read_video2 && symbol("qve_read_video"))
        plugins_frontend().show_dialog(
            fmt::format(
                "The plugin {} is incompatible with this version of Quillon and may not work properly.",
                m_name),
            "Plugin Incompatibility", CoreMessageTone::Error, 0);
      break;
    }
    case PluginType::Audio: {
      log_view(FrontendLogLevel::Trace, "Initiating audio plugin...");
      VanticSpecFuncs::Audio& a = funcs.audio;
      a.CloseDLL = lookup(m, "CloseDLL", &empty<>);
      auto dacrate = lookup(m, "AiDacrateChanged", &empty<int32_t>);
      a.AiLenChanged = lookup(m, "AiLenChanged", &empty<>);
      a.AiReadLength = lookup(m, "AiReadLength", &returns_zero<uint32_t>);
      auto initiate_audio = lookup(m, "InitiateAudio", &returns_one<VanticAudioInfo>);
      a.RomClosed = lookup(m, "RomClosed", &empty<>);
      a.RomOpen = lookup(m, "RomOpen", &empty<>);
      a.ProcessAList = lookup(m, "ProcessAList", &empty<>);
      a.AiUpdate = lookup(m, "AiUpdate", VanticAiUpdateFn{nullptr});
      // The plugin expects a number for the video system: PAL gives 1 and any other system gives
      // 0. The lambda keeps the raw export address, so it may be called only while the library
      // stays loaded.
      a.AiDacrateChanged = [dacrate](CoreSystemType system) {
        dacrate(system == CoreSystemType::PAL ? 1 : 0);
      };
      initiate_audio(audio_record());
      break;
    }
    case PluginType::Input: {
      log_view(FrontendLogLevel::Trace, "Initiating input plugin...");
      VanticSpecFuncs::Input& i = funcs.input;
      i.CloseDLL = lookup(m, "CloseDLL", &empty<>);
      i.ControllerCommand = lookup(m, "ControllerCommand", &empty<int32_t, uint8_t*>);
      host_entry_store(i.GetKeys, VanticGetKeysFn{lookup(m, "GetKeys", &empty<int32_t, CoreButtons*>)});
      host_entry_store(i.SetKeys, VanticSetKeysFn{lookup(m, "SetKeys", &empty<int32_t, CoreButtons>)});
      // Looked up as an untyped pointer because the signature depends on the plugin's
      // specification version, which is tested below. Null means there is nothing to initiate.
      void* initiate_controllers = lookup(m, "InitiateControllers", static_cast<void*>(nullptr));
      i.ReadController = lookup(m, "ReadController", &empty<int32_t, uint8_t*>);
      i.RomClosed = lookup(m, "RomClosed", &empty<>);
      i.RomOpen = lookup(m, "RomOpen", &empty<>);
      i.WM_KeyDown = lookup(m, "WM_KeyDown", &empty<uint32_t, int32_t>);
      i.WM_KeyUp = lookup(m, "WM_KeyUp", &empty<uint32_t, int32_t>);

      // Zeroed first, so a plugin that has no InitiateControllers, or leaves a record untouched,
      // reports that controller as absent.
      VanticControl controls[4]{};
      if (initiate_controllers) {
        // The two generations take different arguments: a record passed by value, or a window
        // handle and the controller array. Calling through the wrong type would make the plugin
        // read its arguments wrongly.
        if (m_spec_version == vantic_spec_controller_record) {
          VanticControlInfo info{};
          info.main_window = plugins_frontend().main_window();
          info.instance = plugins_frontend().instance();
          info.byteswapped = 1;
          info.rom = reinterpret_cast<uint8_t*>(host_memory().rom);
          info.controllers = controls;
          reinterpret_cast<VanticInitiateControllersFn>(initiate_controllers)(info);
        } else {
          reinterpret_cast<VanticInitiateControllersOldFn>(initiate_controllers)(
              plugins_frontend().main_window(), controls);
        }
      }
      // The plugin wrote to a local array that ends with this case, so the results are copied to
      // the core's own records now. Any nonzero present or raw_data becomes 1, and the four
      // entries are overwritten even when nothing was initiated.
      CoreControllerInfo* core = host_controllers();
      for (int c = 0; c < 4; ++c)
        core[c] = {controls[c].present ? 1 : 0, controls[c].raw_data ? 1 : 0,
                   normalised_pak(controls[c].pak)};
      break;
    }
    case PluginType::Rsp: {
      log_view(FrontendLogLevel::Trace, "Initiating RSP plugin...");
      VanticSpecFuncs::Rsp& r = funcs.rsp;
      r.CloseDLL = lookup(m, "CloseDLL", &empty<>);
      // With the export missing, the substitute hands the cycle count back, as the built-in RSP
      // plugin does with its own.
      r.DoRspCycles = lookup(m, "DoRspCycles", &returns_argument);
      auto initiate_rsp = lookup(m, "InitiateRSP", &empty<VanticRspInfo, uint32_t*>);
      r.RomClosed = lookup(m, "RomClosed", &empty<>);
      // Passed by address because the interface lets the plugin write to it; whatever it holds
      // after the call is dropped.
      uint32_t cycle_count = 4;
      initiate_rsp(rsp_record(funcs), &cycle_count);
      break;
    }
  }
}

namespace {

// Whether a running game has this plugin's code in use (it, or another object on its library,
// filled the type's group): initiated already, and not to be closed after a dialog. Any other
// library, a game running or not, was never initiated and is initiated for its dialog.
bool in_use_by_game(PluginType type, const Plugin& plugin) {
  return plugins_rom_launched() && host_table_runs(type, plugin);
}

}  // namespace

// Prepares a plugin for its dialog without touching the function table. The records stay mostly
// zero, so the plugin gets no memory or register pointers. Missing exports are skipped without a
// log line. SDL is set up before the in-use test, so that happens for the game's own plugin too.
// Pair it with close_after_config().
void VanticPlugin::initiate_for_config() {
  plugins_frontend().init_sdl();
  if (in_use_by_game(m_type, *this)) return;
  const FrontendServices& fe = plugins_frontend();
  switch (m_type) {
    case PluginType::Video: {
      VanticGfxInfo info{};
      info.main_window = info.statusbar = fe.statusbar();
      // A zero result means the plugin refused. The user is told, but the caller still goes on to
      // open the dialog.
      if (auto initiate_gfx = reinterpret_cast<VanticInitiateGfxFn>(symbol("InitiateGFX")))
        if (!initiate_gfx(info))
          fe.show_dialog("Couldn't initialize video plugin.", "Core", CoreMessageTone::Info, 0);
      break;
    }
    case PluginType::Audio: {
      VanticAudioInfo info{};
      if (auto initiate_audio = reinterpret_cast<VanticInitiateAudioFn>(symbol("InitiateAudio")))
        if (!initiate_audio(info))
          fe.show_dialog("Couldn't initialize audio plugin.", "Core", CoreMessageTone::Info, 0);
      break;
    }
    case PluginType::Input: {
      void* initiate_controllers = symbol("InitiateControllers");
      if (!initiate_controllers) break;
      // Plugins write their controller records while being initiated: they get zeroed scratch
      // records, never a null pointer.
      VanticControl controls[4]{};
      // The same choice of signature as in initiate(), but the records are discarded afterwards:
      // the core's controller records keep what they held before the dialog.
      if (m_spec_version == vantic_spec_controller_record) {
        VanticControlInfo info{};
        info.controllers = controls;
        reinterpret_cast<VanticInitiateControllersFn>(initiate_controllers)(info);
      } else {
        reinterpret_cast<VanticInitiateControllersOldFn>(initiate_controllers)(fe.main_window(), controls);
      }
      break;
    }
    case PluginType::Rsp: {
      VanticRspInfo info{};
      uint32_t cycle_count = 0;
      if (auto initiate_rsp = reinterpret_cast<VanticInitiateRspFn>(symbol("InitiateRSP")))
        initiate_rsp(info, &cycle_count);
      break;
    }
    default:
      plugins_assert(false, "Unknown plugin type");
  }
}

// Repeats the test made by initiate_for_config(), and both must get the same answer: otherwise a
// plugin the game is using would be closed, or one initiated for its dialog would be left open.
void VanticPlugin::close_after_config() {
  if (in_use_by_game(m_type, *this)) return;
  if (auto close = reinterpret_cast<VanticVoidFn>(symbol("CloseDLL"))) close();
}

void VanticPlugin::config(uint64_t parent) {
  // The game's own plugin gets its dialog only once the emulation thread has stopped in its pause,
  // and keeps it stopped there until the dialog has closed.
  std::optional<PluginPauseHold> hold;
  // The pause is requested only when the game uses this plugin; for any other, hold stays empty
  // and the game is left alone. If the pause cannot be had, the user is told and nothing has been
  // initiated yet.
  if (in_use_by_game(m_type, *this) && !plugins_hold_pause(hold)) {
    refuse_while_running(m_name, parent);
    return;
  }
  initiate_for_config();
  // A plugin without DllConfig is still initiated and closed around the message.
  if (auto dll_config = reinterpret_cast<VanticWindowFn>(symbol("DllConfig")))
    dll_config(parent);
  else
    plugins_frontend().show_dialog(fmt::format("'{}' has no configuration.", m_name), "Plugin",
                                   CoreMessageTone::Error, parent);
  // Runs before hold is destroyed at the end of the method, so the emulation thread is still
  // stopped while this executes.
  close_after_config();
}

// Only looks for the export and runs no plugin code, so it can be asked without initiating the
// plugin.
bool VanticPlugin::has_config() const {
  return symbol("DllConfig") != nullptr;
}

// Follows the same order as config(): hold, initiate, dialog, close. A plugin without DllTest
// shows nothing.
void VanticPlugin::test(uint64_t parent) {
  std::optional<PluginPauseHold> hold;
  if (in_use_by_game(m_type, *this) && !plugins_hold_pause(hold)) {
    refuse_while_running(m_name, parent);
    return;
  }
  initiate_for_config();
  if (auto dll_test = reinterpret_cast<VanticWindowFn>(symbol("DllTest"))) dll_test(parent);
  close_after_config();
}

// Takes no pause hold, unlike config() and test(), so a running game is not stopped for this
// dialog. For the game's own plugin the calls around it skip initiating and closing.
void VanticPlugin::about(uint64_t parent) {
  initiate_for_config();
  if (auto dll_about = reinterpret_cast<VanticWindowFn>(symbol("DllAbout"))) dll_about(parent);
  close_after_config();
}
