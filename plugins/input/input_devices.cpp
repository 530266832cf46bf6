/*
 * Keeps at most one SDL device open, chosen by the preferred path and GUID in the settings, and
 * combines it with the keyboard into an input word for each of the four controllers, which all
 * share that device. Enumeration, done on demand and after device events, ends in
 * input_ensure_device, which keeps, closes or opens the device. With nothing open, device mappings
 * read as at rest while key mappings still work. The state here has no lock, so the calls must
 * stay on one thread.
 */
#include "plugins/input/input_devices.h"

#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {
// For a gamepad, `joystick` is borrowed from `gamepad` and must not be closed separately;
// otherwise `joystick` is the handle to close.
struct InputOpenDevice {
  SDL_Gamepad* gamepad = nullptr;
  SDL_Joystick* joystick = nullptr;
  std::optional<SDL_JoystickID> id;
  std::optional<SDL_GUID> guid;
  std::optional<std::string> path;
  bool is_gamepad = false;
  // Opened through the GUID in place of a preferred path that no connected device had: a twin of
  // the chosen pad, or the chosen pad on another port.
  bool stand_in = false;
};

std::vector<InputDevice> g_devices;
InputOpenDevice g_open;

constexpr char k_not_connected[] = "Configured input device is not connected";

std::map<SDL_JoystickID, std::string> g_fake_paths;

std::optional<std::string> device_path(SDL_JoystickID id) {
  // A path set by input_fake_device_path wins over the one SDL reports.
  if (const auto it = g_fake_paths.find(id); it != g_fake_paths.end()) return it->second;
  if (const char* p = SDL_GetJoystickPathForID(id)) return std::string(p);
  return std::nullopt;
}

// SDL numbers a gamepad's axes by a fixed layout and a plain joystick's by the device's own order,
// so the same index may mean different axes.
int axis_value(int32_t axis) {
  if (!g_open.joystick) return 0;
  if (g_open.is_gamepad) return SDL_GetGamepadAxis(g_open.gamepad, static_cast<SDL_GamepadAxis>(axis));
  return SDL_GetJoystickAxis(g_open.joystick, axis);
}

bool key_held(int32_t vk) {
  // The top bit of the 16-bit state means the key is down now; the other bits are ignored.
  return (static_cast<uint16_t>(input_key_state(vk)) & 0x8000) != 0;
}

bool guid_equal(const SDL_GUID& a, const SDL_GUID& b) {
  return std::memcmp(a.data, b.data, 16) == 0;
}

// Scales the stick to length `val` and keeps its direction, lengthening short vectors too: (30,
// 40) has length 50, so 16 gives 9.6 and 12.8, truncated to (9, 12).
uint32_t set_magnitude(uint32_t word, uint32_t val) {
  int x = static_cast<int8_t>((word >> 16) & 0xFF);
  int y = static_cast<int8_t>((word >> 24) & 0xFF);
  int d = x * x + y * y;
  // A centred stick has no direction and would divide by zero; a length of 128 or more might not
  // fit the signed byte, so the word stays as it is.
  if (d == 0 || val >= 128) return word;
  float len = std::sqrt(static_cast<float>(d));
  int nx = static_cast<int>(static_cast<float>(x) * static_cast<float>(val) / len);
  int ny = static_cast<int>(static_cast<float>(y) * static_cast<float>(val) / len);
  return (word & 0xFFFFu) | ((static_cast<uint32_t>(nx) & 0xFF) << 16) |
         ((static_cast<uint32_t>(ny) & 0xFF) << 24);
}

// A hand-edited scale above 1 would otherwise wrap the byte (full right turning into left).
int scaled(int v, float scale) {
  float p = static_cast<float>(v) * scale;
  if (!(p > -128.0f)) return p < 0 ? -128 : 0;  // NaN centres
  if (p > 127.0f) return 127;
  return static_cast<int>(p);
}
}  // namespace

