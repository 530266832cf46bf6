// Physical input devices (SDL 3 gamepads and joysticks, the keyboard) and the evaluation of one
// controller's mapping into a controller word. Everything here runs on the GUI thread.
#pragma once
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_joystick.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/input/input_config.h"

enum class InputDeviceKind { keyboard = 0, gamepad = 1, joystick = 2 };

struct InputDevice {
  InputDeviceKind kind = InputDeviceKind::keyboard;
  std::optional<SDL_JoystickID> id;
  std::optional<SDL_GUID> guid;
  std::optional<std::string> path;
  std::string name;
};

uint32_t input_get_device_keys(int controller);
bool input_read_button_mapping(const ButtonMapping& mapping);
int input_read_axis_mapping(const AxisMapping& mapping);
void input_enumerate_devices();
const std::vector<InputDevice>& input_get_devices();
void input_ensure_device();
bool input_open_device(SDL_JoystickID id);
void input_open_selected_device(SDL_JoystickID id);
void input_close_device();
std::optional<SDL_JoystickID> input_get_open_device_id();
bool input_is_gamepad_open();
void input_handle_device_event(const SDL_Event& event);
void input_log_device(const char* action, const SDL_GUID& guid, bool gamepad);

// The key-state seam: GetAsyncKeyState on Windows, a table natively. On Windows the first fake key
// puts the table in the keyboard's place until input_real_keys.
int16_t input_key_state(int vk);
void input_fake_key(int vk, bool down);
void input_real_keys();

// The device-path seam: SDL's virtual devices have no path, so a test gives one to a device here;
// every other device keeps SDL's. input_real_device_paths forgets them all.
void input_fake_device_path(SDL_JoystickID id, const std::string& path);
void input_real_device_paths();
