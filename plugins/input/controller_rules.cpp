/*
 * Does the arithmetic on a controller's input word: bits 0 to 15 are buttons, bits 16 to 23 the
 * signed x and bits 24 to 31 the signed y. Functions that change the word do so under state_mutex
 * and return either the new word or whether the display needs an update. Autofire is kept apart,
 * as one button mask per frame parity, and input_display_for merges it in. The rest converts menu
 * choices, slider positions and window sizes.
 */
#include "plugins/input/controller_rules.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "plugins/input/input_config.h"
#include "plugins/input/input_devices.h"

namespace {

constexpr int k_vk_control = 0x11;
constexpr int k_vk_menu = 0x12;  // Alt

// The mask keeps a negative value inside its byte: x = -2 on 0x00000001 gives 0x00FE0001.
uint32_t with_axis(uint32_t word, int shift, int value) {
  return (word & ~(0xFFu << shift)) | ((static_cast<uint32_t>(value) & 0xFFu) << shift);
}
int axis_of(uint32_t word, int shift) {
  return static_cast<int8_t>((word >> shift) & 0xFFu);
}

}  // namespace

int input_button_bit(int id) {
  for (const InputButton& b : k_input_buttons)
    if (b.id == id) return b.bit;
  return -1;
}

InputDisplay input_display_for(ControllerWindow& w, uint32_t v, bool own, uint64_t frame_counter) {
  InputDisplay d;
  // The picture is for the coming frame: with the counter at 6 the mask is autofire[1]. A button
  // firing only there shows as indeterminate, and at counter 7, where autofire[0] applies, as
  // cleared.
  const unsigned next = 1u - static_cast<unsigned>(frame_counter & 1);
  if (own) {
    std::lock_guard lock(w.state_mutex);
    d.shown = v | w.autofire[next];
    d.autofire_shown = w.autofire[next];
    const bool playing = w.combo_mode == 1 && !w.combo_paused;
    if (playing && w.combo_index >= 0 && static_cast<size_t>(w.combo_index) < w.combos.size()) {
      const InputCombo& combo = w.combos[w.combo_index];
      d.autofire_shown = 0;
      if (w.combo_position < combo.samples.size()) {
        // A combo with stick data replaces the whole word, one without it only the buttons:
        // 0x05000001 with sample 0x00000080 becomes 0x05000080.
        const uint32_t s = combo.samples[w.combo_position];
        d.shown = combo_has_stick(combo) ? s : (d.shown & 0xFFFF0000u) | (s & 0xFFFFu);
      }
    }
  } else {
    d.shown = v;
  }
  d.x = static_cast<int8_t>(axis_of(d.shown, 16));
  d.y = static_cast<int8_t>(axis_of(d.shown, 24));
  for (size_t i = 0; i < k_input_buttons.size(); ++i) {
    const uint32_t m = 1u << k_input_buttons[i].bit;
    if (!(d.shown & m))
      d.checks[i] = InputCheck::cleared;
    else if ((d.autofire_shown & m) && !(v & m))
      d.checks[i] = InputCheck::indeterminate;
    else
      d.checks[i] = InputCheck::checked;
  }
  return d;
}

uint32_t input_click_button(ControllerWindow& w, int bit, bool checked_now) {
  const uint32_t m = 1u << bit;
  std::lock_guard lock(w.state_mutex);
  // A click on a button with autofire makes it a held button whatever the box says, as the box
  // shows only one of the two parities.
  const bool held = ((w.autofire[0] | w.autofire[1]) & m) ? true : checked_now;
  w.held = held ? (w.held | m) : (w.held & ~m);
  w.autofire[0] &= ~m;
  w.autofire[1] &= ~m;
  return w.held;
}

uint32_t input_toggle_autofire(ControllerWindow& w, int bit, uint64_t frame_counter) {
  const uint32_t m = 1u << bit;
  std::lock_guard lock(w.state_mutex);
  if ((w.autofire[0] | w.autofire[1]) & m) {
    w.autofire[0] &= ~m;
    w.autofire[1] &= ~m;
  } else {
    // The next frame's parity: pressed from the next frame on, every second frame.
    const unsigned q = (frame_counter & 1) ? 0 : 1;
    // The held bit goes, or the button would stay pressed in the frames between.
    w.held &= ~m;
    w.autofire[q] |= m;
  }
  return w.held;
}

uint32_t input_clear_all(ControllerWindow& w) {
  std::lock_guard lock(w.state_mutex);
  w.held = 0;
  w.autofire[0] = w.autofire[1] = 0;
  return 0;
}

