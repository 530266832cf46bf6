// The controller mapping dialog's rules, apart from its windows: the display texts of bindings and
// virtual keys, the magnitude boxes' number reading, the capture of a binding from a key or a device
// event, and the presets. GUI thread only.
#pragma once
#include <SDL3/SDL_events.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plugins/input/input_config.h"

std::string input_vk_name(uint32_t vk);
// The text of a button binding ("Hat 0 Up+Right", "Axis 3 +", "Button 5", a key's name; SDL's names
// with a gamepad open); empty when nothing is bound.
std::string input_binding_text(const ButtonMapping& mapping);
// The negative and positive texts of a stick binding: the keys' names, or the axis name in both.
struct AxisTexts {
  std::string negative, positive;
};
AxisTexts input_axis_binding_text(const AxisMapping& mapping);

// A magnitude box's text read as std::stol does (leading blanks, a sign, the digits up to the first
// other character), clamped to 0..128; none when no number can be read or it is out of range.
std::optional<uint32_t> input_parse_magnitude(std::string_view text);

enum class BindingCaptureMode { none = 0, button = 1, axis = 2 };
struct BindingCapture {
  BindingCaptureMode mode = BindingCaptureMode::none;
  ButtonMapping* button = nullptr;
  AxisMapping* axis = nullptr;
  int direction = 0;  // the key of an axis capture: 0 negative, 1 positive
};
void input_capture_begin_button(BindingCapture& capture, ButtonMapping& target);
void input_capture_begin_axis(BindingCapture& capture, AxisMapping& target, int direction);
// A key pressed on the binding button: stores it unless a physical device is the chosen one. Returns
// whether a binding was stored (the capture then ends).
bool input_capture_key(BindingCapture& capture, int vk, bool device_preferred);
// A device event (from the open device only): returns whether a binding was stored.
bool input_capture_event(BindingCapture& capture, const SDL_Event& event);

// The "Gamepad" preset: the SDL gamepad's face buttons, start, shoulders and left stick.
ControllerConfig input_gamepad_preset();
// A preset file's text: one line of JSON with the keys of one controller's mapping.
std::string input_preset_text(const ControllerConfig& config);
// Reads a preset file into out (keys it lacks stay unbound). Leaves out unchanged and gives the reason
// when the bytes are not JSON, not an object, or hold values of the wrong type.
bool input_preset_parse(std::span<const uint8_t> bytes, ControllerConfig& out, std::string* error);