bool input_read_button_mapping(const ButtonMapping& m) {
  // The first bound source decides, in the order hat, axis, button, key; a key is read only when
  // the other three are unbound.
  if (m.hat >= 0) {
    if (!g_open.joystick || g_open.is_gamepad || m.hat_mask == 0) return false;
    uint8_t bits = SDL_GetJoystickHat(g_open.joystick, m.hat);
    // Every bit of the mask must be set: a mask for up and right together needs the diagonal,
    // while a mask for up alone also matches that diagonal.
    return (bits & m.hat_mask) == m.hat_mask;
  }
  if (m.axis != -1) {
    int v = axis_value(m.axis);
    if (m.axis_direction < 0) return v < -16000;
    if (m.axis_direction > 0) return v > 16000;
    // Direction 0 accepts a deflection either way. The threshold is a little under half of the
    // full 32767.
    return std::abs(v) > 16000;
  }
  if (m.button != -1) {
    if (!g_open.joystick) return false;
    if (g_open.is_gamepad)
      return SDL_GetGamepadButton(g_open.gamepad, static_cast<SDL_GamepadButton>(m.button));
    return SDL_GetJoystickButton(g_open.joystick, m.button);
  }
  return m.key != 0 && key_held(m.key);
}

int input_read_axis_mapping(const AxisMapping& m) {
  if (m.axis == -1) {
    bool neg = m.key_negative != 0 && key_held(m.key_negative);
    bool pos = m.key_positive != 0 && key_held(m.key_positive);
    // The negative key wins when both are down.
    if (neg) return -128;
    if (pos) return 127;
    return 0;
  }
  float v = static_cast<float>(axis_value(m.axis));
  // Full deflection 32767 gives 128, which the clamp brings to 127; 16384 gives 64.
  long r = std::lroundf(v / 32767.0f * 128.0f);
  return static_cast<int>(std::clamp(r, -128L, 127L));
}

uint32_t input_get_device_keys(int controller) {
  if (controller < 0 || controller > 3) return 0;
  const ControllerConfig c = input_config().controller_config[controller];
  const std::pair<const ButtonMapping*, int> buttons[] = {
      {&c.a, 7},     {&c.b, 6},       {&c.z, 5},         {&c.start, 4},     {&c.l, 13},
      {&c.r, 12},    {&c.dpad_up, 3}, {&c.dpad_down, 2}, {&c.dpad_left, 1}, {&c.dpad_right, 0},
      {&c.c_up, 11}, {&c.c_down, 10}, {&c.c_left, 9},    {&c.c_right, 8}};
  uint32_t word = 0;
  for (const auto& [m, bit] : buttons)
    if (input_read_button_mapping(*m)) word |= 1u << bit;
  int x = input_read_axis_mapping(c.x);
  int y = input_read_axis_mapping(c.y);
  // SDL's Y grows downward and the word's upward, so the sign is flipped. The extremes are swapped
  // by hand because -(-128) is 128, which does not fit the byte; full deflection stays full both
  // ways.
  y = y == -128 ? 127 : y == 127 ? -128 : -y;
  word |= (static_cast<uint32_t>(scaled(x, c.x_scale)) & 0xFF) << 16;
  word |= (static_cast<uint32_t>(scaled(y, c.y_scale)) & 0xFF) << 24;
  // Applied after the scales, so the modifier sets the final length whatever the scales are. When
  // both modifiers are held, mag1 wins.
  if (input_read_button_mapping(c.mag1)) {
    word = set_magnitude(word, c.mag1_val);
  } else if (input_read_button_mapping(c.mag2) && !input_read_button_mapping(c.mag1)) {
    word = set_magnitude(word, c.mag2_val);
  }
  return word;
}

void input_log_device(const char* action, const SDL_GUID& guid, bool gamepad) {
  char text[33] = {};
  SDL_GUIDToString(guid, text, sizeof text);
  input_log_info(fmt::format("{} {} {}", action, gamepad ? "gamepad" : "joystick", text));
}

