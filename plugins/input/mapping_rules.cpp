/*
 * Turns bindings into display text, reads magnitudes, captures new bindings and converts presets
 * to and from JSON. A capture starts with one of the begin functions, which point a BindingCapture
 * at the mapping to change; keys and device events are then offered to it until one fits, is
 * written straight into that mapping and resets the capture. Names of axes and buttons depend on
 * whether the open device is a gamepad, so the same binding can read differently later.
 */
#include "plugins/input/mapping_rules.h"

#include <SDL3/SDL_gamepad.h>
#include <fmt/format.h>

#include <cctype>
#include <climits>
#include <nlohmann/json.hpp>

#include "plugins/input/input_devices.h"

namespace {

const char* fixed_vk_name(uint32_t vk) {
  switch (vk) {
    case 0x01: return "LMB";
    case 0x02: return "RMB";
    case 0x04: return "MMB";
    case 0x05: return "XMB1";
    case 0x06: return "XMB2";
    case 0x08: return "Backspace";
    case 0x09: return "Tab";
    case 0x0C: return "Clear";
    case 0x0D: return "Enter";
    case 0x13: return "Pause";
    case 0x14: return "Caps";
    case 0x20: return "Space";
    case 0x21: return "PageUp";
    case 0x22: return "PageDn";
    case 0x23: return "End";
    case 0x24: return "Home";
    case 0x25: return "Left";
    case 0x26: return "Up";
    case 0x27: return "Right";
    case 0x28: return "Down";
    case 0x29: return "Select";
    case 0x2A: return "Print";
    case 0x2C: return "PrintScrn";
    case 0x2D: return "Insert";
    case 0x2E: return "Delete";
    case 0x2F: return "Help";
    case 0x6A: return "Num*";
    case 0x6B: return "Num+";
    case 0x6D: return "Num-";
    case 0x6E: return "Num.";
    case 0x6F: return "Num/";
    case 0x90: return "NumLock";
    case 0x91: return "ScrollLock";
    case 0xBA: return ";:";
    case 0xBB: return "=+";
    case 0xBC: return ",";
    case 0xBD: return "-_";
    case 0xBE: return ".";
    case 0xBF: return "/?";
    case 0xC0: return "`~";
    case 0xDB: return "[{";
    case 0xDC: return "\\|";
    case 0xDD: return "]}";
    case 0xDE: return "'\"";
  }
  return nullptr;
}

// The mask is a set of bits, so diagonals are sums: 1 (up) + 2 (right) = 3. Combinations without a
// name, such as 5, are shown as the number.
std::string hat_direction(int mask) {
  switch (mask) {
    case 1: return "Up";
    case 2: return "Right";
    case 3: return "Up+Right";
    case 4: return "Down";
    case 6: return "Down+Right";
    case 8: return "Left";
    case 9: return "Up+Left";
    case 12: return "Down+Left";
  }
  return std::to_string(mask);
}

// SDL gives null for an axis it does not know, so the numbered text also serves a gamepad.
std::string axis_name(int axis) {
  if (input_is_gamepad_open()) {
    const char* s = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(axis));
    if (s) return s;
  }
  return fmt::format("Axis {}", axis);
}

std::string button_name(int button) {
  if (input_is_gamepad_open()) {
    const char* s = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
    if (s) return s;
  }
  return fmt::format("Button {}", button);
}

// Clears the target pointers along with the mode, so a later key or event cannot write to the old
// mapping.
void end(BindingCapture& c) {
  c = BindingCapture{};
}

}  // namespace

// Digits and capital letters have key codes equal to their ASCII characters. The other ranges
// count from their base: 0x61 gives "Num1", 0x70 gives "F1". Unnamed codes appear in decimal, 0xA0
// as "(160)".
std::string input_vk_name(uint32_t vk) {
  if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) return std::string(1, static_cast<char>(vk));
  if (vk >= 0x60 && vk <= 0x69) return fmt::format("Num{}", vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return fmt::format("F{}", vk - 0x6F);
  if (const char* s = fixed_vk_name(vk)) return s;
  return fmt::format("({})", vk);
}

// The first source set wins, in the order hat, axis, button, key. Unset is -1 for the device
// fields but 0 for the key.
std::string input_binding_text(const ButtonMapping& m) {
  if (m.hat >= 0) return fmt::format("Hat {} {}", m.hat, hat_direction(m.hat_mask));
  if (m.axis != -1) return axis_name(m.axis) + (m.axis_direction < 0 ? " -" : m.axis_direction > 0 ? " +" : "");
  if (m.button != -1) return button_name(m.button);
  if (m.key != 0) return input_vk_name(static_cast<uint32_t>(m.key));
  return {};
}

AxisTexts input_axis_binding_text(const AxisMapping& m) {
  AxisTexts t;
  // A device axis hides any keys still stored in the mapping.
  if (m.axis == -1) {
    if (m.key_negative) t.negative = input_vk_name(static_cast<uint32_t>(m.key_negative));
    if (m.key_positive) t.positive = input_vk_name(static_cast<uint32_t>(m.key_positive));
  } else {
    t.negative = t.positive = axis_name(m.axis);
  }
  return t;
}

