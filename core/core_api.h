#pragma once
// The core boundary: the front-end fills one CoreParams record (configuration, controllers, event
// callbacks, services, plugin functions) and hands it to core_create, which keeps it for the life of
// the process and returns the one CoreCtx (memory pointers and operations). The core reaches the
// front-end only through CoreParams and CoreCallbacks; the front-end reaches the core only through
// CoreCtx.
//
// Every member is a callable object. All of them start as a function that does nothing and returns
// the type's zero value, except the three optional frame-buffer functions (fb_read, fb_write,
// fb_get_framebuffer_info), whose presence the core tests before use. core_create and the start of
// every run give any other member found empty a do-nothing function again, so the core never calls
// an empty std::function.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stack>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/core_types.h"

struct Config;

// The 31 events the core raises. Raised on the thread that detects the event (the emulation thread
// unless noted in the core's docs); the raising thread waits for the handler.
struct CoreCallbacks {
  std::function<void(bool origin_changed)> vi = [](bool) {};
  std::function<void(CoreButtons* sample, int32_t channel)> input = [](CoreButtons*, int32_t) {};
  std::function<void()> frame = [] {};
  std::function<void()> interval = [] {};
  std::function<void()> ai_len_changed = [] {};
  std::function<void()> play_movie = [] {};
  std::function<void()> stop_movie = [] {};
  std::function<void()> loop_movie = [] {};
  std::function<void()> save_state = [] {};
  std::function<void()> load_state = [] {};
  std::function<void()> reset = [] {};
  std::function<void()> seek_completed = [] {};
  std::function<void(bool executing)> core_executing_changed = [](bool) {};
  std::function<void(bool paused)> emu_paused_changed = [](bool) {};
  std::function<void(bool launched)> emu_launched_changed = [](bool) {};
  std::function<void(bool starting)> emu_starting_changed = [](bool) {};
  std::function<void()> emu_starting = [] {};
  std::function<void()> emu_stopped = [] {};
  std::function<void()> emu_stopping = [] {};
  std::function<void()> reset_completed = [] {};
  std::function<void(int32_t)> speed_modifier_changed = [](int32_t) {};
  std::function<void(bool)> warp_modify_status_changed = [](bool) {};
  std::function<void(int32_t)> current_sample_changed = [](int32_t) {};
  std::function<void(CoreVCRTask)> task_changed = [](CoreVCRTask) {};
  std::function<void(uint64_t)> rerecords_changed = [](uint64_t) {};
  std::function<void()> unfreeze_completed = [] {};
  std::function<void(uint64_t)> seek_savestate_changed = [](uint64_t) {};
  std::function<void(bool)> readonly_changed = [](bool) {};
  std::function<void(CoreSystemType)> dacrate_changed = [](CoreSystemType) {};
  std::function<void()> lag_limit_exceeded = [] {};
  std::function<void()> seek_status_changed = [] {};
};

// Length of each buffer get_plugin_names fills, NUL included.
inline constexpr size_t core_plugin_name_size = 64;

// Copies a plugin name into one of get_plugin_names' buffers: at most 63 bytes, always
// NUL-terminated. Implementations of get_plugin_names must write through this (or the same bound).
void core_copy_plugin_name(char* dest, std::string_view name);

// What the front-end gives the core. The record and the Config must outlive the core.
struct CoreParams {
  Config* config = nullptr;
  CoreControllerInfo controllers[4]{};
  CoreCallbacks callbacks;