bool input_centre_stick(ControllerWindow& w, const InputConfig& config) {
  if (config.disallow_joystick_reset) return false;
  std::lock_guard lock(w.state_mutex);
  w.held &= 0xFFFFu;
  return true;
}

// Ctrl doubles the step and Alt multiplies it by 4, so both together give 8.
int input_nudge_step(bool positive) {
  int step = positive ? 1 : -1;
  if (input_key_state(k_vk_control) & 0x8000) step *= 2;
  if (input_key_state(k_vk_menu) & 0x8000) step *= 4;
  return step;
}

int input_nudge_value(int value, int step, bool wrap) {
  const int v = value + step;
  // 127 plus 1 becomes -128 when wrapping and stays 127 otherwise.
  return wrap ? static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF)) : std::clamp(v, -128, 127);
}

uint32_t input_nudge(ControllerWindow& w, int shift, int step, bool wrap) {
  std::lock_guard lock(w.state_mutex);
  w.held = with_axis(w.held, shift, input_nudge_value(axis_of(w.held, shift), step, wrap));
  return w.held;
}

std::optional<int8_t> input_parse_position(std::string_view text) {
  // strtol needs a terminated copy, and seven characters cannot overflow a long. Trailing text is
  // ignored and the number is cut to its low byte, not clamped: 12ab gives 12, 200 gives -56.
  const std::string head(text.substr(0, 7));
  char* end = nullptr;
  const long n = std::strtol(head.c_str(), &end, 10);
  if (end == head.c_str()) return std::nullopt;
  return static_cast<int8_t>(static_cast<uint8_t>(static_cast<unsigned long>(n) & 0xFFu));
}

bool input_type_position(ControllerWindow& w, int shift, std::string_view text) {
  const std::optional<int8_t> value = input_parse_position(text);
  if (!value) return false;
  std::lock_guard lock(w.state_mutex);
  const uint32_t before = w.held;
  w.held = with_axis(w.held, shift, *value);
  return w.held != before;
}

const std::array<InputMenuItem, 10> k_input_menu{{
    {"Relative", &InputConfig::relative_mode},
    {"Approach", &InputConfig::approach_mode},
    {"Wrap joystick", &InputConfig::wrap_joystick},
    {"Disallow joystick reset", &InputConfig::disallow_joystick_reset},
    {"Input when emulator unfocused", &InputConfig::input_when_emu_unfocused},
    {nullptr, nullptr},
    {"Always on top", &InputConfig::always_on_top},
    {"Float from parent", &InputConfig::float_from_parent},
    {"Titlebar", &InputConfig::titlebar},
    {"Client drag", &InputConfig::client_drag},
}};

bool input_menu_choose(InputConfig& config, int command) {
  if (command < 1 || static_cast<size_t>(command) > k_input_menu.size()) return false;
  const InputMenuItem& item = k_input_menu[command - 1];
  if (!item.option) return false;
  // Relative and approach exclude each other, and the one just switched on wins: with approach on,
  // choosing relative leaves only relative. The old values show which one that was.
  const bool relative = config.relative_mode != 0;
  const bool approach = config.approach_mode != 0;
  int32_t& option = config.*item.option;
  option = option ? 0 : 1;
  if (config.relative_mode && !relative)
    config.approach_mode = 0;
  else if (config.approach_mode && !approach)
    config.relative_mode = 0;
  return true;
}

InputSize input_layout_size(bool titlebar, InputSize window, InputSize client, int panel_client_height) {
  InputSize s = titlebar ? window : InputSize{client.width + 8, client.height + 5};
  s.height += panel_client_height;
  return s;
}

int input_slider_position(float scale) {
  // Scale 0.5 gives 1010. Over a slider range of 10 to 2010, input_slider_scale turns that back
  // into 1000 / 2000 = 0.5.
  return static_cast<int>(2000.0f * scale + 10.0f);
}

float input_slider_scale(int position, int minimum, int maximum) {
  if (maximum == minimum) return 0.0f;
  return static_cast<float>(position - minimum) / static_cast<float>(maximum - minimum);
}

// Both axes change under one lock, so a reader that takes it cannot see a new x with an old y.
uint32_t input_take_stick(ControllerWindow& w, int x, int y) {
  std::lock_guard lock(w.state_mutex);
  w.held = with_axis(with_axis(w.held, 16, x), 24, y);
  return w.held;
}