void input_close_device() {
  // Closing the gamepad also releases its joystick, so just one of the two calls may be made.
  if (g_open.gamepad) {
    SDL_CloseGamepad(g_open.gamepad);
  } else if (g_open.joystick) {
    SDL_CloseJoystick(g_open.joystick);
  }
  g_open = {};
}

bool input_open_device(SDL_JoystickID id) {
  // The old device goes first, so a failed open leaves nothing open. This also clears `stand_in`,
  // which the caller sets again afterwards if needed.
  input_close_device();
  g_open.is_gamepad = SDL_IsGamepad(id);
  if (g_open.is_gamepad) {
    g_open.gamepad = SDL_OpenGamepad(id);
    if (g_open.gamepad) g_open.joystick = SDL_GetGamepadJoystick(g_open.gamepad);
  } else {
    g_open.joystick = SDL_OpenJoystick(id);
  }
  if (!g_open.joystick) {
    if (g_open.gamepad) SDL_CloseGamepad(g_open.gamepad);
    g_open = {};
    return false;
  }
  g_open.id = id;
  g_open.guid = SDL_GetJoystickGUID(g_open.joystick);
  g_open.path = device_path(id);
  input_log_device("Opened", *g_open.guid, g_open.is_gamepad);
  return true;
}

std::optional<SDL_JoystickID> input_get_open_device_id() {
  return g_open.id;
}
bool input_is_gamepad_open() {
  return g_open.joystick && g_open.is_gamepad;
}

namespace {
bool path_connected(const std::string& path) {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  if (!ids) return false;
  bool found = false;
  for (int i = 0; i < count && !found; ++i) found = device_path(ids[i]) == path;
  SDL_free(ids);
  return found;
}
}  // namespace

void input_ensure_device() {
  InputConfig& cfg = input_config();
  if (g_open.joystick) {
    bool connected = SDL_JoystickConnected(g_open.joystick);
    // Stays false when neither a path nor a GUID is preferred: an open device is then closed and
    // no other is opened.
    bool matches = false;
    if (cfg.preferred_device_path) {
      matches = g_open.path && *g_open.path == *cfg.preferred_device_path;
      // A stand-in plays on while the chosen pad is away; the chosen one back on its port wins.
      if (!matches && g_open.stand_in && cfg.preferred_device_guid && g_open.guid)
        matches = guid_equal(*g_open.guid, *cfg.preferred_device_guid) && !path_connected(*cfg.preferred_device_path);
    } else if (cfg.preferred_device_guid && g_open.guid) {
      matches = guid_equal(*g_open.guid, *cfg.preferred_device_guid);
    }
    // A device that SDL now classes differently, as a gamepad instead of a joystick or the
    // reverse, is reopened through the matching interface.
    if (connected && g_open.id && matches && g_open.is_gamepad == SDL_IsGamepad(*g_open.id)) return;
    if (g_open.guid) input_log_device("Closing", *g_open.guid, g_open.is_gamepad);
    input_close_device();
  }
  if (!cfg.preferred_device_path && !cfg.preferred_device_guid) return;
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  if (!ids) {
    input_log_warn(k_not_connected);
    return;
  }
  std::optional<SDL_JoystickID> found;
  if (cfg.preferred_device_path) {
    // An exact path match goes first, as it tells two identical pads apart.
    for (int i = 0; i < count && !found; ++i) {
      const auto p = device_path(ids[i]);
      if (p && *cfg.preferred_device_path == *p) found = ids[i];
    }
  }
  // Without a path the GUID chooses. A stored path that matches nothing falls back to the GUID only
  // when one connected device has it, so a pad plugged into another port keeps working; with two
  // identical pads the other one is not the chosen one, and taking it would move the player's input
  // to it. The one device reached that way may still be a twin of the chosen pad (unplugged now), so
  // its path is never stored: the preference keeps naming the chosen one, which is opened again
  // when it comes back.
  bool stand_in = false;
  if (!found && cfg.preferred_device_guid) {
    int matching = 0;
    std::optional<SDL_JoystickID> first;
    for (int i = 0; i < count; ++i) {
      if (!guid_equal(SDL_GetJoystickGUIDForID(ids[i]), *cfg.preferred_device_guid)) continue;
      ++matching;
      if (!first) first = ids[i];
    }
    if (!cfg.preferred_device_path || matching == 1) found = first;
    stand_in = found && cfg.preferred_device_path;
  }
  SDL_free(ids);
  if (!found) {
    input_log_warn(k_not_connected);
    return;
  }
  if (input_open_device(*found)) {
    g_open.stand_in = stand_in;
    // A device chosen by GUID alone is pinned to its path from now on, so an identical pad does
    // not take its place.
    if (g_open.path && !cfg.preferred_device_path) cfg.preferred_device_path = g_open.path;
  } else {
    input_log_warn(fmt::format("Failed to open input device: {}", SDL_GetError()));
  }
}

