#include "frontend/savestate_slots.h"

#include <fmt/format.h>

#include "config/config_store.h"
#include "core/core_api.h"
#include "core/rom.h"
#include "frontend/fatal_error.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/views/rom_name.h"

namespace SavestateSlots {

// The internal name is 20 bytes of the cartridge: separators, reserved characters or ".." would lead
// out of the saves folder, so the name goes through the mapping the core's own save files use.
std::string file_name(const std::string& rom_name, const std::string& country, uint64_t slot) {
  return rom_safe_file_name(fmt::format("{} {}.st{}", rom_name, country, slot));
}

std::filesystem::path slot_path(const std::filesystem::path& saves, const uint8_t* raw_name,
                                const std::string& rom_name, const std::string& country, uint64_t slot) {
  const std::filesystem::path path = saves / file_name(rom_file_name_stem(rom_name, raw_name), country, slot);
  // A name past ASCII shared its slots with other ROMs until now: what that slot held is this ROM's
  // starting point, copied once; the old file stays.
  if (const std::filesystem::path old = saves / file_name(rom_name, country, slot);
      rom_adopt_file_under_old_name(path, old)) {
    const std::u8string from = old.filename().u8string(), to = path.filename().u8string();
    Loggers::view_or_default()->info("[ST] {} starts as a copy of {}, its name until now",
                                     std::string(to.begin(), to.end()),
                                     std::string(from.begin(), from.end()));
  }
  return path;
}

int slot_number(const std::string& name) {
  if (name.find(".st") == std::string::npos || name.empty()) return 0;
  const char last = name.back();
  return last >= '0' && last <= '9' ? last - '0' + 1 : 0;
}

}  // namespace SavestateSlots

namespace Main {

std::filesystem::path get_st_slot_path(uint64_t slot) {
  CoreCtx* core = g_main_ctx.core;
  runtime_assert(core != nullptr, "get_st_slot_path: no core");
  const CoreROMHeader* header = core->vr_get_rom_header();
  runtime_assert(header != nullptr, "get_st_slot_path: no ROM");
  const std::string name = rom_name_to_utf8(std::span<const uint8_t, 20>(header->name, 20));
  const std::string country = core->vr_country_code_to_country_name(header->country_code);
  // The safe name is printable ASCII, the same in every code page.
  return SavestateSlots::slot_path(ConfigStore::get_saves_directory(), header->name, name, country, slot);
}

void on_savestate_done(const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) {
  if (info.medium != CoreSTMedium::Path) return;
  // UTF-8, the program's code page; never throws for a name the narrow code page cannot hold.
  const std::u8string u8 = info.path.filename().u8string();
  const std::string name(u8.begin(), u8.end());
  const bool save = info.job == CoreSTJob::Save;
  const char* verb = save ? "save" : "load";
  const char* past = save ? "Saved" : "Loaded";
  const int slot = SavestateSlots::slot_number(name);
  if (info.result == CoreResult::res_cancelled) {
    FrontendService::show_statusbar(fmt::format("Cancelled {}", verb));
  } else if (slot != 0) {
    FrontendService::show_statusbar(info.result == CoreResult::res_ok
                                        ? fmt::format("{} slot {}", past, slot)
                                        : fmt::format("Failed to {} slot {}", verb, slot));
  } else if (info.result == CoreResult::res_ok) {
    FrontendService::show_statusbar(fmt::format("{} {}", past, name));
  } else {
    FrontendService::show_dialog(
        fmt::format("Failed to {} {} (error code {}).\nVerify that the savestate is valid and accessible.",
                    verb, name, static_cast<int32_t>(info.result)),
        "Savestate", CoreMessageTone::Error, nullptr);
  }
}

}  // namespace Main
