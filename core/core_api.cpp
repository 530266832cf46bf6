// core_create and the defaults of the boundary records.
#include "core/core_api.h"

#include <cstring>

#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/r4300/blocks.h"
#include "core/r4300/hooks.h"
#include "core/r4300/tracelog.h"
#include "core/rom.h"
#include "core/run_control.h"
#include "core/vcr/services.h"
#include "core/vcr/vcr_log.h"

// Binds the front-end's record to the core and hands back the one context through which the core
// is driven. core_create stores the record, replaces empty callables with do-nothing ones,
// publishes the memory pointers, connects the movie and cheat code, and then fills the operation
// table. The order matters: log functions have to be callable before later steps use them, and the
// cheat code takes an RDRAM pointer that the publishing step sets. The record filling is a
// separate function because plugin functions copied in later can leave members empty again. Two
// small helpers copy plugin names and turn result codes into text.
CoreParams* g_core = nullptr;
// The operations in here are empty std::function objects until fill_operations has run, and
// calling one before that throws std::bad_function_call.
CoreCtx g_ctx;

#ifdef _WIN32
extern "C" {
// Exported under its unmangled name so a plugin can look it up at run time. The symbol is the
// pointer variable, so a lookup yields the address of the pointer and needs one more dereference
// to reach RDRAM. It stays null until core_publish_memory sets it.
__declspec(dllexport) uint32_t* CORE_RDRAM = nullptr;
}
#else
extern "C" {
uint32_t* CORE_RDRAM = nullptr;
}
#endif

namespace {

// Gives `f` a do-nothing function of its own signature when it is empty. The result is the zero value
// of the return type.
template <typename R, typename... A>
void fill(std::function<R(A...)>& f) {
  // A function that is already set is left untouched, which makes repeated filling harmless.
  if (!f) {
    f = [](A...) -> R {
      // The test is made at compile time, so a void signature gets an empty body. Otherwise R{}
      // gives, for instance, false for bool, 0 for size_t and an empty path for
      // std::filesystem::path.
      if constexpr (!std::is_void_v<R>) return R{};
    };
  }
}

}  // namespace

void core_copy_plugin_name(char* dest, std::string_view name) {
  if (!dest) return;
  // One byte is kept back for the terminator: a 70-byte name is cut to 63 bytes, a 3-byte name is
  // copied whole.
  const size_t n = std::min(name.size(), core_plugin_name_size - 1);
  std::memcpy(dest, name.data(), n);
  // Clears the whole rest of the buffer, 61 bytes after a 3-byte name and 1 after a cut one. All
  // 64 bytes are therefore written every time, and `dest` must have room for them however short
  // the name is.
  std::memset(dest + n, 0, core_plugin_name_size - n);
}

// The member initialisers already supply defaults, but assigning an empty std::function over one
// removes it, and this puts a callable back. The list is written by hand, so a new member of
// either record must be added here too, unless its absence carries meaning.
void core_fill_empty_members(CoreParams& p) {
  CoreCallbacks& c = p.callbacks;
  fill(c.vi), fill(c.input), fill(c.frame), fill(c.interval), fill(c.ai_len_changed);
  fill(c.play_movie), fill(c.stop_movie), fill(c.loop_movie), fill(c.save_state), fill(c.load_state);
  fill(c.reset), fill(c.seek_completed), fill(c.core_executing_changed), fill(c.emu_paused_changed);
  fill(c.emu_launched_changed), fill(c.emu_starting_changed), fill(c.emu_starting), fill(c.emu_stopped);
  fill(c.emu_stopping), fill(c.reset_completed), fill(c.speed_modifier_changed);
  fill(c.warp_modify_status_changed), fill(c.current_sample_changed), fill(c.task_changed);
  fill(c.rerecords_changed), fill(c.unfreeze_completed), fill(c.seek_savestate_changed);
  fill(c.readonly_changed), fill(c.dacrate_changed), fill(c.lag_limit_exceeded), fill(c.seek_status_changed);

  fill(p.log_trace), fill(p.log_info), fill(p.log_warn), fill(p.log_error);
  fill(p.load_plugins), fill(p.initiate_plugins), fill(p.submit_task), fill(p.get_saves_directory);
  fill(p.get_backups_directory), fill(p.get_summercart_directory), fill(p.get_summercart_path);
  fill(p.show_multiple_choice_dialog), fill(p.show_ask_dialog), fill(p.show_dialog), fill(p.show_statusbar);
  fill(p.show_notification), fill(p.update_screen), fill(p.copy_video), fill(p.find_available_rom);
  fill(p.qve_available), fill(p.load_screen), fill(p.get_plugin_names), fill(p.st_pre_callback);

  fill(p.process_dlist), fill(p.process_rdp_list), fill(p.show_cfb), fill(p.vi_status_changed);
  fill(p.vi_width_changed), fill(p.get_video_size), fill(p.ai_dacrate_changed), fill(p.ai_len_changed);
  fill(p.ai_read_length), fill(p.process_alist), fill(p.controller_command), fill(p.get_keys);
  fill(p.set_keys), fill(p.read_controller), fill(p.do_rsp_cycles);
  // fb_read, fb_write and fb_get_framebuffer_info stay as they are: their presence is what tells the
  // memory map that the video plugin reports frame buffers.
}

