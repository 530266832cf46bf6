/*
 * Turns window message numbers and parameters into the Lua event records. key_event works from its
 * arguments alone, while mouse_event also reads and changes one flag per button. A double click
 * sets that flag if its timer starts; the next press of the same button, or on_dblclk_timer when
 * the time runs out, clears it.
 */
#include "frontend/window_events.h"

#include "frontend/actions/hotkey_keycodes.h"

#include <array>
#include <string>

namespace WindowEvents {
namespace {

constexpr uint32_t k_keydown = 0x100, k_keyup = 0x101, k_char = 0x102, k_syskeydown = 0x104,
                   k_syskeyup = 0x105;
constexpr uint32_t k_first_button = 0x201, k_last_button = 0x209;
constexpr uint32_t k_wheel = 0x20A, k_hwheel = 0x20E;

std::array<bool, 3> g_dblclk_timer_active{};

// The wheel distance is signed: a wparam of 0xFF880000 gives 0xFF88, which as int16_t is -120.
int32_t signed_high_word(uint64_t wparam) {
  return static_cast<int16_t>(static_cast<uint16_t>((wparam >> 16) & 0xFFFF));
}

bool repeat_bit(int64_t lparam) {
  return (static_cast<uint64_t>(lparam) >> 30) & 1;
}

// The control characters of the sign-extended low byte: a byte of 0x80 and above extends to a
// negative value, which is no control character. Decided here rather than by the C locale.
bool is_control(uint64_t wparam) {
  const int c = static_cast<signed char>(static_cast<uint8_t>(wparam & 0xFF));
  return (c >= 0 && c < 0x20) || c == 0x7F;
}

template <typename Args>
void copy_modifiers(Args& a, const Modifiers& m) {
  a.ctrl = m.ctrl, a.alt = m.alt, a.shift = m.shift, a.meta = m.meta;
}

}  // namespace

std::optional<LuaKeyEventArgs> key_event(uint32_t msg, uint64_t wparam, int64_t lparam,
                                         const Modifiers& mods) {
  LuaKeyEventArgs a;
  copy_modifiers(a, mods);
  switch (msg) {
    case k_keydown:
    case k_syskeydown:
    case k_keyup:
    case k_syskeyup: {
      const bool down = msg == k_keydown || msg == k_syskeydown;
      a.keycode = static_cast<uint32_t>(wparam);
      a.keycode2 = keycode_from_key_message(static_cast<uint32_t>(wparam), lparam);
      a.pressed = down;
      // Windows sets bit 30 on key-up messages too, so without the `down` test a release would
      // count as a repeat.
      a.repeat = down && repeat_bit(lparam);
      return a;
    }
    case k_char:
      if (is_control(wparam)) return std::nullopt;
      a.text = std::string(1, static_cast<char>(wparam & 0xFF));
      a.repeat = repeat_bit(lparam);
      return a;
    default:
      return std::nullopt;
  }
}

std::optional<LuaMouseEventArgs> mouse_event(uint32_t msg, uint64_t wparam, int32_t x, int32_t y,
                                             const Modifiers& mods, const ClickTimers& timers) {
  if ((msg < k_first_button || msg > k_last_button) && msg != k_wheel && msg != k_hwheel) return std::nullopt;
  LuaMouseEventArgs a;
  a.x = x, a.y = y;
  if (msg >= k_first_button && msg <= k_last_button) {
    // Message 0x205 gives index 4: 4 / 3 = 1 is the right button, 4 % 3 = 1 its release. The range
    // check above keeps the index within 0 to 8, so the button always fits the flag array.
    const uint32_t index = msg - k_first_button;  // down, up, double click of left, right, middle
    const auto button = static_cast<uint8_t>(index / 3);
    a.button = button;
    switch (index % 3) {
      case 0:
        a.pressed = true;
        // A set flag means a double click came just before, so this press is the third. Clearing
        // it makes a fourth press an ordinary one again.
        if (g_dblclk_timer_active[button]) {
          if (timers.kill) timers.kill(button);
          g_dblclk_timer_active[button] = false;
          a.triple_click = true;
        }
        break;
      case 1:
        a.pressed = false;
        break;
      default:
        a.double_click = true;
        if (timers.kill) timers.kill(button);
        // With an empty `start`, or one that returns false, the flag stays clear, since no timer
        // would ever end the wait for a third press.
        g_dblclk_timer_active[button] = timers.start && timers.start(button);
        break;
    }
  } else if (msg == k_wheel) {
    a.y_wheel = signed_high_word(wparam);
  } else {
    a.x_wheel = signed_high_word(wparam);
  }
  copy_modifiers(a, mods);
  return a;
}

bool on_dblclk_timer(uint64_t id) {
  if (id < k_dblclk_timer_base || id > k_dblclk_timer_base + 2) return false;
  g_dblclk_timer_active[id - k_dblclk_timer_base] = false;
  return true;
}

bool dblclk_active(uint8_t button) {
  // The size test runs first, so a button number above 2 gives false instead of reading past the
  // array.
  return button < g_dblclk_timer_active.size() && g_dblclk_timer_active[button];
}

}  // namespace WindowEvents
