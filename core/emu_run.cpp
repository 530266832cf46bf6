// The emulation run: ROM start, close and reset, the emulation thread and the run's save files.
#include "core/emu_run.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/core_state.h"
#include "core/flashram.h"
#include "core/rom.h"
#include "core/run_control.h"
#include "core/save_media.h"
#include "core/vcr/services.h"

std::atomic<bool> core_executing{false};
std::atomic<uint32_t> stop_requested{0};
std::atomic<bool> emu_paused{false};
std::atomic<bool> emu_pause_reached{false};
std::atomic<bool> emu_launched{false};
std::atomic<bool> emu_resetting{false};
int32_t emu_core_type = 0;

platform::SaveFile eeprom_file;
platform::SaveFile sram_file;
platform::SaveFile flashram_file;
platform::SaveFile mempak_file;

namespace {

using Clock = std::chrono::steady_clock;

std::recursive_mutex core_mutex;

std::mutex rom_path_mutex;
std::filesystem::path rom_path;

// Thread handshake.
std::mutex thread_mutex;
std::condition_variable start_cv;     // start_requested or thread_stop
std::condition_variable finished_cv;  // finished
bool start_requested = false;
bool finished = true;
bool thread_stop = false;
std::thread emu_thread;

std::mutex engine_mutex;
std::function<void()> engine_override;

struct SaveSlot {
  const char* extension;
  platform::SaveFile* file;
  SaveMedium medium;
  // What a file made new holds: the chip as it leaves the factory (0 bytes: an empty file).
  uint8_t blank;
  size_t blank_size;
};
const std::array<SaveSlot, 4> save_slots = {{
    {".eep", &eeprom_file, SaveMedium::eeprom, 0, 0},
    {".sra", &sram_file, SaveMedium::sram, 0, 0},
    // An erased FlashRAM reads 0xFF, as an erased page does.
    {".fla", &flashram_file, SaveMedium::flashram, 0xFF, FLASHRAM_SIZE},
    {".mpk", &mempak_file, SaveMedium::mempak, 0, 0},
}};

// Opens a slot's file; one made new here gets the slot's blank contents. Files that exist are left as
// they are, whatever they hold.
bool open_save_file(const SaveSlot& slot, platform::SaveFile& out) {
  const std::filesystem::path path = get_save_file_path(slot.extension);
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec) || ec;
  if (!open_core_stream(path, out)) return false;
  if (!existed && slot.blank_size > 0) {
    const std::vector<uint8_t> blank(slot.blank_size, slot.blank);
    if (!out.write_at(0, blank.data(), blank.size())) save_media_report(slot.medium, path, out.error());
  }
  return true;
}

int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A run can end without a close (an engine that stops on a fault); then the emulation thread closes
// the files, and the close that follows must not close them again from another thread.
std::mutex save_files_mutex;

// Data a file refused is written once more here; what still fails has been told to the user.
void close_save_files() {
  std::lock_guard lock(save_files_mutex);
  save_media_close_all();
}

bool open_save_files() {
  for (const SaveSlot& s : save_slots) {
    if (!open_save_file(s, *s.file)) return false;
    save_media_opened(s.medium);
  }
  return true;
}

// The 20-character internal name cut at its first pair of blanks, as ROM loading cuts its copy.
std::string cut_rom_name(const uint8_t* name) {
  char buf[21] = {};
  std::memcpy(buf, name, 20);
  for (int i = 0; i < 19; ++i) {
    if (buf[i] == ' ' && buf[i + 1] == ' ') {
      std::memset(buf + i, 0, size_t(20 - i));
      break;
    }
  }
  return std::string(buf, strnlen(buf, 20));
}

bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

void run_engine() {
  std::function<void()> engine;
  {
    std::lock_guard lock(engine_mutex);
    engine = engine_override;
  }
  if (engine) {
    engine();
  } else {
    r4300_run();
  }
}

void emu_thread_main() {
  for (;;) {
    {
      std::unique_lock lock(thread_mutex);
      start_cv.wait(lock, [] { return start_requested || thread_stop; });
      if (thread_stop) return;
      start_requested = false;
    }
    const auto t0 = Clock::now();
    CoreCallbacks& cb = g_core->callbacks;

    g_core->initiate_plugins();
    memory_init();
    cb.emu_starting();
    // The plugin host copied the plugins' functions in at emu_starting; a function a plugin does not
    // export must not be left empty for the machine to call.
    core_fill_empty_members(*g_core);
    emu_core_type = core_cfg().core_type;
    cb.emu_launched_changed(true);
    cb.emu_starting_changed(false);
    cb.reset();
    core_log_info("[Core] Emu thread entry took {}ms", ms_since(t0));

    run_engine();
    // An engine that returned without a stop request ended the run itself: no close will come for
    // this run's save files.
    if (!stop_requested.load()) close_save_files();

    savestates_clear_tasks();
    cb.emu_stopped();
    emu_paused = true;
    emu_launched = false;
    if (!emu_resetting) cb.emu_launched_changed(false);

    {
      std::lock_guard lock(thread_mutex);
      finished = true;
    }
    finished_cv.notify_all();
  }
}

}  // namespace

