#pragma once
// The ten savestate slot files of the running ROM and the report of every finished savestate job on a
// file (status bar for slots and successes, a dialog for a failed job on any other file).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core_types.h"

namespace Main {

// The saves folder joined with "{name} {country}.st{slot}" of the running ROM, made one safe file
// name (SavestateSlots::slot_path: a name past ASCII carries a hash). Needs a running ROM
// (g_main_ctx.core set).
std::filesystem::path get_st_slot_path(uint64_t slot);

// The core's st_pre_callback: reports a finished job on a file; jobs on memory are not reported.
// Runs on the emulation thread.
void on_savestate_done(const CoreSTCallbackInfo& info, const std::vector<uint8_t>& data);

}  // namespace Main

namespace SavestateSlots {
// The slot file name for a ROM name (UTF-8), a country name and a slot index.
std::string file_name(const std::string& rom_name, const std::string& country, uint64_t slot);
// The slot's file in `saves` for the header's 20 name bytes, their display form and the country: the
// name carries a hash when it is not plain ASCII (rom_file_name_stem), and a file under the name it
// had before is copied to the new one first when that does not exist yet.
std::filesystem::path slot_path(const std::filesystem::path& saves, const uint8_t* raw_name,
                                const std::string& rom_name, const std::string& country, uint64_t slot);
// The slot number (1 to 10) a file name stands for, 0 when it is no slot file: it contains ".st" and
// ends with a digit.
int slot_number(const std::string& file_name);
}  // namespace SavestateSlots