// The position in the table is the lookup key, so the names must stay in the numeric order of
// CoreResult: value 0 gives "res_ok", value 2 "vcr_invalid_format". A result inserted in the
// middle of the enum needs its name at the same place here.
const char* core_result_name(CoreResult r) {
  static const char* const names[] = {
      "res_ok", "res_cancelled", "vcr_invalid_format", "vcr_bad_file", "vcr_cheat_write_failed",
      "vcr_invalid_controllers", "vcr_invalid_savestate", "vcr_invalid_frame", "vcr_no_matching_rom",
      "vcr_idle", "vcr_not_from_this_movie", "vcr_invalid_version", "vcr_needs_playback_or_recording",
      "vcr_needs_playback", "vcr_invalid_start_type", "vcr_warp_modify_already_running",
      "vcr_warp_modify_needs_recording_task", "vcr_warp_modify_empty_input_buffer",
      "vcr_seek_savestate_load_failed", "vcr_seek_savestate_interval_zero", "vcr_seek_string_malformed",
      "vr_no_matching_rom", "vr_plugin_error", "vr_rom_invalid", "vr_not_running", "vr_file_open_failed",
      "st_core_not_launched", "st_not_found", "st_file_write_error", "st_decompression_error",
      "st_event_queue_too_long", "st_invalid_registers", "pl_load_library_failed", "pl_no_get_dll_info",
      "in_missing_component"};
  const auto i = static_cast<size_t>(r);
  // The table holds 35 names, so 34 is the last valid index. A negative value becomes a huge
  // size_t in the cast above and also ends up as "unknown".
  return i < std::size(names) ? names[i] : "unknown";
}