void core_mutex_lock() { core_mutex.lock(); }
void core_mutex_unlock() { core_mutex.unlock(); }

std::filesystem::path vr_get_rom_path() {
  std::lock_guard lock(rom_path_mutex);
  return rom_path;
}

bool vr_get_launched() { return emu_launched; }
bool vr_get_core_executing() { return core_executing; }

std::filesystem::path get_save_file_path(const std::string& extension) {
  const uint8_t* raw = rom_header()->name;
  const std::string name = cut_rom_name(raw);
  const std::string country = vr_country_code_to_country_name(rom_header()->country_code);
  const auto file_for = [&](const std::string& stem) {
    return g_core->get_saves_directory() /
           std::filesystem::path(rom_safe_file_name(fmt::format("{} {}{}", stem, country, extension)));
  };
  const std::filesystem::path path = file_for(rom_file_name_stem(name, raw));
  // A name past ASCII had a name shared with other ROMs until now: that file is the starting point of
  // this ROM's own, once.
  if (const std::filesystem::path old = file_for(name); rom_adopt_file_under_old_name(path, old))
    core_log_info("[Core] {} starts as a copy of {}, its name until now", core_path_text(path.filename()),
                  core_path_text(old.filename()));
  return path;
}

bool open_core_stream(const std::filesystem::path& path, platform::SaveFile& out) {
  core_log_info("[Core] Opening core stream from {}...", core_path_text(path));
  if (!out.open(path)) {
    core_log_error("[Core] Can't open {} (missing folder, no permission, or another instance writes it)",
                   core_path_text(path));
    return false;
  }
  return true;
}

void reset_save_data() {
  std::array<platform::SaveFile, 4> files;
  for (size_t i = 0; i < files.size(); ++i) open_save_file(save_slots[i], files[i]);
  static const std::vector<uint8_t> zeros(0x20000, 0);
  // SRAM 32 KiB, EEPROM 2 KiB, four controller paks of 32 KiB. The FlashRAM file is opened and closed
  // like the others but keeps its contents. A file that could not be opened fails the start that follows.
  const std::pair<size_t, size_t> blanks[] = {{1, 0x8000}, {0, 0x800}, {3, 0x20000}};
  for (const auto& [slot, size] : blanks) {
    platform::SaveFile& f = files[slot];
    // The data is thrown away on purpose: nothing of it is pending any more, whatever the file says.
    save_media_forget(save_slots[slot].medium);
    if (f.is_open() && !f.write_at(0, zeros.data(), size))
      save_media_report(save_slots[slot].medium, f.path(), f.error());
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].is_open() && !files[i].flush())
      save_media_report(save_slots[i].medium, files[i].path(), files[i].error());
    files[i].close();
  }
}

std::filesystem::path vr_find_movie_rom(const std::filesystem::path& movie,
                                        const CoreVCRMovieHeader& header) {
  const std::string movie_name(header.rom_name, strnlen(header.rom_name, sizeof header.rom_name));
  const uint32_t movie_crc = header.rom_crc1;
  const auto matcher = [&](const CoreROMHeader& candidate) {
    const std::string name = cut_rom_name(candidate.name);
    return candidate.crc1 == movie_crc && equal_no_case(name, movie_name.substr(0, 20));
  };
  std::filesystem::path found = g_core->find_available_rom(matcher);
  if (found.empty()) {
    core_log_error("[Core] No ROM in the ROM folders is the ROM of the movie {}: '{}' with CRC1 0x{:08X}",
                   core_path_text(movie), cut_rom_name(reinterpret_cast<const uint8_t*>(header.rom_name)),
                   movie_crc);
  }
  return found;
}

