/*
 * Converts Config to and from JSON and renders the JSON as file text. Both directions walk the
 * same member list, placing each value under its group and name, with the read_member and
 * write_member overloads choosing the form by type. Reading is strict: an error gains the member's
 * name on its way up and ends the whole load, with the target record unchanged. Writing updates
 * the given JSON in place, and dump_config_text then makes the text from it.
 */
#include "config/config_json.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_log.h"
#include "config/config_members.h"
#include "config/config_store.h"
#include "frontend/actions/hotkey_keycodes.h"

using nlohmann::json;

namespace ConfigStore {
namespace {

// Being noreturn, it can end the `default` branch of a switch in a function that must return a
// value.
[[noreturn]] void refuse(const char* expected, const json& v) {
  throw std::runtime_error(fmt::format("type must be {}, but is {}", expected, v.type_name()));
}

// A fraction is cut toward zero; a value beyond what 64 bits hold has no sensible integer reading.
std::int64_t truncate_to_i64(double d, const json& v) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too. The
  // upper bound is exclusive because 2^63 is already one above the largest int64; -2^63 itself
  // fits.
  if (!(d >= -0x1p63 && d < 0x1p63))
    throw std::runtime_error(fmt::format("number {} out of range", v.dump()));
  return static_cast<std::int64_t>(d);
}

// Flags and int32 accept any number or a boolean; an integer keeps its low 32 bits.
std::int32_t read_i32(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean: return v.get<bool>() ? 1 : 0;
    case json::value_t::number_integer: return static_cast<std::int32_t>(v.get<std::int64_t>());
    case json::value_t::number_unsigned: return static_cast<std::int32_t>(v.get<std::uint64_t>());
    // Going through 64 bits makes a float wrap as an integer does: 4294967297.0 gives 1. Also, 2.9
    // gives 2 and -2.9 gives -2.
    case json::value_t::number_float: return static_cast<std::int32_t>(truncate_to_i64(v.get<double>(), v));
    default: refuse("number", v);
  }
}

// The 64-bit counters accept any number (a negative one as its two's-complement bits), not booleans.
std::uint64_t read_u64(const json& v) {
  switch (v.type()) {
    case json::value_t::number_integer: return static_cast<std::uint64_t>(v.get<std::int64_t>());
    case json::value_t::number_unsigned: return v.get<std::uint64_t>();
    case json::value_t::number_float: {
      double d = v.get<double>();
      // Values from 2^63 up to 2^64 fit only the unsigned type, so they are converted directly.
      // Negative ones take the signed route, where -1.0 becomes 18446744073709551615; NaN and
      // anything too large are refused there.
      if (d >= 0 && d < 0x1p64) return static_cast<std::uint64_t>(d);
      return static_cast<std::uint64_t>(truncate_to_i64(d, v));
    }
    default: refuse("number", v);
  }
}

double read_double(const json& v) {
  if (!v.is_number()) refuse("number", v);
  return v.get<double>();
}

// Stricter than read_i32: a 0 or 1 is refused for a hotkey's modifiers.
bool read_bool(const json& v) {
  if (!v.is_boolean()) refuse("boolean", v);
  return v.get<bool>();
}

std::string read_string(const json& v) {
  if (!v.is_string()) refuse("string", v);
  return v.get<std::string>();
}

// nlohmann's at() gives the "key 'x' not found" error for a missing member.
const json& member(const json& obj, const char* key) {
  if (!obj.is_object()) refuse("object", obj);
  return obj.at(key);
}

// Legacy hotkeys stored a Windows virtual-key number under "key".
std::optional<Hotkey> json_try_get_key(const json& v) {
  // An empty result sends the caller on to the "trigger" form. A `key` that is neither number nor
  // boolean throws instead.
  if (!v.is_object() || !v.contains("key")) return std::nullopt;
  auto trigger = hotkey_trigger_from_vk(static_cast<std::uint32_t>(read_i32(v.at("key"))));
  if (!trigger) return std::nullopt;
  Hotkey h;
  h.trigger = *trigger;
  return h;
}

void read_member(const json& v, std::int32_t& m) { m = read_i32(v); }
void read_member(const json& v, RelaxedAtomic<std::int32_t>& m) { m = read_i32(v); }
void read_member(const json& v, RelaxedAtomic<std::uint64_t>& m) { m = read_u64(v); }
void read_member(const json& v, RelaxedAtomic<double>& m) { m = read_double(v); }
void read_member(const json& v, std::string& m) { m = read_string(v); }
void read_member(const json& v, std::vector<std::string>& m) {
  if (!v.is_array()) refuse("array", v);
  // Filled aside, so a bad element leaves the member's old list whole.
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(read_string(e));
  m = std::move(out);
}
void read_member(const json& v, std::vector<std::int32_t>& m) {
  if (!v.is_array()) refuse("array", v);
  std::vector<std::int32_t> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(read_i32(e));
  m = std::move(out);
}
void read_member(const json& v, std::map<std::string, std::string>& m) {
  if (!v.is_object()) refuse("object", v);
  // Replaces the whole map, unlike the INI import: a default dialog answer missing from the object
  // is gone after the load.
  std::map<std::string, std::string> out;
  for (const auto& [k, e] : v.items()) out.emplace(k, read_string(e));
  m = std::move(out);
}
void read_member(const json& v, HotkeyMap& m) { hotkeys_from_json(v, m); }

