#include "frontend/actions/hotkey_keycodes.h"

#include <unordered_map>

// SDL key codes: characters map to their own code, every other key to 0x40000000 plus its scan code.
const std::array<std::pair<std::uint32_t, std::uint32_t>, 129> vk_to_keycode_table = {{
    // Letters A..Z to a..z, digits to themselves.
    {0x41, 0x61}, {0x42, 0x62}, {0x43, 0x63}, {0x44, 0x64}, {0x45, 0x65}, {0x46, 0x66}, {0x47, 0x67},
    {0x48, 0x68}, {0x49, 0x69}, {0x4A, 0x6A}, {0x4B, 0x6B}, {0x4C, 0x6C}, {0x4D, 0x6D}, {0x4E, 0x6E},
    {0x4F, 0x6F}, {0x50, 0x70}, {0x51, 0x71}, {0x52, 0x72}, {0x53, 0x73}, {0x54, 0x74}, {0x55, 0x75},
    {0x56, 0x76}, {0x57, 0x77}, {0x58, 0x78}, {0x59, 0x79}, {0x5A, 0x7A}, {0x30, 0x30}, {0x31, 0x31},
    {0x32, 0x32}, {0x33, 0x33}, {0x34, 0x34}, {0x35, 0x35}, {0x36, 0x36}, {0x37, 0x37}, {0x38, 0x38},
    {0x39, 0x39},
    // F1..F24.
    {0x70, 0x4000003A}, {0x71, 0x4000003B}, {0x72, 0x4000003C}, {0x73, 0x4000003D}, {0x74, 0x4000003E},
    {0x75, 0x4000003F}, {0x76, 0x40000040}, {0x77, 0x40000041}, {0x78, 0x40000042}, {0x79, 0x40000043},
    {0x7A, 0x40000044}, {0x7B, 0x40000045}, {0x7C, 0x40000068}, {0x7D, 0x40000069}, {0x7E, 0x4000006A},
    {0x7F, 0x4000006B}, {0x80, 0x4000006C}, {0x81, 0x4000006D}, {0x82, 0x4000006E}, {0x83, 0x4000006F},
    {0x84, 0x40000070}, {0x85, 0x40000071}, {0x86, 0x40000072}, {0x87, 0x40000073},
    // Numeric keypad: 0..9, multiply, add, separator, subtract, decimal, divide.
    {0x60, 0x40000062}, {0x61, 0x40000059}, {0x62, 0x4000005A}, {0x63, 0x4000005B}, {0x64, 0x4000005C},
    {0x65, 0x4000005D}, {0x66, 0x4000005E}, {0x67, 0x4000005F}, {0x68, 0x40000060}, {0x69, 0x40000061},
    {0x6A, 0x40000055}, {0x6B, 0x40000057}, {0x6C, 0x4000009F}, {0x6D, 0x40000056}, {0x6E, 0x40000063},
    {0x6F, 0x40000054},
    // Page up, page down, end, home, the arrows, insert, delete.
    {0x21, 0x4000004B}, {0x22, 0x4000004E}, {0x23, 0x4000004D}, {0x24, 0x4000004A}, {0x25, 0x40000050},
    {0x26, 0x40000052}, {0x27, 0x4000004F}, {0x28, 0x40000051}, {0x2D, 0x40000049}, {0x2E, 0x7F},
    // Punctuation (VK_OEM_1..3, VK_OEM_4..7) to its characters.
    {0xBA, 0x3B}, {0xBB, 0x3D}, {0xBC, 0x2C}, {0xBD, 0x2D}, {0xBE, 0x2E}, {0xBF, 0x2F}, {0xC0, 0x60},
    {0xDB, 0x5B}, {0xDC, 0x5C}, {0xDD, 0x5D}, {0xDE, 0x27},
    // Backspace, tab, clear, return; shift, ctrl, alt; pause, caps lock, escape, space.
    {0x08, 0x08}, {0x09, 0x09}, {0x0C, 0x4000009C}, {0x0D, 0x0D}, {0x10, 0x400000E1}, {0x11, 0x400000E0},
    {0x12, 0x400000E2}, {0x13, 0x40000048}, {0x14, 0x40000039}, {0x1B, 0x1B}, {0x20, 0x20},
    // Left and right shift, ctrl and alt; the Windows keys and the application key.
    {0xA0, 0x400000E1}, {0xA1, 0x400000E5}, {0xA2, 0x400000E0}, {0xA3, 0x400000E4}, {0xA4, 0x400000E2},
    {0xA5, 0x400000E6}, {0x5B, 0x400000E3}, {0x5C, 0x400000E7}, {0x5D, 0x40000065},
    // Print, print screen, help; num lock, scroll lock, sleep; volume; select, execute; VK_OEM_102.
    {0x2A, 0x40000046}, {0x2C, 0x40000046}, {0x2F, 0x40000075}, {0x90, 0x40000053}, {0x91, 0x40000047},
    {0x5F, 0x40000102}, {0xAD, 0x4000007F}, {0xAE, 0x40000081}, {0xAF, 0x40000080}, {0x29, 0x40000077},
    {0x2B, 0x40000074}, {0xE2, 0x5C},
}};

