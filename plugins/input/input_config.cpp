/*
 * Holds the live settings and converts them to and from their JSON file. A load parses into a
 * separate record and replaces the live one only when everything was read; otherwise the defaults
 * apply and the next save must first copy the existing file aside. Each reader starts from a
 * default record, so missing keys take defaults and unknown keys are ignored. Load and save both
 * finish with input_ensure_device, which brings the open device in line with the preference.
 */
#include "plugins/input/input_config.h"

#include <SDL3/SDL_guid.h>
#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "platform/atomic_file.h"
#include "plugins/input/input_devices.h"
#include "plugins/plugin_abi.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
InputConfig g_live;
const InputConfig g_defaults;
// Set when a load fell back to the defaults: the next save first keeps the user's file aside, so a
// single mistyped value never costs the mappings it sits beside.
bool g_backup_pending = false;

// find() on a JSON value that is not an object returns end(), so without this check an array or a
// number would load silently as all defaults.
void require_object(const json& j, const char* record) {
  if (!j.is_object()) throw std::domain_error(fmt::format("{} expected JSON object", record));
}

// A float read into an integer field is truncated toward zero; one the field cannot hold fails the
// read like any other bad value (its conversion would be undefined). So does a number beyond a float
// field's range: it would load as infinity, be saved as null, and fail the next start's load instead.
template <typename T>
T read_value(const json& v, const char* key) {
  if constexpr (std::is_floating_point_v<T>) {
    // Written as a negated <= so that NaN is refused as well. 1e39 fits a double but not a float,
    // and is refused here.
    if (v.is_number() && !(std::fabs(v.get<double>()) <= double(std::numeric_limits<T>::max())))
      throw std::out_of_range(fmt::format("\"{}\" is out of range", key));
  }
  if constexpr (std::is_integral_v<T>) {
    if (v.is_number_float()) {
      const double d = v.get<double>();
      // The bounds lie one outside the type's range and are exclusive, because truncation follows:
      // for int32_t 2147483647.9 passes and becomes 2147483647, while 2147483648.0 is refused.
      if (!(d > double(std::numeric_limits<T>::min()) - 1.0 && d < double(std::numeric_limits<T>::max()) + 1.0))
        throw std::out_of_range(fmt::format("\"{}\" is out of range", key));
    }
  }
  return v.get<T>();
}

template <typename T>
void read_key(const json& j, const char* key, T& out) {
  // A missing key leaves `out` at the default its caller put there. A key that is present with
  // null or text for a number throws and fails the whole load.
  auto it = j.find(key);
  if (it != j.end()) out = read_value<T>(*it, key);
}

void read_array4(const json& j, const char* key, int32_t (&out)[4]) {
  auto it = j.find(key);
  if (it == j.end()) return;
  // at() throws when the array has fewer than four elements or the value is no array; elements
  // after the fourth are ignored.
  for (size_t i = 0; i < 4; ++i) out[i] = read_value<int32_t>(it->at(i), key);
}

std::string guid_text(const SDL_GUID& guid) {
  // 32 hexadecimal digits and the terminator.
  char buffer[33] = {};
  SDL_GUIDToString(guid, buffer, sizeof buffer);
  return buffer;
}
}  // namespace

ControllerConfig controller_config_keyboard_defaults() {
  ControllerConfig c;
  c.c_right.key = 0x27;
  c.c_left.key = 0x25;
  c.c_down.key = 0x28;
  c.c_up.key = 0x26;
  c.a.key = 0x20;
  c.b.key = 0x42;
  c.z.key = 0x5A;
  c.start.key = 0x0D;
  c.l.key = 0x4C;
  c.r.key = 0x52;
  // The fields are axis, key_negative and key_positive; axis -1 makes the reader use the keys. For
  // Y the negative key ends up as +127, because input_get_device_keys flips that axis. The d-pad
  // stays unbound.
  c.x = {-1, 0x41, 0x44};
  c.y = {-1, 0x57, 0x53};
  c.mag1.key = 0x4D;
  c.mag2.key = 0x43;
  return c;
}

void to_json(json& j, const ButtonMapping& v) {
  j = json{{"button", v.button}, {"axis", v.axis},         {"axis_direction", v.axis_direction},
           {"hat", v.hat},       {"hat_mask", v.hat_mask}, {"key", v.key}};
}

