// Starting a recording or a playback: the cheat companion, the fresh header, the checks of a movie
// against the running emulator (controllers, synchronisation settings, ROM), companion lookup, and the
// completions of the start savestates.
//
// Every question and notification is asked before the movie lock is taken: the dialogs are modal and
// may hop to the GUI thread, and nothing that needs the lock (a controller poll) may wait behind them.
#include <cctype>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/r4300/machine_start.h"
#include "core/rom.h"
#include "core/vcr/cheats.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/savestates.h"
#include "core/vcr/vcr_engine.h"

namespace {

using Lock = std::unique_lock<std::mutex>;

CoreCallbacks& cb() { return g_core->callbacks; }

void notify(const std::string& text) { g_core->show_notification(text.c_str(), vcr_title, CoreMessageTone::Warning); }

constexpr const char* raw_data_warning =
    "Warning: One of the active controllers of your input plugin is set to accept \"Raw Data\".\nThis can cause "
    "issues when recording and playing movies.";

bool any_raw_data_controller() {
  for (const CoreControllerInfo& c : g_core->controllers) {
    if (c.present && c.raw_data) return true;
  }
  return false;
}

std::u8string to_u8(const std::string& s) { return std::u8string(s.begin(), s.end()); }

// The cheat file in text form: every line feed stored as CR LF.
std::vector<uint8_t> crlf_bytes(const std::string& text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(uint8_t(c));
  }
  return out;
}

// ---- Playback checks ----

struct SyncCharacteristics {
  bool wii_vc = false, c_eq_s = false, accurate_rdp = false;
  double cpu_cf = 1.0, rcp_lag = 0.0;
};

SyncCharacteristics expected_characteristics(const CoreVCRMovieHeader& h) {
  SyncCharacteristics s;
  const uint8_t v = h.extended_version, f = h.extended_flags;
  if (v >= 1) s.wii_vc = f & movie_ext_wii_vc;
  if (v >= 2) s.c_eq_s = f & movie_ext_c_eq_s_correct;
  if (v >= 3) s.accurate_rdp = f & movie_ext_accurate_rdp;
  if (v >= 4) {
    s.cpu_cf = h.cpu_counter_factor;
    s.rcp_lag = h.rcp_lag_factor;
  }
  return s;
}

SyncCharacteristics emulator_characteristics() {
  const CoreCfg& c = core_cfg();
  return {c.wii_vc_emulation != 0, core_is_c_eq_s_correct(), c.accurate_rdp_completion != 0, c.cpu_cf,
          c.rcp_lag_emulation ? double(c.rcp_lag_factor) : 0.0};
}

std::vector<std::string> check_sync_characteristics(const SyncCharacteristics& movie) {
  const SyncCharacteristics emu = emulator_characteristics();
  std::vector<std::string> out;
  const auto flag = [](bool b) { return b ? "enabled" : "disabled"; };
  const auto cmp_flag = [&](const char* name, bool m, bool e) {
    if (m != e) out.push_back(fmt::format("{} {} in movie, but {} in emulator.", name, flag(m), flag(e)));
  };
  const auto cmp_factor = [&](const char* name, double m, double e) {
    if (!(m == e)) out.push_back(fmt::format("{} {} in movie, but {} in emulator.", name, m, e));
  };
  cmp_flag("WiiVC mode", movie.wii_vc, emu.wii_vc);
  cmp_flag("C.EQ.S correctness", movie.c_eq_s, emu.c_eq_s);
  cmp_flag("RDP completion accuracy", movie.accurate_rdp, emu.accurate_rdp);
  cmp_factor("CPU counter factor", movie.cpu_cf, emu.cpu_cf);
  cmp_factor("RCP lag factor", movie.rcp_lag, emu.rcp_lag);
  return out;
}