static void fill_operations(CoreCtx& x) {
  x.vr_byteswap_header = vr_byteswap_header;
  x.vr_get_rom_path = vr_get_rom_path;
  x.vr_get_lag_count = vr_get_lag_count;
  x.vr_get_core_executing = vr_get_core_executing;
  x.vr_get_launched = vr_get_launched;
  x.vr_get_frame_advance = vr_get_frame_advance;
  x.vr_get_paused = vr_get_paused;
  x.vr_get_pause_reached = vr_get_pause_reached;
  x.vr_pause_emu = vr_pause_emu;
  x.vr_resume_emu = vr_resume_emu;
  x.vr_wait_increment = vr_wait_increment;
  x.vr_wait_decrement = vr_wait_decrement;
  x.vr_start_rom = vr_start_rom;
  x.vr_close_rom = vr_close_rom;
  x.vr_reset_rom = vr_reset_rom;
  x.vr_frame_advance = vr_frame_advance;
  x.vr_get_speed_mode = vr_get_speed_mode;
  x.vr_get_effective_speed_mode = vr_get_effective_speed_mode;
  x.vr_set_speed_mode = vr_set_speed_mode;
  x.vr_get_frame_skipped = vr_get_frame_skipped;
  x.vr_get_gs_button = vr_get_gs_button;
  x.vr_set_gs_button = vr_set_gs_button;
  x.vr_get_vis_per_second = vr_get_vis_per_second;
  x.vr_get_rom_header = vr_get_rom_header;
  x.vr_country_code_to_country_name = vr_country_code_to_country_name;
  x.timer_init = timer_init;
  x.vr_update_speed_mode = vr_update_speed_mode;
  x.vr_invalidate_visuals = vr_invalidate_visuals;
  x.core_vr_recompile = core_vr_recompile;
  x.timer_get_timings = timer_get_timings;

  x.vcr_parse_header = vcr_parse_header;
  x.vcr_read_inputs = vcr_read_inputs;
  x.vcr_start_playback = vcr_start_playback;
  x.vcr_start_record = vcr_start_record;
  x.vcr_resume_recording = vcr_resume_recording;
  x.vcr_replace_author_info = vcr_replace_author_info;
  x.vcr_get_seek_info = vcr_get_seek_info;
  x.vcr_begin_seek = vcr_begin_seek;
  x.stop_seek = stop_seek;
  x.vcr_is_seeking = vcr_is_seeking;
  x.vcr_write_backup = vcr_write_backup;
  x.vcr_stop_all = vcr_stop_all;
  x.vcr_get_path = vcr_get_path;
  x.vcr_get_task = vcr_get_task;
  x.vcr_get_length_samples = vcr_get_length_samples;
  x.vcr_get_length_vis = vcr_get_length_vis;
  x.vcr_get_current_vi = vcr_get_current_vi;
  x.vcr_get_inputs = vcr_get_inputs;
  x.vcr_get_inputs_since = vcr_get_inputs_since;
  x.vcr_begin_warp_modify = vcr_begin_warp_modify;
  x.vcr_get_warp_modify_status = vcr_get_warp_modify_status;
  x.vcr_get_warp_modify_first_difference_frame = vcr_get_warp_modify_first_difference_frame;
  x.vcr_get_seek_savestate_frames = vcr_get_seek_savestate_frames;
  x.vcr_has_seek_savestate_at_frame = vcr_has_seek_savestate_at_frame;
  x.vcr_parse_seek_string = vcr_parse_seek_string;
  x.vcr_get_generated_files = vcr_get_generated_files;

  x.core_tracelog_active = core_tracelog_active;
  x.core_tracelog_start = core_tracelog_start;
  x.core_tracelog_stop = core_tracelog_stop;

  x.parity_checker_start = ParityChecker::start;
  x.parity_checker_stop = ParityChecker::stop;
  x.parity_checker_is_running = ParityChecker::is_running;

  x.st_do_file = st_do_file;
  x.st_do_memory = st_do_memory;
  x.st_get_undo_savestate = st_get_undo_savestate;

  x.core_dbg_add_breakpoint = core_dbg_add_breakpoint;
  x.core_dbg_remove_breakpoint = core_dbg_remove_breakpoint;
  x.core_dbg_disassemble = core_dbg_disassemble;

  x.cht_compile = cht_compile;
  x.cht_get_stack = cht_get_stack;
  x.cht_get_list = cht_get_list;
  x.cht_set_list = cht_set_list;

  fill(x.core_vr_recompile), fill(x.core_tracelog_active), fill(x.core_tracelog_start);
  fill(x.core_tracelog_stop);
}

CoreResult core_create(CoreParams* params, CoreCtx** ctx) {
  // Set before anything else because the core_log helpers and core_cfg dereference g_core without
  // testing it. `params` and `ctx` must both be non-null.
  g_core = params;
  // Logging first, so everything after may log; then every other member the front-end left empty.
  fill(params->log_trace), fill(params->log_info), fill(params->log_warn), fill(params->log_error);
  core_fill_empty_members(*params);

  // Must come before cht_attach_rdram, which is passed the g_ctx.rdram set here.
  core_publish_memory(g_ctx);
  // Runs after the filling above, so none of the three sinks is an empty function.
  vcr_set_log_sinks({params->log_info, params->log_warn, params->log_error});
  cht_attach_rdram(g_ctx.rdram, 0x800000);
  // Passes the function, not its present result, so the button state can be asked for at the time
  // of use.
  cht_set_gs_button_query(vr_get_gs_button);
  g_ctx.rom = reinterpret_cast<uint32_t*>(rom);
  fill_operations(g_ctx);
  *ctx = &g_ctx;
  return CoreResult::res_ok;
}