void from_json(const json& j, ButtonMapping& v) {
  require_object(j, "ButtonMapping");
  // Read into a fresh record and assigned last: an exception halfway leaves `v` untouched, and
  // missing keys give defaults instead of keeping old values of `v`.
  ButtonMapping m;
  read_key(j, "button", m.button);
  read_key(j, "axis", m.axis);
  read_key(j, "axis_direction", m.axis_direction);
  read_key(j, "hat", m.hat);
  read_key(j, "hat_mask", m.hat_mask);
  read_key(j, "key", m.key);
  v = m;
}

void to_json(json& j, const AxisMapping& v) {
  j = json{{"axis", v.axis}, {"key_negative", v.key_negative}, {"key_positive", v.key_positive}};
}

void from_json(const json& j, AxisMapping& v) {
  require_object(j, "AxisMapping");
  AxisMapping m;
  read_key(j, "axis", m.axis);
  read_key(j, "key_negative", m.key_negative);
  read_key(j, "key_positive", m.key_positive);
  v = m;
}

// One list drives both the writer and the reader, so a field added here is saved and loaded
// together. The field's name is also its key in the file; renaming it makes existing files lose
// that setting.
#define QN_CONTROLLER_BUTTONS(X) \
  X(dpad_right)                  \
  X(dpad_left)                   \
  X(dpad_down)                   \
  X(dpad_up) X(c_right) X(c_left) X(c_down) X(c_up) X(a) X(b) X(z) X(start) X(l) X(r) X(mag1) X(mag2)

void to_json(json& j, const ControllerConfig& v) {
  j = json::object();
#define QN_W(f) j[#f] = v.f;
  QN_CONTROLLER_BUTTONS(QN_W)
#undef QN_W
  j["x"] = v.x;
  j["y"] = v.y;
  j["x_scale"] = v.x_scale;
  j["y_scale"] = v.y_scale;
  j["mag1_val"] = v.mag1_val;
  j["mag2_val"] = v.mag2_val;
}

void from_json(const json& j, ControllerConfig& v) {
  require_object(j, "ControllerConfig");
  ControllerConfig c;
#define QN_R(f) read_key(j, #f, c.f);
  QN_CONTROLLER_BUTTONS(QN_R)
#undef QN_R
  read_key(j, "x", c.x);
  read_key(j, "y", c.y);
  read_key(j, "x_scale", c.x_scale);
  read_key(j, "y_scale", c.y_scale);
  read_key(j, "mag1_val", c.mag1_val);
  read_key(j, "mag2_val", c.mag2_val);
  v = c;
}

// These lists work like the button list above: each name is both the field and its JSON key.
#define QN_INPUT_FLAGS(X)                                                                     \
  X(always_on_top)                                                                            \
  X(float_from_parent)                                                                        \
  X(titlebar)                                                                                 \
  X(client_drag)                                                                              \
  X(loop_combo) X(relative_mode) X(approach_mode) X(wrap_joystick) X(disallow_joystick_reset) \
      X(input_when_emu_unfocused)
#define QN_INPUT_ARRAYS(X) \
  X(dialog_expanded) X(controller_active) X(controller_mempak) X(controller_rumblepak)

void to_json(json& j, const InputConfig& v) {
  j = json::object();
#define QN_W(f) j[#f] = v.f;
  QN_INPUT_FLAGS(QN_W)
#undef QN_W
#define QN_WA(f) j[#f] = json::array({v.f[0], v.f[1], v.f[2], v.f[3]});
  QN_INPUT_ARRAYS(QN_WA)
#undef QN_WA
  j["controller_config"] = json::array(
      {v.controller_config[0], v.controller_config[1], v.controller_config[2], v.controller_config[3]});
  // A preference that is not set is written as null, which from_json reads back as not set.
  j["preferred_device_guid"] = v.preferred_device_guid ? json(guid_text(*v.preferred_device_guid)) : json();
  j["preferred_device_path"] = v.preferred_device_path ? json(*v.preferred_device_path) : json();
}

void from_json(const json& j, InputConfig& v) {
  require_object(j, "InputConfig");
  InputConfig c;
#define QN_R(f) read_key(j, #f, c.f);
  QN_INPUT_FLAGS(QN_R)
#undef QN_R
#define QN_RA(f) read_array4(j, #f, c.f);
  QN_INPUT_ARRAYS(QN_RA)
#undef QN_RA
  if (auto it = j.find("controller_config"); it != j.end()) {
    // Each element starts from the unbound mapping, so keys it lacks stay unbound even for controller 1.
    for (size_t i = 0; i < 4; ++i) {
      // The array must have four elements, since at() throws on a shorter one and the load then
      // falls back to the defaults.
      ControllerConfig cc;
      from_json(it->at(i), cc);
      c.controller_config[i] = cc;
    }
  }
  if (auto it = j.find("preferred_device_guid"); it != j.end() && !it->is_null()) {
    c.preferred_device_guid =
        it->is_string() ? SDL_StringToGUID(it->get_ref<const std::string&>().c_str()) : SDL_GUID{};
  }
  // Unlike the GUID, a path that is neither null nor text fails the whole load.
  if (auto it = j.find("preferred_device_path"); it != j.end() && !it->is_null())
    c.preferred_device_path = it->get<std::string>();
  v = c;
}