bool check_movie_controllers(const CoreVCRMovieHeader& h) {
  for (int n = 0; n < 4; ++n) {
    const CoreControllerInfo& c = g_core->controllers[n];
    const bool in_movie = h.controller_flags & movie_controller_present(n);
    if (c.present && in_movie) {
      if ((h.controller_flags & movie_controller_mempak(n)) && c.pak != pak_memory) {
        notify(fmt::format("Controller {} has a Memory Pak in the movie.\nPlayback might desynchronize.\n", n + 1));
      }
      if ((h.controller_flags & movie_controller_rumblepak(n)) && c.pak != pak_rumble) {
        notify(fmt::format("Controller {} has a Rumble Pak in the movie.\nPlayback might desynchronize.\n", n + 1));
      }
      if (!(h.controller_flags & (movie_controller_mempak(n) | movie_controller_rumblepak(n))) && c.pak != pak_none) {
        notify(fmt::format(
            "Controller {} does not have a Memory or Rumble Pak in the movie.\nPlayback might desynchronize.\n", n + 1));
      }
    } else if (c.present) {
      notify(fmt::format(
          "Controller {} is enabled by the input plugin, but it is disabled in the movie.\nPlayback might "
          "desynchronize.\n",
          n + 1));
    } else if (in_movie) {
      const std::string text = fmt::format(
          "Controller {} is disabled by the input plugin, but it is enabled in the movie.\nPlayback can't "
          "commence.\n",
          n + 1);
      g_core->show_dialog(text.c_str(), vcr_title, CoreMessageTone::Error);
      return false;
    }
  }
  return true;
}

bool equal_no_case(const char* a, const char* b, size_t max) {
  for (size_t i = 0; i < max; ++i) {
    const unsigned char x = a[i], y = b[i];
    if (std::tolower(x) != std::tolower(y)) return false;
    if (!x) return true;
  }
  return true;
}

std::optional<CoreResult> ask_user_rom_conflict(std::string_view id, const std::string& message,
                                                const std::filesystem::path& movie) {
  const std::vector<std::string> choices = {"Switch ROM", "Play Anyway", "Cancel"};
  const size_t choice =
      g_core->show_multiple_choice_dialog(id, choices, message.c_str(), vcr_title, CoreMessageTone::Warning);
  if (choice == 0) {
    g_core->submit_task([movie] {
      if (g_ctx.vr_start_rom(movie) != CoreResult::res_ok) {
        core_log_error("vr_start_rom failed while switching ROM for movie playback");
        return;
      }
      g_ctx.vcr_start_playback(movie);
    });
    return CoreResult::res_cancelled;
  }
  if (choice == 2) return CoreResult::res_cancelled;
  return std::nullopt;
}

std::optional<CoreResult> check_rom(const CoreVCRMovieHeader& h, const std::filesystem::path& movie) {
  const CoreROMHeader* rom = vr_get_rom_header();
  char rom_name[21] = {};
  std::memcpy(rom_name, rom->name, 20);
  char movie_name[33] = {};
  std::memcpy(movie_name, h.rom_name, 32);
  if (!equal_no_case(movie_name, rom_name, sizeof rom_name)) {
    return ask_user_rom_conflict("CORE_DLG_VCR_ROM_NAME_WARNING",
                                 fmt::format("The movie was recorded on the rom '{}', but is being played back on "
                                             "'{}'.\r\nPlayback might desynchronize. How do you want to continue?",
                                             movie_name, rom_name),
                                 movie);
  }
  if (h.rom_country != rom->country_code) {
    return ask_user_rom_conflict(
        "CORE_DLG_VCR_ROM_CCODE_WARNING",
        fmt::format("The movie was recorded on a {} ROM, but is being played back on {}.\r\nPlayback might "
                    "desynchronize. How do you want to continue?",
                    g_ctx.vr_country_code_to_country_name(h.rom_country),
                    g_ctx.vr_country_code_to_country_name(rom->country_code)),
        movie);
  }
  if (h.rom_crc1 != rom->crc1) {
    return ask_user_rom_conflict(
        "CORE_DLG_VCR_ROM_CRC_WARNING",
        fmt::format("The movie was recorded with a ROM that has CRC \"0x{:08X}\",\nbut you are using a ROM with CRC "
                    "\"0x{:08X}\".\r\nPlayback might desynchronize. How do you want to continue?",
                    h.rom_crc1, rom->crc1),
        movie);
  }
  return std::nullopt;
}

// ---- Start savestate completions (emulation thread, inside the savestate queue's run) ----

void on_record_savestate_saved(const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) {
  Lock lock(vcr_mutex);
  if (info.result != CoreResult::res_ok) {
    lock.unlock();
    g_core->show_dialog("Failed to save savestate while starting recording.\nRecording will be stopped.", vcr_title,
                        CoreMessageTone::Error);
    vcr_stop_all();
    return;
  }
  if (vcr_task() != CoreVCRTask::task_start_recording_from_snapshot) return;
  core_log_info("[VCR] Starting recording from snapshot...");
  vcr_set_task(CoreVCRTask::task_recording);
}

