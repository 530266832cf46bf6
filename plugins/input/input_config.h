// Orvo Input's settings record and its file OrvoInput.json. Load, save and edits run on the GUI thread.
#pragma once
#include <SDL3/SDL_guid.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

struct VireoHostServices;

struct ButtonMapping {
  int32_t button = -1;
  int32_t axis = -1;
  int32_t axis_direction = 0;
  int32_t hat = -1;
  int32_t hat_mask = 0;
  int32_t key = 0;
  bool operator==(const ButtonMapping&) const = default;
};

struct AxisMapping {
  int32_t axis = -1;
  int32_t key_negative = 0;
  int32_t key_positive = 0;
  bool operator==(const AxisMapping&) const = default;
};

struct ControllerConfig {
  ButtonMapping dpad_right, dpad_left, dpad_down, dpad_up;
  ButtonMapping c_right, c_left, c_down, c_up;
  ButtonMapping a, b, z, start, l, r;
  AxisMapping x, y;
  float x_scale = 1.0f;
  float y_scale = 1.0f;
  ButtonMapping mag1, mag2;
  uint32_t mag1_val = 54;
  uint32_t mag2_val = 16;
  bool operator==(const ControllerConfig&) const = default;
};

ControllerConfig controller_config_keyboard_defaults();

struct InputConfig {
  int32_t always_on_top = 0;
  int32_t float_from_parent = 1;
  int32_t titlebar = 1;
  int32_t client_drag = 1;
  int32_t dialog_expanded[4] = {0, 0, 0, 0};
  int32_t controller_active[4] = {1, 0, 0, 0};
  int32_t controller_mempak[4] = {0, 0, 0, 0};
  int32_t controller_rumblepak[4] = {0, 0, 0, 0};
  int32_t loop_combo = 0;
  int32_t relative_mode = 0;
  int32_t approach_mode = 0;
  int32_t wrap_joystick = 0;
  int32_t disallow_joystick_reset = 0;
  int32_t input_when_emu_unfocused = 1;
  ControllerConfig controller_config[4] = {controller_config_keyboard_defaults(), {}, {}, {}};
  std::optional<SDL_GUID> preferred_device_guid;
  std::optional<std::string> preferred_device_path;
};

void to_json(nlohmann::json& j, const ButtonMapping& v);
void from_json(const nlohmann::json& j, ButtonMapping& v);
void to_json(nlohmann::json& j, const AxisMapping& v);
void from_json(const nlohmann::json& j, AxisMapping& v);
void to_json(nlohmann::json& j, const ControllerConfig& v);
void from_json(const nlohmann::json& j, ControllerConfig& v);
void to_json(nlohmann::json& j, const InputConfig& v);
void from_json(const nlohmann::json& j, InputConfig& v);

// The live configuration every part of the plugin reads and writes in place, and the constant defaults.
InputConfig& input_config();
const InputConfig& input_default_config();

// The host services the plugin logs through and learns its data folder from (null: no logging).
void input_set_host_services(const VireoHostServices* services);
const VireoHostServices* input_host_services();
void input_log_trace(const std::string& text);
void input_log_info(const std::string& text);
void input_log_warn(const std::string& text);
void input_log_error(const std::string& text);

std::filesystem::path input_config_path();
// The per-user data folder the host names (empty when it names none).
std::filesystem::path input_data_folder();
void input_config_save();
void input_config_load();
