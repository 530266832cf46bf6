#pragma once
// The emulation run: start, close and reset of a ROM, the emulation thread, and the four cartridge
// save files of the run. Owned by emu_run.cpp.
#include <filesystem>
#include <functional>
#include <string>

#include "core/core_types.h"
#include "platform/save_file.h"

// The save files of the run, opened by a start in this order and closed by a close.
extern platform::SaveFile eeprom_file;     // ".eep"
extern platform::SaveFile sram_file;       // ".sra"
extern platform::SaveFile flashram_file;   // ".fla"
extern platform::SaveFile mempak_file;     // ".mpk"

// Run with the core mutex held (the CoreCtx operations take it).
CoreResult vr_start_rom_impl(std::filesystem::path path);
CoreResult vr_close_rom_impl(bool stop_vcr);
// A reset: close, blank the saves when asked, start the same ROM. Without skip_vcr_handoff a reset
// while recording (when the config makes resets part of the movie) is handed to the movie engine
// instead. `while_stopped`, when given, runs between the close and the start, while the emulation thread
// polls no more (the movie engine switches its task there).
CoreResult vr_reset_rom_impl(bool reset_save_data, bool stop_vcr, bool skip_vcr_handoff,
                             const std::function<void()>& while_stopped = {});

// The ROM of the ROM folders whose CRC1 and internal name match those the movie's header names; empty,
// with an error line naming the movie's ROM, when none does.
std::filesystem::path vr_find_movie_rom(const std::filesystem::path& movie, const CoreVCRMovieHeader& header);

// The CoreCtx operations 11-13: take the recursive core mutex and run the impl.
CoreResult vr_start_rom(std::filesystem::path path);
CoreResult vr_close_rom(bool stop_vcr);
CoreResult vr_reset_rom(bool reset_save_data, bool stop_vcr);

std::filesystem::path vr_get_rom_path();
bool vr_get_launched();
bool vr_get_core_executing();

// The recursive core mutex; the movie engine takes it to reset from a movie.
void core_mutex_lock();
void core_mutex_unlock();

// Where a save file of the loaded ROM lives: "<internal name> <country name><extension>" in the
// saves folder, the name made safe with rom_safe_file_name; a name past ASCII carries its hash
// (rom_file_name_stem), and a file under its old name is copied there first when there is none yet.
std::filesystem::path get_save_file_path(const std::string& extension);
// Opens (creating when missing) one save file for reading and writing without truncating it,
// denying other writers.
bool open_core_stream(const std::filesystem::path& path, platform::SaveFile& out);
// Writes blank contents into the save files of the loaded ROM.
void reset_save_data();

// Replaces r4300_run for the runs that follow (tests and tools that exercise the run protocol
// without a CPU); an empty function restores r4300_run. The replacement must behave as r4300_run
// does: clear stop_requested, set core_executing and raise core_executing_changed(true), return when
// stop_requested is set, then clear core_executing and raise core_executing_changed(false).
void core_set_engine_override(std::function<void()> engine);
// A replacement engine that only waits for the stop request (the protocol without a machine).
void core_idle_engine();

// Ends the emulation thread (process end; tests).
void core_shutdown_thread();