void on_playback_savestate_loaded(uint64_t run, const CoreSTCallbackInfo& info) {
  Lock lock(vcr_mutex);
  // The playback that asked for the load has stopped: the load was dropped, and the movie now running
  // (another, or the same one started again) is none of its business.
  if (run != vcr.run) return;
  if (info.result != CoreResult::res_ok) {
    lock.unlock();
    g_core->show_dialog("Failed to load the movie's start savestate.\nPlayback will be stopped.", vcr_title,
                        CoreMessageTone::Error);
    vcr_stop_all();
    return;
  }
  const CoreVCRTask t = vcr_task();
  // The movie block (when the savestate has one) may already have switched to playback.
  if (t != CoreVCRTask::task_start_playback_from_snapshot && t != CoreVCRTask::task_playback) return;
  core_log_info("[VCR] Starting playback from snapshot...");
  vcr_set_task(CoreVCRTask::task_playback);
  const int32_t cur = vcr_sample();
  const uint64_t rr = movie_rerecords(vcr.header);
  lock.unlock();
  cb().task_changed(CoreVCRTask::task_playback);
  cb().current_sample_changed(cur);
  cb().rerecords_changed(rr);
}

}  // namespace

// ---- Companions ----

std::filesystem::path vcr_new_companion(const std::filesystem::path& movie, const char* extension) {
  return movie.parent_path() / std::filesystem::path(movie.stem().u8string() + to_u8(extension));
}

std::filesystem::path find_companion_file(const std::filesystem::path& movie,
                                          std::initializer_list<const char*> extensions) {
  const std::u8string stem = movie.stem().u8string();
  const std::filesystem::path folder = movie.parent_path();
  std::vector<std::u8string> names{stem};
  for (size_t dot = stem.rfind(u8'.'); dot != std::u8string::npos && dot > 0; dot = stem.rfind(u8'.', dot - 1)) {
    names.push_back(stem.substr(0, dot));
  }
  for (const std::u8string& name : names) {
    for (const char* ext : extensions) {
      const std::filesystem::path candidate = folder / std::filesystem::path(name + to_u8(ext));
      std::error_code ec;
      const bool exists = std::filesystem::exists(candidate, ec);
      if (ec && ec != std::errc::no_such_file_or_directory) {
        core_log_error("[VCR] Can't look for {}: {}", core_path_text(candidate), ec.message());
      }
      if (exists) return candidate;
    }
  }
  return {};
}

// ---- Recording ----