  // Services (the core calls them on the emulation thread and, for ROM start/close/reset, on the
  // caller's thread; logging from any thread).
  std::function<void(std::string_view)> log_trace = [](std::string_view) {};
  std::function<void(std::string_view)> log_info = [](std::string_view) {};
  std::function<void(std::string_view)> log_warn = [](std::string_view) {};
  std::function<void(std::string_view)> log_error = [](std::string_view) {};
  // Loads (or reuses) the four selected plugins; false fails the ROM start with vr_plugin_error.
  std::function<bool()> load_plugins = [] { return false; };
  std::function<void()> initiate_plugins = [] {};
  // Copies the task and runs it later on another thread, never synchronously.
  std::function<void(const std::function<void()>&)> submit_task = [](const std::function<void()>&) {};
  std::function<std::filesystem::path()> get_saves_directory = [] { return std::filesystem::path(); };
  std::function<std::filesystem::path()> get_backups_directory = [] { return std::filesystem::path(); };
  std::function<std::filesystem::path()> get_summercart_directory = [] { return std::filesystem::path(); };
  std::function<std::filesystem::path()> get_summercart_path = [] { return std::filesystem::path(); };
  // Returns the index of the chosen entry of `choices`.
  std::function<size_t(std::string_view dialog_id, const std::vector<std::string>& choices, const char* text,
                       const char* title, CoreMessageTone tone)>
      show_multiple_choice_dialog = [](std::string_view, const std::vector<std::string>&, const char*,
                                       const char*, CoreMessageTone) -> size_t { return 0; };
  std::function<bool(std::string_view dialog_id, const char* text, const char* title, bool warning)>
      show_ask_dialog = [](std::string_view, const char*, const char*, bool) { return false; };
  std::function<void(const char* text, const char* title, CoreMessageTone tone)> show_dialog =
      [](const char*, const char*, CoreMessageTone) {};
  std::function<void(const char* text)> show_statusbar = [](const char*) {};
  std::function<void(const char* text, const char* title, CoreMessageTone tone)> show_notification =
      [](const char*, const char*, CoreMessageTone) {};
  std::function<void()> update_screen = [] {};
  // Copies the shown frame into destination only when it is width x height (BGRA); false otherwise.
  // The size is passed in because the frame may change size between the caller's query and the copy.
  std::function<bool(void* destination, int32_t width, int32_t height)> copy_video =
      [](void*, int32_t, int32_t) { return false; };
  // Path of the first ROM whose header (native byte order) satisfies the matcher; empty when none.
  std::function<std::filesystem::path(const std::function<bool(const CoreROMHeader&)>& matcher)>
      find_available_rom = [](const std::function<bool(const CoreROMHeader&)>&) { return std::filesystem::path(); };
  std::function<bool()> qve_available = [] { return false; };
  std::function<void(void* source)> load_screen = [](void*) {};
  // Four buffers of core_plugin_name_size bytes: video, audio, input, RSP.
  std::function<void(char* video, char* audio, char* input, char* rsp)> get_plugin_names =
      [](char*, char*, char*, char*) {};
  std::function<void(const CoreSTCallbackInfo& info, const std::vector<uint8_t>& data)> st_pre_callback =
      [](const CoreSTCallbackInfo&, const std::vector<uint8_t>&) {};

  // Plugin functions, copied in by the plugin host at emu_starting of every run.
  std::function<void()> process_dlist = [] {};
  std::function<void()> process_rdp_list = [] {};
  std::function<void()> show_cfb = [] {};
  std::function<void()> vi_status_changed = [] {};
  std::function<void()> vi_width_changed = [] {};
  std::function<void(int32_t* width, int32_t* height)> get_video_size = [](int32_t*, int32_t*) {};
  // Optional trio: used only when all three are set.
  std::function<void(uint32_t address)> fb_read;
  std::function<void(uint32_t address, uint32_t size)> fb_write;
  std::function<void(CoreFBInfo* info)> fb_get_framebuffer_info;
  std::function<void(CoreSystemType system)> ai_dacrate_changed = [](CoreSystemType) {};
  std::function<void()> ai_len_changed = [] {};
  std::function<uint32_t()> ai_read_length = [] { return uint32_t{0}; };
  std::function<void()> process_alist = [] {};
  std::function<void(int32_t channel, uint8_t* command)> controller_command = [](int32_t, uint8_t*) {};
  std::function<void(int32_t channel, CoreButtons* sample)> get_keys = [](int32_t, CoreButtons*) {};
  std::function<void(int32_t channel, CoreButtons sample)> set_keys = [](int32_t, CoreButtons) {};
  std::function<void(int32_t channel, uint8_t* command)> read_controller = [](int32_t, uint8_t*) {};
  std::function<uint32_t(uint32_t cycles)> do_rsp_cycles = [](uint32_t) { return uint32_t{0}; };
};

