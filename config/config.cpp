/*
 * Holds the live settings record and builds the default one that the INI and JSON readers start
 * from. Two tables pair dialog ids with their silent-mode answers; get_default_dialog_choices
 * merges them as numbers, and get_default stores them as decimal text in an otherwise
 * default-constructed Config.
 */
#include "config/config.h"

#include <string>

#include "config/config_store.h"

Config g_config;

namespace ConfigStore {
namespace {

struct Choice {
  const char* id;
  std::uint32_t answer;
};

constexpr Choice core_dialog_choices[] = {
    {"CORE_DLG_FLOAT_EXCEPTION", 0},      {"CORE_DLG_ST_HASH_MISMATCH", 0},
    {"CORE_DLG_ST_UNFREEZE_WARNING", 0},  {"CORE_DLG_ST_NOT_FROM_MOVIE", 0},
    {"CORE_DLG_VCR_ROM_NAME_WARNING", 0}, {"CORE_DLG_VCR_ROM_CCODE_WARNING", 0},
    {"CORE_DLG_VCR_ROM_CRC_WARNING", 0},
};

// The front-end's dialogs and their silent-mode answers.
constexpr Choice view_dialog_choices[] = {
    {"VIEW_DLG_MOVIE_OVERWRITE_WARNING", 0},
    {"VIEW_DLG_RESET_SETTINGS", 0},
    {"VIEW_DLG_RESET_PLUGIN_SETTINGS", 0},
    {"VIEW_DLG_LAG_EXCEEDED", 0},
    {"VIEW_DLG_CLOSE_ROM_WARNING", 0},
    {"VIEW_DLG_HOTKEY_CONFLICT", 0},
    {"VIEW_DLG_UPDATE_DIALOG", 3},
    {"VIEW_DLG_PLUGIN_LOAD_ERROR", 0},
    {"VIEW_DLG_RAMSTART", 0},
    {"VIEW_DLG_ABOUT", 1},
};

}  // namespace

std::unordered_map<std::string, std::uint32_t> get_default_dialog_choices() {
  std::unordered_map<std::string, std::uint32_t> out;
  for (const auto& c : core_dialog_choices) out.emplace(c.id, c.answer);
  for (const auto& c : view_dialog_choices) out.emplace(c.id, c.answer);  // keeps an earlier entry
  return out;
}

const Config& get_default() {
  // Built on the first call and shared afterwards, so a reader copies it before applying values,
  // as from_ini and from_json do.
  static const Config instance = [] {
    Config c;
    // The member holds text, so an answer of 3 is stored as "3".
    for (const auto& [id, answer] : get_default_dialog_choices())
      c.silent_mode_dialog_choices[id] = std::to_string(answer);
    return c;
  }();
  return instance;
}

}  // namespace ConfigStore