void input_enumerate_devices() {
  g_devices.clear();
  // The keyboard entry is present even when SDL lists no device, so an empty list means that no
  // enumeration has run yet; input_get_devices relies on this.
  g_devices.push_back({InputDeviceKind::keyboard, std::nullopt, std::nullopt, std::nullopt, "Keyboard"});
  int count = 0;
  if (SDL_JoystickID* ids = SDL_GetJoysticks(&count)) {
    for (int i = 0; i < count; ++i) {
      SDL_JoystickID id = ids[i];
      bool gamepad = SDL_IsGamepad(id);
      const char* name = SDL_GetJoystickNameForID(id);
      InputDevice d;
      d.kind = gamepad ? InputDeviceKind::gamepad : InputDeviceKind::joystick;
      d.id = id;
      d.guid = SDL_GetJoystickGUIDForID(id);
      d.path = device_path(id);
      d.name = gamepad ? std::string(name ? name : "Unknown gamepad")
                       : fmt::format("{} (Joystick)", name ? name : "Unknown controller");
      g_devices.push_back(std::move(d));
    }
    SDL_free(ids);
  }
  input_ensure_device();
}

const std::vector<InputDevice>& input_get_devices() {
  if (g_devices.empty()) input_enumerate_devices();
  // The next enumeration rebuilds this list, so callers must not keep references to its elements
  // across a device event.
  return g_devices;
}

void input_open_selected_device(SDL_JoystickID id) {
  InputConfig& cfg = input_config();
  // Stored before the open, so the choice survives a failure and a later input_ensure_device tries
  // it again.
  cfg.preferred_device_guid = SDL_GetJoystickGUIDForID(id);
  cfg.preferred_device_path = device_path(id);
  if (!input_open_device(id))
    input_log_warn(fmt::format("Failed to open selected input device: {}", SDL_GetError()));
}

void input_handle_device_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_EVENT_JOYSTICK_REMOVED:
    case SDL_EVENT_GAMEPAD_REMOVED:
      // Both removal events keep the id at the same place, so jdevice serves for either. Closing
      // comes before the enumeration, whose final step can then look for a replacement.
      if (g_open.id && *g_open.id == event.jdevice.which) input_close_device();
      input_enumerate_devices();
      break;
    case SDL_EVENT_JOYSTICK_ADDED:
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_KEYBOARD_ADDED:
    case SDL_EVENT_KEYBOARD_REMOVED:
      input_enumerate_devices();
      break;
    default:
      break;
  }
}

void input_fake_device_path(SDL_JoystickID id, const std::string& path) {
  // A device that is already open keeps the path copied when it was opened; the new one is seen in
  // later lookups.
  g_fake_paths[id] = path;
}

void input_real_device_paths() {
  g_fake_paths.clear();
}