InputConfig& input_config() {
  return g_live;
}
const InputConfig& input_default_config() {
  return g_defaults;
}

fs::path input_config_path() {
  // When the host names no folder this is the bare file name, relative to the working directory.
  return input_data_folder() / "OrvoInput.json";
}

fs::path input_data_folder() {
  std::string text;
  const VireoHostServices* s = input_host_services();
  if (s && s->copy_app_data_path) {
    // The first call asks for the size, the second fills the buffer. A size of 0 or 1 counts as no
    // folder, and c_str() below cuts the text at its terminator.
    size_t needed = s->copy_app_data_path(nullptr, 0);
    if (needed > 1) {
      std::string buffer(needed, '\0');
      s->copy_app_data_path(buffer.data(), needed);
      text.assign(buffer.c_str());
    }
  }
  // Going through char8_t makes the path read the bytes as UTF-8; a plain char string would be
  // taken in the system's code page on Windows.
  return fs::path(std::u8string(text.begin(), text.end()));
}

namespace {
std::string u8(const fs::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Copies the file to the first free name of file.bak, file.bak.1, ... so no earlier backup is lost.
// False when no copy could be made (the file then must not be replaced).
bool keep_backup(const fs::path& file) {
  std::error_code ec;
  // With no file there is nothing to lose, so the save may go on; if its existence cannot be
  // determined, the answer is false.
  if (!fs::exists(file, ec)) return !ec;
  for (int n = 0; n < 1000; ++n) {
    fs::path bak = file;
    bak += n == 0 ? std::string(".bak") : fmt::format(".bak.{}", n);
    if (fs::exists(bak, ec) || ec) continue;
    // copy_options::none makes an existing target an error, so a name taken since the check above
    // is not overwritten: file_exists moves on to the next number, and another error ends the
    // search.
    if (fs::copy_file(file, bak, fs::copy_options::none, ec)) {
      input_log_warn(fmt::format("The unreadable OrvoInput.json is kept as '{}'", u8(bak)));
      return true;
    }
    if (ec != std::errc::file_exists) break;
  }
  input_log_error(fmt::format("Cannot keep a backup of '{}'{}{}; it is not replaced", u8(file),
                              ec ? ": " : "", ec ? ec.message() : std::string()));
  return false;
}
}  // namespace

void input_config_save() {
  input_log_trace("Saving config...");
  fs::path path = input_config_path();
  if (g_backup_pending) {
    // The user's unreadable file stays in place until a copy of it exists.
    if (!keep_backup(path)) {
      input_ensure_device();
      return;
    }
    // Cleared only after the copy succeeded, so a failed backup is tried again at the next save.
    g_backup_pending = false;
  }
  json j = g_live;
  std::string error;
  if (!platform::write_file_atomic(path, j.dump(2), &error))
    input_log_warn(fmt::format("Cannot write '{}': {}", u8(path), error));
  // When only a GUID was preferred, this can fill in the path after the file was written; the path
  // then reaches the file at the next save.
  input_ensure_device();
}

void input_config_load() {
  input_log_trace("Loading config...");
  fs::path path = input_config_path();
  std::error_code ec;
  bool exists = fs::exists(path, ec);
  if (!ec && !exists) {
    g_live = g_defaults;
    input_config_save();
    input_ensure_device();
    return;
  }
  try {
    // An error while looking for the file is a failed load, not a first start: treating it as
    // missing would write the defaults without a backup.
    if (ec) throw std::runtime_error(ec.message());
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("the file cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    // Parsed into a local record, so an exception here cannot leave g_live half replaced.
    InputConfig loaded = json::parse(text.str()).get<InputConfig>();
    g_live = loaded;
    g_backup_pending = false;
  } catch (const std::exception& e) {
    input_log_warn("Config load failed, using defaults...");
    input_log_warn(fmt::format("'{}': {}", u8(path), e.what()));
    g_live = g_defaults;
    g_backup_pending = true;
  }
  input_ensure_device();
}