CoreResult vcr_start_record(std::filesystem::path path, uint16_t flags, std::string author, std::string description) {
  if (flags != movie_start_from_snapshot && flags != movie_start_from_reset && flags != movie_start_from_eeprom) {
    return CoreResult::vcr_invalid_start_type;
  }
  vcr_install_author_hook();
  if (author.empty()) author = "(no author)";
  if (description.empty()) description = "(no description)";

  const CoreVCRGeneratedFileInfo files = vcr_get_generated_files(path, flags);
  const std::string cheats = cht_write_to_string();
  if (!cheats.empty()) {
    core_log_info("Writing movie cheat data to {}...", core_path_text(files.cheat_path));
    std::string error;
    if (!write_file_buffer(files.cheat_path, crlf_bytes(cheats), &error)) {
      core_log_error("core_vcr_start_record cheat write failed: {}", error);
      return CoreResult::vcr_cheat_write_failed;
    }
  } else if (!find_companion_file(path, {".cht"}).empty()) {
    // A cheat file an earlier movie left at (or before) this name would be loaded by the playback of
    // this one: an empty file of this movie's own name shadows it.
    const std::filesystem::path own = vcr_new_companion(path, ".cht");
    core_log_info("[VCR] Writing an empty cheat file to {}...", core_path_text(own));
    std::string error;
    if (!write_file_buffer(own, {}, &error)) {
      core_log_error("core_vcr_start_record cheat write failed: {}", error);
      return CoreResult::vcr_cheat_write_failed;
    }
  }

  vcr_stop_all();
  if (any_raw_data_controller()) g_core->show_notification(raw_data_warning, vcr_title, CoreMessageTone::Warning);

  Lock lock(vcr_mutex);
  vcr.movie_path = path;
  core_cfg().vcr_readonly = 0;
  vcr.header = movie_default_header();
  CoreVCRMovieHeader& h = vcr.header;
  h.magic = movie_magic;
  h.version = movie_version;
  h.extended_version = movie_extended_version;
  const CoreCfg& cfg = core_cfg();
  h.extended_flags = uint8_t((cfg.wii_vc_emulation ? movie_ext_wii_vc : 0) |
                             (core_is_c_eq_s_correct() ? movie_ext_c_eq_s_correct : 0) |
                             (cfg.accurate_rdp_completion ? movie_ext_accurate_rdp : 0));
  h.cpu_counter_factor = cfg.cpu_cf;
  h.rcp_lag_factor = cfg.rcp_lag_emulation ? double(cfg.rcp_lag_factor) : 0.0;
  h.uid = uint32_t(uint64_t(std::time(nullptr)));
  h.start_flags = flags;
  vcr.inputs.clear();
  vcr_inputs_replaced();
  vcr_set_length(0);
  std::error_code ec;
  vcr.movie_created = !std::filesystem::exists(path, ec);
  vcr.movie_written = false;
  vcr.unwritten = false;
  vcr.reset_requested = false;
  ++vcr.run;
  CoreVCRTask task;
  if (flags & movie_start_from_snapshot) {
    core_log_info("[VCR] Saving state...");
    task = CoreVCRTask::task_start_recording_from_snapshot;
  } else {
    task = CoreVCRTask::task_start_recording_from_reset;
  }
  vcr_set_task(task);
  vcr_update_header_info();
  std::memset(h.author, 0, sizeof h.author);
  std::memcpy(h.author, author.data(), std::min(author.size(), sizeof h.author));
  std::memset(h.description, 0, sizeof h.description);
  std::memcpy(h.description, description.data(), std::min(description.size(), sizeof h.description));
  vcr_set_sample(0);
  vcr.current_vi = 0;
  lock.unlock();

  if (flags & movie_start_from_snapshot) {
    // At once, not behind: the recording's first sample must follow the very state in the file.
    st_do_file_at_once(files.savestate_path, CoreSTJob::Save, on_record_savestate_saved, true);
  }
  cb().task_changed(task);
  cb().current_sample_changed(0);
  cb().rerecords_changed(0);
  cb().readonly_changed(false);
  return CoreResult::res_ok;
}

// ---- Playback ----