// Examples: " +42x" gives 42, "-5" gives 0, "300" gives 128, and "abc" or "--5" gives nothing.
std::optional<uint32_t> input_parse_magnitude(std::string_view text) {
  text = text.substr(0, 15);
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  // 15 characters hold at most 15 digits: no overflow of 64 bits, and std::stol's range is long's.
  int64_t v = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) v = v * 10 + (text[i++] - '0');
  if (negative) v = -v;
  // The width of long decides here: 99999999999 is refused where long has 32 bits, but clamped to
  // 128 where it has 64.
  if (v > LONG_MAX || v < LONG_MIN) return std::nullopt;
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 128));
}

// The capture keeps only a pointer, so the target must outlive it. Beginning again replaces a
// capture still in progress without touching its target.
void input_capture_begin_button(BindingCapture& c, ButtonMapping& target) {
  c = BindingCapture{BindingCaptureMode::button, &target, nullptr, 0};
}

void input_capture_begin_axis(BindingCapture& c, AxisMapping& target, int direction) {
  c = BindingCapture{BindingCaptureMode::axis, nullptr, &target, direction};
}

bool input_capture_key(BindingCapture& c, int vk, bool device_preferred) {
  // The capture stays active, still waiting for a device event.
  if (device_preferred) return false;
  if (c.mode == BindingCaptureMode::button) {
    *c.button = ButtonMapping{-1, -1, 0, -1, 0, vk};
  } else if (c.mode == BindingCaptureMode::axis) {
    // Dropping the axis lets the keys take effect in the binding text. Only the key for the
    // captured direction changes; the opposite one is kept.
    c.axis->axis = -1;
    (c.direction == 0 ? c.axis->key_negative : c.axis->key_positive) = vk;
  } else {
    return false;
  }
  end(c);
  return true;
}

// Each refusal returns false and leaves the capture waiting, so unsuitable events can be passed in
// freely. The mode is tested first because the target pointers are null when nothing is being
// captured.
bool input_capture_event(BindingCapture& c, const SDL_Event& e) {
  if (c.mode == BindingCaptureMode::none) return false;
  const std::optional<SDL_JoystickID> open = input_get_open_device_id();
  if (!open) return false;
  // SDL also reports a gamepad's input as joystick events, with numbering of its own. Listening to
  // one family only keeps the stored number in line with how the device is open.
  const bool gamepad = input_is_gamepad_open();
  const bool button_mode = c.mode == BindingCaptureMode::button;
  if (gamepad && e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    if (e.gbutton.which != *open || !button_mode) return false;
    *c.button = ButtonMapping{e.gbutton.button, -1, 0, -1, 0, 0};
  } else if (!gamepad && e.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN) {
    if (e.jbutton.which != *open || !button_mode) return false;
    *c.button = ButtonMapping{e.jbutton.button, -1, 0, -1, 0, 0};
  } else if ((gamepad && e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) ||
             (!gamepad && e.type == SDL_EVENT_JOYSTICK_AXIS_MOTION)) {
    const SDL_JoystickID which = gamepad ? e.gaxis.which : e.jaxis.which;
    const int axis = gamepad ? e.gaxis.axis : e.jaxis.axis;
    const int value = gamepad ? e.gaxis.value : e.jaxis.value;
    // An axis must pass about half its travel, so drift or a light touch binds nothing: 16000 is
    // refused, 16001 accepted.
    if (which != *open || (value <= 16000 && value >= -16000)) return false;
    // A button needs the side the axis was pushed to; a stick takes the whole axis, whatever the
    // capture's direction, and loses both its keys.
    if (button_mode) {
      *c.button = ButtonMapping{-1, axis, value > 0 ? 1 : -1, -1, 0, 0};
    } else {
      *c.axis = AxisMapping{axis, 0, 0};
    }
  } else if (!gamepad && e.type == SDL_EVENT_JOYSTICK_HAT_MOTION) {
    // Value 0 is the hat returning to its centre, not a press.
    if (e.jhat.which != *open || !button_mode || e.jhat.value == 0) return false;
    *c.button = ButtonMapping{-1, -1, 0, e.jhat.hat, e.jhat.value, 0};
  } else {
    return false;
  }
  end(c);
  return true;
}

// The numbers are SDL gamepad indices and would select other controls on a device opened as a
// plain joystick. Fields not set here keep the defaults of ControllerConfig.
ControllerConfig input_gamepad_preset() {
  ControllerConfig c;
  c.a.button = 0;
  c.b.button = 1;
  c.z.button = 2;
  c.start.button = 6;
  c.l.button = 9;
  c.r.button = 10;
  c.x.axis = 0;
  c.y.axis = 1;
  c.mag1_val = 54;
  c.mag2_val = 16;
  return c;
}

std::string input_preset_text(const ControllerConfig& config) {
  nlohmann::json j = config;
  return j.dump();
}

bool input_preset_parse(std::span<const uint8_t> bytes, ControllerConfig& out, std::string* error) {
  try {
    const nlohmann::json j = nlohmann::json::parse(bytes.begin(), bytes.end());
    // Text such as "[1]" or "5" is valid JSON, so parsing alone does not reject it.
    if (!j.is_object()) {
      if (error) *error = "not a JSON object";
      return false;
    }
    // Filled apart from out, because from_json may throw after reading some of the keys; out is
    // assigned only once all of them have been read.
    ControllerConfig parsed{};
    from_json(j, parsed);
    out = parsed;
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}
