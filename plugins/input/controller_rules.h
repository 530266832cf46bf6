// The controller window's decisions, apart from its controls: what a display shows for a value, what a
// click or a secondary press does to `held` and the autofire masks, the nudge step, typed positions,
// the options menu, the window's size and the sensitivity sliders' scale. The window procedure only
// turns messages into these calls; the tests call them directly. The functions that take the record
// take its lock themselves (GUI thread; the sampling on the emulation thread shares the record).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plugins/input/controller_window.h"

struct InputConfig;

// The fourteen buttons of the window: the check box's id, its CoreButtons bit and its text.
struct InputButton {
  int id;
  int bit;
  const char* text;
};
inline constexpr std::array<InputButton, 14> k_input_buttons{{
    {13102, 0, "D>"},
    {13101, 1, "D<"},
    {13103, 2, "Dv"},
    {13100, 3, "D^"},
    {13104, 4, "S"},
    {13089, 5, "Z"},
    {13086, 6, "B"},
    {13087, 7, "A"},
    {13093, 8, "C>"},
    {13092, 9, "C<"},
    {13094, 10, "Cv"},
    {13091, 11, "C^"},
    {13088, 12, "R"},
    {13090, 13, "L"},
}};
// The bit of a button id, or -1.
int input_button_bit(int id);

// A check box's state: cleared = not pressed, checked = pressed, indeterminate = autofire only.
enum class InputCheck { cleared = 0, checked = 1, indeterminate = 2 };

// What the window shows for a value: the word the next poll will produce, the buttons that only
// autofire presses, the two position texts' numbers and each button's check state (in the order of
// k_input_buttons).
struct InputDisplay {
  uint32_t shown = 0;
  uint32_t autofire_shown = 0;
  int8_t x = 0, y = 0;
  std::array<InputCheck, 14> checks{};
};
// own: v is the window's held state (autofire of the next frame and a playing combo apply); otherwise
// v came from the host and is shown as it is. frame_counter: the frames completed so far.
InputDisplay input_display_for(ControllerWindow& w, uint32_t v, bool own, uint64_t frame_counter);

// A primary click on a button whose box now shows `checked_now`: an autofire button becomes held,
// any other follows its box; autofire is cleared in both masks. Returns the new held word.
uint32_t input_click_button(ControllerWindow& w, int bit, bool checked_now);
// A fresh secondary press over a button: autofire on (from the next frame, every second frame) or off.
uint32_t input_toggle_autofire(ControllerWindow& w, int bit, uint64_t frame_counter);
// Clear: nothing held, no autofire.
uint32_t input_clear_all(ControllerWindow& w);
// The centre button: the stick to 0, 0 unless resetting it is disallowed. Returns whether it acted.
bool input_centre_stick(ControllerWindow& w, const InputConfig& config);

// The nudge step of a direction: 1, doubled with Ctrl, times 4 with Alt (from the key-state seam).
int input_nudge_step(bool positive);
// The axis value after a step: wrapped within the byte, or clamped to -128..127.
int input_nudge_value(int value, int step, bool wrap);
// Nudges the X (shift 16) or Y (shift 24) byte of `held`; returns the new held word.
uint32_t input_nudge(ControllerWindow& w, int shift, int step, bool wrap);

// A position edit's text as strtol reads it (at most the first 7 characters): the low byte of the
// number, or nothing when no number could be read.
std::optional<int8_t> input_parse_position(std::string_view text);
// Typing into a position edit: true when the axis byte of `held` changed.
bool input_type_position(ControllerWindow& w, int shift, std::string_view text);

// The options menu: item i (0-based; the separator has no option) is command i + 1, 0 is a dismissed
// menu.
struct InputMenuItem {
  const char* text;  // null: the separator
  int32_t InputConfig::*option;
};
extern const std::array<InputMenuItem, 10> k_input_menu;
// Toggles the chosen item's option, keeping relative and approach mode exclusive. Returns whether an
// item was chosen.
bool input_menu_choose(InputConfig& config, int command);

// The window's size after a layout: with a title bar its created window size, without it the client
// size plus 8 × 5; an expanded window adds the combo panel's client height.
struct InputSize {
  int width = 0, height = 0;
};
InputSize input_layout_size(bool titlebar, InputSize window, InputSize client, int panel_client_height);

// The sensitivity sliders: range 10..2010, position 2000 × scale + 10 (truncated), and back.
inline constexpr int k_slider_min = 10;
inline constexpr int k_slider_max = 2010;
int input_slider_position(float scale);
float input_slider_scale(int position, int minimum, int maximum);

// Puts the stick control's position into the stick of `held` (X then Y, low bytes).
uint32_t input_take_stick(ControllerWindow& w, int x, int y);