// Gives every empty member of the record a do-nothing function (the optional frame-buffer trio
// excepted). core_create does this, and the emulation thread again after emu_starting, when the
// plugin host has copied the plugins' functions in.
void core_fill_empty_members(CoreParams& params);

// The one record of memory pointers and operations the core offers. Its address never changes.
// Operations may be called from any thread; vr_start_rom, vr_close_rom and vr_reset_rom wait for the
// emulation thread and must not be called on it (use submit_task there).
struct CoreCtx {
  // Emulated memory, 32-bit words in host order (PIF RAM in console byte order). Never moves, except
  // `rom`, which each ROM load replaces; read it only while the emulation is paused or stopped.
  uint32_t* rom = nullptr;
  uint32_t* rdram = nullptr;
  uint32_t* rdram_register = nullptr;
  uint32_t* pi_register = nullptr;
  uint32_t* MI_register = nullptr;
  uint32_t* sp_register = nullptr;
  uint32_t* si_register = nullptr;
  uint32_t* vi_register = nullptr;
  uint32_t* rsp_register = nullptr;
  uint32_t* ri_register = nullptr;
  uint32_t* ai_register = nullptr;
  uint32_t* dpc_register = nullptr;
  uint32_t* dps_register = nullptr;
  uint32_t* SP_DMEM = nullptr;
  uint32_t* SP_IMEM = nullptr;
  uint8_t* PIF_RAM = nullptr;
  uint64_t* rcp_lag_counter = nullptr;

  std::function<void(uint8_t* header)> vr_byteswap_header;
  std::function<std::filesystem::path()> vr_get_rom_path;
  std::function<uint64_t()> vr_get_lag_count;
  std::function<bool()> vr_get_core_executing;
  std::function<bool()> vr_get_launched;
  std::function<bool()> vr_get_frame_advance;
  std::function<bool()> vr_get_paused;
  // True while the emulation thread waits in its pause at a controller poll: vr_pause_emu has taken
  // effect and no plugin of the run is being called from it.
  std::function<bool()> vr_get_pause_reached;
  std::function<void()> vr_pause_emu;
  std::function<void()> vr_resume_emu;
  std::function<void()> vr_wait_increment;
  std::function<void()> vr_wait_decrement;
  std::function<CoreResult(std::filesystem::path path)> vr_start_rom;
  std::function<CoreResult(bool stop_vcr)> vr_close_rom;
  std::function<CoreResult(bool reset_save_data, bool stop_vcr)> vr_reset_rom;
  std::function<void(uint64_t count)> vr_frame_advance;
  std::function<CoreSpeedMode()> vr_get_speed_mode;
  std::function<CoreSpeedMode()> vr_get_effective_speed_mode;
  std::function<void(CoreSpeedMode)> vr_set_speed_mode;
  std::function<bool()> vr_get_frame_skipped;
  std::function<bool()> vr_get_gs_button;
  std::function<void(bool)> vr_set_gs_button;
  std::function<uint32_t(uint16_t country_code)> vr_get_vis_per_second;
  std::function<CoreROMHeader*()> vr_get_rom_header;
  std::function<std::string(uint16_t country_code)> vr_country_code_to_country_name;
  std::function<void()> timer_init;
  std::function<void()> vr_update_speed_mode;
  std::function<void()> vr_invalidate_visuals;
  std::function<void(uint32_t)> core_vr_recompile;
  std::function<void(float& fps, float& vis)> timer_get_timings;