namespace {

constexpr std::uint32_t vk_lbutton = 0x01, vk_rbutton = 0x02, vk_mbutton = 0x04, vk_xbutton1 = 0x05,
                        vk_xbutton2 = 0x06, vk_snapshot = 0x2C;
constexpr std::uint32_t keycode_printscreen = 0x40000046;

const std::unordered_map<std::uint32_t, std::uint32_t>& keycode_by_vk() {
  static const auto map = [] {
    std::unordered_map<std::uint32_t, std::uint32_t> m;
    for (const auto& [vk, kc] : vk_to_keycode_table) m.emplace(vk, kc);
    return m;
  }();
  return map;
}

// Where two virtual keys share a key code, the first in table order wins (VK_SHIFT over VK_LSHIFT,
// VK_OEM_5 over VK_OEM_102), except print screen: VK_SNAPSHOT is the key keyboards actually send.
const std::unordered_map<std::uint32_t, std::uint32_t>& vk_by_keycode() {
  static const auto map = [] {
    std::unordered_map<std::uint32_t, std::uint32_t> m;
    for (const auto& [vk, kc] : vk_to_keycode_table) m.emplace(kc, vk);
    m[keycode_printscreen] = vk_snapshot;
    return m;
  }();
  return map;
}

}  // namespace

std::optional<HotkeyTrigger> hotkey_trigger_from_vk(std::uint32_t vk) {
  switch (vk) {
    case 0: return HotkeyTrigger::none();
    case vk_lbutton: return HotkeyTrigger::mouse_button(1);
    case vk_rbutton: return HotkeyTrigger::mouse_button(3);
    case vk_mbutton: return HotkeyTrigger::mouse_button(2);
    case vk_xbutton1: return HotkeyTrigger::mouse_button(4);
    case vk_xbutton2: return HotkeyTrigger::mouse_button(5);
    default: break;
  }
  const auto& m = keycode_by_vk();
  auto it = m.find(vk);
  if (it == m.end()) return std::nullopt;
  return HotkeyTrigger::keycode(static_cast<std::int32_t>(it->second));
}

std::optional<std::uint32_t> vk_from_hotkey_trigger(const HotkeyTrigger& trigger) {
  switch (trigger.kind) {
    case HotkeyTrigger::None: return 0u;
    case HotkeyTrigger::MouseButton:
      switch (trigger.value) {
        case 1: return vk_lbutton;
        case 2: return vk_mbutton;
        case 3: return vk_rbutton;
        case 4: return vk_xbutton1;
        case 5: return vk_xbutton2;
        default: return 0u;
      }
    case HotkeyTrigger::KeyCode: {
      const auto& m = vk_by_keycode();
      auto it = m.find(static_cast<std::uint32_t>(trigger.value));
      if (it == m.end()) return std::nullopt;
      return it->second;
    }
  }
  return std::nullopt;
}

namespace {

constexpr std::uint32_t vk_return = 0x0D, vk_shift = 0x10, vk_control = 0x11, vk_menu = 0x12,
                        vk_lshift = 0xA0, vk_rshift = 0xA1;
constexpr std::uint32_t keycode_kp_enter = 0x40000058, keycode_lctrl = 0x400000E0,
                        keycode_rctrl = 0x400000E4, keycode_lalt = 0x400000E2, keycode_ralt = 0x400000E6;
constexpr std::int64_t extended_key_flag = std::int64_t{1} << 24;

ScanCodeMap g_scan_code_map = &system_vk_from_scan_code;

std::optional<std::uint32_t> table_keycode(std::uint32_t vk) {
  const auto& m = keycode_by_vk();
  auto it = m.find(vk);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

}  // namespace

ScanCodeMap set_scan_code_map(ScanCodeMap map) {
  ScanCodeMap previous = g_scan_code_map;
  g_scan_code_map = map ? map : &system_vk_from_scan_code;
  return previous;
}

std::optional<std::uint32_t> keycode_from_key_message(std::uint32_t vk, std::int64_t lparam) {
  const bool extended = (lparam & extended_key_flag) != 0;
  switch (vk) {
    case vk_return:
      return extended ? keycode_kp_enter : table_keycode(vk_return);
    case vk_shift: {
      // Both Shift keys send VK_SHIFT without the extended flag: only the scan code tells them apart.
      const std::uint32_t sided = g_scan_code_map(static_cast<std::uint32_t>((lparam >> 16) & 0xFF));
      if (sided != vk_lshift && sided != vk_rshift) return std::nullopt;
      return table_keycode(sided);
    }
    case vk_control:
      return extended ? keycode_rctrl : keycode_lctrl;
    case vk_menu:
      return extended ? keycode_ralt : keycode_lalt;
    default:
      return table_keycode(vk);
  }
}
