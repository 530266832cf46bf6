#pragma once
// The JSON form of Config and of hotkey maps, as config.json stores them.
#include <string>

#include <nlohmann/json.hpp>

#include "config/config.h"

namespace ConfigStore {

// Makes `j` an object with object members "core" and "frontend" (replacing whatever is not).
void ensure_groups(nlohmann::json& j);
// Sets every persisted member of `cfg` (g_config by default) into the two groups of `j`.
void to_json(nlohmann::json& j, const Config& cfg);
void to_json(nlohmann::json& j);
// `cfg` (g_config by default) becomes the default instance with every member present in `j` applied.
// Throws (std::exception) on a value of the wrong type; the record is then left unchanged.
void from_json(const nlohmann::json& j, Config& cfg);
void from_json(const nlohmann::json& j);

nlohmann::json hotkeys_to_json(const HotkeyMap& map);
// Replaces `map` with the hotkeys of the object `j`; leaves it unchanged when `j` is not an object.
// Throws on a malformed hotkey.
void hotkeys_from_json(const nlohmann::json& j, HotkeyMap& map);
HotkeyTrigger trigger_from_json(const nlohmann::json& j);

// The file's text: pretty-printed with two spaces, CR LF line ends, no final line break. Strings that
// are not valid UTF-8 are written with U+FFFD in place of the bad bytes (and logged) rather than
// making the save fail.
std::string dump_config_text(const nlohmann::json& j);

}  // namespace ConfigStore