CoreResult vr_start_rom_impl(std::filesystem::path path) {
  const auto t0 = Clock::now();
  CoreCallbacks& cb = g_core->callbacks;

  if (path.extension() == ".qmv") {
    CoreVCRMovieHeader header{};
    const CoreResult r = vcr_parse_header(path, &header);
    if (r != CoreResult::res_ok) return r;
    std::filesystem::path found = vr_find_movie_rom(path, header);
    if (found.empty()) return CoreResult::vr_no_matching_rom;
    path = std::move(found);
  }

  if (emu_launched) vr_close_rom_impl(true);

  cb.emu_starting_changed(true);
  {
    std::lock_guard lock(rom_path_mutex);
    rom_path = path;
  }
  if (!g_core->load_plugins()) {
    cb.emu_starting_changed(false);
    return CoreResult::vr_plugin_error;
  }
  if (!rom_load(path)) {
    cb.emu_starting_changed(false);
    return CoreResult::vr_rom_invalid;
  }
  if (!open_save_files()) {
    close_save_files();
    cb.emu_starting_changed(false);
    return CoreResult::vr_file_open_failed;
  }
  timer_init();
  core_log_info("[Core] vr_start_rom entry took {}ms", ms_since(t0));

  emu_paused = false;
  emu_launched = true;
  {
    std::lock_guard lock(thread_mutex);
    finished = false;
    if (!emu_thread.joinable()) {
      thread_stop = false;
      emu_thread = std::thread(emu_thread_main);
    }
    start_requested = true;
  }
  start_cv.notify_all();

  // Wait until the engine executes, or until the run has ended without ever getting there (an engine
  // that could not start): that run is over and the start reports it instead of waiting for ever.
  // The engine sets core_executing without notifying, so the wait re-checks it every millisecond.
  std::unique_lock lock(thread_mutex);
  while (!core_executing.load() && !finished) finished_cv.wait_for(lock, std::chrono::milliseconds(1));
  if (!core_executing.load()) {
    lock.unlock();
    core_log_error("[Core] The emulation run ended before the CPU executed");
    close_save_files();
    return CoreResult::vr_rom_invalid;
  }
  return CoreResult::res_ok;
}

CoreResult vr_close_rom_impl(bool stop_vcr) {
  if (!emu_launched) return CoreResult::vr_not_running;
  CoreCallbacks& cb = g_core->callbacks;

  emu_paused = false;
  cb.emu_paused_changed(false);
  if (stop_vcr) vcr_stop_all();
  cb.emu_stopping();
  core_log_info("[Core] Stopping emulation thread...");
  stop_requested = 1;
  {
    std::unique_lock lock(thread_mutex);
    finished_cv.wait(lock, [] { return finished; });
  }
  close_save_files();
  return CoreResult::res_ok;
}

CoreResult vr_reset_rom_impl(bool reset_save_data_too, bool stop_vcr, bool skip_vcr_handoff,
                             const std::function<void()>& while_stopped) {
  if (!emu_launched) return CoreResult::vr_not_running;

  if (vcr_get_task() == CoreVCRTask::task_recording && !skip_vcr_handoff && core_cfg().is_reset_recording_enabled) {
    vcr_request_reset();
    return CoreResult::res_ok;
  }

  frame_advance_counter = 0;
  emu_resetting = true;
  vr_update_speed_mode();

  CoreResult r = g_ctx.vr_close_rom(stop_vcr);
  if (r != CoreResult::res_ok) {
    emu_resetting = false;
    g_core->callbacks.reset_completed();
    return r;
  }
  if (while_stopped) while_stopped();
  if (reset_save_data_too) reset_save_data();
  r = g_ctx.vr_start_rom(vr_get_rom_path());
  emu_resetting = false;
  g_core->callbacks.reset_completed();
  return r;
}

CoreResult vr_start_rom(std::filesystem::path path) {
  std::lock_guard lock(core_mutex);
  return vr_start_rom_impl(std::move(path));
}

CoreResult vr_close_rom(bool stop_vcr) {
  std::lock_guard lock(core_mutex);
  return vr_close_rom_impl(stop_vcr);
}

CoreResult vr_reset_rom(bool reset_save_data_too, bool stop_vcr) {
  std::lock_guard lock(core_mutex);
  return vr_reset_rom_impl(reset_save_data_too, stop_vcr, false);
}

void core_set_engine_override(std::function<void()> engine) {
  std::lock_guard lock(engine_mutex);
  engine_override = std::move(engine);
}

void core_idle_engine() {
  stop_requested = 0;
  core_executing = true;
  g_core->callbacks.core_executing_changed(true);
  while (!stop_requested.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  core_executing = false;
  g_core->callbacks.core_executing_changed(false);
}

namespace {
// At process end an idle emulation thread is ended and joined; one still inside a run (the front-end
// did not close the ROM) is left to the process end rather than destroyed while joinable.
struct ThreadReaper {
  ~ThreadReaper() {
    if (!emu_thread.joinable()) return;
    if (emu_launched) {
      emu_thread.detach();
      return;
    }
    core_shutdown_thread();
  }
} thread_reaper;
}  // namespace

void core_shutdown_thread() {
  {
    std::lock_guard lock(thread_mutex);
    thread_stop = true;
  }
  start_cv.notify_all();
  if (emu_thread.joinable()) emu_thread.join();
  std::lock_guard lock(thread_mutex);
  thread_stop = false;
}