  std::function<CoreResult(std::filesystem::path, CoreVCRMovieHeader*)> vcr_parse_header;
  std::function<CoreResult(std::filesystem::path, std::vector<CoreButtons>&)> vcr_read_inputs;
  std::function<CoreResult(std::filesystem::path)> vcr_start_playback;
  std::function<CoreResult(std::filesystem::path, uint16_t start_type, std::string author, std::string description)>
      vcr_start_record;
  std::function<CoreResult()> vcr_resume_recording;
  std::function<CoreResult(const std::filesystem::path&, std::optional<std::string> author,
                           std::optional<std::string> description)>
      vcr_replace_author_info;
  std::function<CoreVCRSeekInfo()> vcr_get_seek_info;
  std::function<CoreResult(std::string seek, bool pause_at_end)> vcr_begin_seek;
  std::function<void()> stop_seek;
  std::function<bool()> vcr_is_seeking;
  std::function<CoreResult()> vcr_write_backup;
  std::function<CoreResult()> vcr_stop_all;
  std::function<std::filesystem::path()> vcr_get_path;
  std::function<CoreVCRTask()> vcr_get_task;
  std::function<uint32_t()> vcr_get_length_samples;
  std::function<uint32_t()> vcr_get_length_vis;
  std::function<int32_t()> vcr_get_current_vi;
  std::function<std::vector<CoreButtons>()> vcr_get_inputs;
  // The samples from `from` on when `revision` is the buffer's and `from` is not past its end; else
  // the whole buffer (first 0). No buffer has revision 0.
  std::function<CoreVCRInputsTail(uint64_t revision, size_t from)> vcr_get_inputs_since;
  std::function<CoreResult(const std::vector<CoreButtons>&)> vcr_begin_warp_modify;
  std::function<bool()> vcr_get_warp_modify_status;
  std::function<uint64_t()> vcr_get_warp_modify_first_difference_frame;
  std::function<void(std::unordered_map<uint64_t, bool>&)> vcr_get_seek_savestate_frames;
  std::function<bool(uint64_t)> vcr_has_seek_savestate_at_frame;
  std::function<std::optional<uint64_t>(const std::string&)> vcr_parse_seek_string;
  std::function<CoreVCRGeneratedFileInfo(const std::filesystem::path&, uint16_t start_type)> vcr_get_generated_files;

  std::function<bool()> core_tracelog_active;
  std::function<void(std::filesystem::path, bool binary, bool unused)> core_tracelog_start;
  std::function<void()> core_tracelog_stop;

  std::function<void(int32_t interval)> parity_checker_start;
  std::function<void()> parity_checker_stop;
  std::function<bool()> parity_checker_is_running;

  std::function<bool(const std::filesystem::path&, CoreSTJob, const CoreSTCallback&, bool ignore_warnings)>
      st_do_file;
  std::function<bool(const std::vector<uint8_t>&, CoreSTJob, const CoreSTCallback&, bool ignore_warnings)>
      st_do_memory;
  std::function<void(std::vector<uint8_t>&)> st_get_undo_savestate;

  std::function<uint64_t(uint64_t address, const std::function<void(const CoreDbgCPUState&)>&)>
      core_dbg_add_breakpoint;
  std::function<void(const uint64_t& id)> core_dbg_remove_breakpoint;
  std::function<std::string(const CoreDbgCPUState&)> core_dbg_disassemble;

  std::function<bool(std::string_view code, CoreCheat&)> cht_compile;
  std::function<void(std::stack<std::vector<CoreCheat>>&)> cht_get_stack;
  std::function<void(std::vector<CoreCheat>&)> cht_get_list;
  std::function<void(const std::vector<CoreCheat>&)> cht_set_list;
};

// Binds the core to `params` (kept for the life of the process) and stores the address of the one
// CoreCtx in *ctx. Always res_ok; a second call repeats the same steps on the same records.
CoreResult core_create(CoreParams* params, CoreCtx** ctx);

// RDRAM for plugins, which find it through this exported symbol.
extern "C" uint32_t* CORE_RDRAM;