json write_member(const RelaxedAtomic<std::int32_t>& m) { return m.load(); }
json write_member(const RelaxedAtomic<std::uint64_t>& m) { return m.load(); }
json write_member(const RelaxedAtomic<double>& m) { return m.load(); }
json write_member(const HotkeyMap& m) { return hotkeys_to_json(m); }
// Takes the types nlohmann converts by itself. The non-template overloads above win for atomics,
// which must be loaded first, and for hotkeys, which have their own layout.
template <class T>
json write_member(const T& m) {
  return m;
}

}  // namespace

// A group that is already an object is kept, so members in it that Config does not know survive a
// save. Any other value in its place is discarded.
void ensure_groups(json& j) {
  if (!j.is_object()) j = json::object();
  for (const char* g : {"core", "frontend"})
    if (!j.contains(g) || !j[g].is_object()) j[g] = json::object();
}

void to_json(json& j, const Config& cfg) {
  ensure_groups(j);
  config_for_each_member(cfg, [&](ConfigGroup g, const char* name, const auto& m, bool) {
    j[config_group_name(g)][name] = write_member(m);
  });
}

void to_json(json& j) { to_json(j, g_config); }

// One bad value refuses the whole load: text where a number belongs throws "type must be number,
// but is string" behind the group and member name, before `cfg` is touched. The import flag is
// ignored here, so members that the INI import skips are read too.
void from_json(const json& j, Config& cfg) {
  Config out = get_default();
  config_for_each_member(out, [&](ConfigGroup g, const char* name, auto& m, bool) {
    // A missing or non-object group leaves its members at their defaults.
    auto group = j.find(config_group_name(g));
    if (group == j.end() || !group->is_object()) return;
    auto it = group->find(name);
    // An explicit null counts as missing and leaves the default.
    if (it == group->end() || it->is_null()) return;
    try {
      read_member(*it, m);
    } catch (const std::exception& e) {
      throw std::runtime_error(fmt::format("{}.{}: {}", config_group_name(g), name, e.what()));
    }
  });
  cfg = std::move(out);
}

void from_json(const json& j) { from_json(j, g_config); }

json hotkeys_to_json(const HotkeyMap& map) {
  json out = json::object();
  for (const auto& [path, hk] : map) {
    json trigger = json::object();
    switch (hk.trigger.kind) {
      case HotkeyTrigger::KeyCode:
        trigger["type"] = "keycode";
        trigger["value"] = static_cast<std::uint32_t>(hk.trigger.value);
        break;
      case HotkeyTrigger::MouseButton:
        trigger["type"] = "mousebutton";
        trigger["value"] = static_cast<std::uint32_t>(hk.trigger.value);
        break;
      // No value is written for this kind, and trigger_from_json asks for none when it reads
      // "none".
      default: trigger["type"] = "none"; break;
    }
    out[path] =
        json{{"trigger", std::move(trigger)}, {"ctrl", hk.ctrl}, {"shift", hk.shift}, {"alt", hk.alt}};
  }
  return out;
}

HotkeyTrigger trigger_from_json(const json& j) {
  std::string type = read_string(member(j, "type"));
  if (type == "mousebutton") return HotkeyTrigger::mouse_button(read_i32(member(j, "value")));
  if (type == "keycode") return HotkeyTrigger::keycode(read_i32(member(j, "value")));
  if (type == "none") return HotkeyTrigger::none();
  throw std::runtime_error("Unknown Trigger type: " + type);
}

void hotkeys_from_json(const json& j, HotkeyMap& map) {
  // Anything but an object is passed over silently, so the map keeps what it had, here the
  // defaults when called from from_json.
  if (!j.is_object()) return;
  HotkeyMap out;
  for (const auto& [path, v] : j.items()) {
    try {
      Hotkey hk;
      // The legacy number wins when both forms are present. Both forms need all three modifiers; a
      // missing one refuses the load with the hotkey's path in the message.
      if (auto legacy = json_try_get_key(v))
        hk.trigger = legacy->trigger;
      else
        hk.trigger = trigger_from_json(member(v, "trigger"));
      hk.ctrl = read_bool(member(v, "ctrl"));
      hk.shift = read_bool(member(v, "shift"));
      hk.alt = read_bool(member(v, "alt"));
      out[path] = hk;
    } catch (const std::exception& e) {
      throw std::runtime_error(fmt::format("hotkey '{}': {}", path, e.what()));
    }
  }
  map = std::move(out);
}

std::string dump_config_text(const json& j) {
  std::string text;
  try {
    // The strict dump throws on text that is not UTF-8. Trying it first means the lossy dump and
    // its warning happen only when needed.
    text = j.dump(2);
  } catch (const json::type_error& e) {
    config_log()->warn(
        "[CONFIG] A setting holds text that is not UTF-8; its bad bytes are saved as U+FFFD ({})", e.what());
    text = j.dump(2, ' ', false, json::error_handler_t::replace);
  }
  // The dump breaks lines only between members (a line feed inside a string is escaped), so every
  // '\n' here is a line end.
  std::string out;
  // Leaves room for one added '\r' per 16 bytes: 1,600 bytes reserve 1,700. With shorter lines the
  // string simply grows.
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace ConfigStore