CoreResult vcr_start_playback(std::filesystem::path path) {
  vcr_install_author_hook();
  bool recording_it = false;
  {
    std::lock_guard lock(vcr_mutex);
    recording_it = vcr_is_recording_task(vcr_task()) && movie_same_file(path, vcr.movie_path);
  }
  // The file of the movie being recorded holds only what its last flush wrote: the recording is
  // stopped, which writes all of it, before the file is read. When that write fails the file is not
  // the movie, and the samples stay for the next stop.
  if (recording_it && vcr_stop_all() != CoreResult::res_ok) return CoreResult::vcr_bad_file;
  std::vector<uint8_t> bytes = read_file_buffer(path);
  if (bytes.empty()) return CoreResult::vcr_bad_file;

  CoreVCRMovieHeader header = movie_default_header();
  const CoreResult parsed = vcr_parse_movie(bytes, header);
  if (parsed != CoreResult::res_ok) return parsed;

  // Versions 1 and 2 are not clamped to the file: one whose samples run past its end is refused.
  if (bytes.size() < movie_header_size + uint64_t(header.length_samples) * 4) return CoreResult::vcr_invalid_format;
  const bool from_snapshot = header.start_flags & movie_start_from_snapshot;

  if (!g_ctx.vr_get_core_executing()) {
    // What the start can know before the ROM runs it returns now, as when a ROM runs: the ROM the
    // movie names, and the start savestate.
    const std::filesystem::path rom = vr_find_movie_rom(path, header);
    if (rom.empty()) return CoreResult::vr_no_matching_rom;
    if (from_snapshot && find_companion_file(path, {".st", ".savestate"}).empty()) {
      core_log_error("[VCR] The movie {} starts from a savestate, and none is beside it",
                     core_path_text(path));
      return CoreResult::vcr_invalid_savestate;
    }
    // Starting the ROM waits for the emulation thread, whose plugin start may need the caller's
    // thread (the GUI thread): the ROM is started by the executor and the playback continues there,
    // which tells the user of what fails then.
    g_core->submit_task([path, rom] {
      const CoreResult r = g_ctx.vr_start_rom(rom);
      if (r != CoreResult::res_ok) {
        core_log_error("[VCR] Starting the ROM for {} failed: {}", core_path_text(path), core_result_name(r));
        const std::string text = fmt::format("The ROM for the movie could not be started ({}).", core_result_name(r));
        g_core->show_dialog(text.c_str(), vcr_title, CoreMessageTone::Error);
        return;
      }
      const CoreResult p = g_ctx.vcr_start_playback(path);
      if (p != CoreResult::res_ok && p != CoreResult::res_cancelled) {
        core_log_error("[VCR] Playback of {} failed: {}", core_path_text(path), core_result_name(p));
        const std::string text = fmt::format("The movie could not be played ({}).", core_result_name(p));
        g_core->show_dialog(text.c_str(), vcr_title, CoreMessageTone::Error);
      }
    });
    return CoreResult::res_ok;
  }

  std::vector<CoreButtons> samples(header.length_samples);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + movie_header_size, samples.size() * 4);
  bytes = {};

  if (any_raw_data_controller()) g_core->show_notification(raw_data_warning, vcr_title, CoreMessageTone::Warning);
  if (!check_movie_controllers(header)) return CoreResult::vcr_invalid_controllers;
  core_log_info("[VCR] Movie has extended version {}", header.extended_version);
  if (header.extended_version > movie_extended_version) {
    notify("The movie is from a newer version of Quillon.\nPlayback might desynchronize.\n");
  } else {
    const std::vector<std::string> mismatches = check_sync_characteristics(expected_characteristics(header));
    if (header.extended_version == 0 && header.extended_flags != 0) {
      notify("The movie was recorded prior to the extended format being available, but contains data in an extended "
             "format section.\r\nThe movie may be corrupted. Are you sure you want to continue?");
    }
    if (!mismatches.empty()) {
      std::string text = "The movie has different synchronization characteristics than expected:\n";
      for (const std::string& m : mismatches) text += m + "\n";
      text += "Playback might desynchronize.";
      notify(text);
    }
  }
  if (auto answer = check_rom(header, path)) return *answer;

  // Cheats: the companion's list, an empty layer without one, none when it can't be read.
  std::vector<CoreCheat> cheats;
  bool push_layer = true;
  if (const std::filesystem::path cht = find_companion_file(path, {".cht"}); !cht.empty()) {
    if (!cht_read_from_file(cht, cheats)) {
      notify("This movie has a cheat file associated with it, but it could not be loaded.\r\nPlayback might "
             "desynchronize.");
      push_layer = false;
    }
  }
  std::filesystem::path savestate;
  if (from_snapshot) savestate = find_companion_file(path, {".st", ".savestate"});

  vcr_stop_all();

  Lock lock(vcr_mutex);
  vcr_set_sample(0);
  vcr.current_vi = 0;
  vcr.movie_path = path;
  vcr.inputs = std::move(samples);
  vcr_inputs_replaced();
  vcr.header = header;
  vcr_set_length(header.length_samples);
  vcr.reset_requested = false;
  vcr.movie_created = vcr.movie_written = false;
  vcr.unwritten = false;
  // Another start that ran between the stop above and here (two starts at once) has pushed its layer:
  // it is replaced, so the stack holds one movie layer.
  if (vcr.layer_pushed) {
    cht_layer_pop();
    vcr.layer_pushed = false;
  }
  CoreVCRTask task;
  if (from_snapshot) {
    core_log_info("[VCR] Loading state...");
    // No layer is pushed for a start that fails: the user's cheats stay in effect.
    if (savestate.empty()) return CoreResult::vcr_invalid_savestate;
    task = CoreVCRTask::task_start_playback_from_snapshot;
  } else {
    task = CoreVCRTask::task_start_playback_from_reset;
  }
  vcr_set_task(task);
  const uint64_t run = ++vcr.run;
  if (push_layer) {
    cht_layer_push(cheats);
    vcr.layer_pushed = true;
  }
  const uint64_t rr = movie_rerecords(header);
  lock.unlock();

  if (from_snapshot) {
    // The load belongs to this run: it is dropped when the playback stops before it has run, and its
    // movie block is never applied to another movie's run.
    g_core->submit_task([savestate, run] {
      const CoreSTCallback loaded = [run](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) {
        on_playback_savestate_loaded(run, info);
      };
      st_do_file_for_movie_run(savestate, CoreSTJob::Load, loaded, true, run);
    });
  }
  cb().task_changed(task);
  cb().current_sample_changed(0);
  cb().rerecords_changed(rr);
  cb().play_movie();
  return CoreResult::res_ok;
}
