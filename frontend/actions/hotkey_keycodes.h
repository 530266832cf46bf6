#pragma once
// Conversion between Windows virtual-key codes and the SDL key codes that hotkey triggers store.
// Portable: the numbers are fixed, no system header is needed.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "config/hotkey.h"

// The 129 (virtual key, SDL key code) pairs. Five key codes have two virtual keys (left shift, left
// ctrl, left alt, print screen, backslash).
extern const std::array<std::pair<std::uint32_t, std::uint32_t>, 129> vk_to_keycode_table;

// 0 gives the trigger none; a virtual key of the table its key code; VK_LBUTTON (1), VK_RBUTTON (2),
// VK_MBUTTON (4), VK_XBUTTON1 (5) and VK_XBUTTON2 (6) the mouse buttons 1, 3, 2, 4 and 5; anything
// else nothing.
std::optional<HotkeyTrigger> hotkey_trigger_from_vk(std::uint32_t vk);
// The reverse: none gives 0; a key code its virtual key (nothing when no pair has it); mouse buttons
// 1 to 5 their virtual keys, any other button 0.
std::optional<std::uint32_t> vk_from_hotkey_trigger(const HotkeyTrigger& trigger);

// The key code of a key message (its virtual key and lParam), telling left from right: keypad Enter
// by the extended-key flag (bit 24), right Ctrl and right Alt likewise, the two Shift keys by their
// scan code (bits 16-23) through the scan-code map. Nothing for a key without a table entry.
std::optional<std::uint32_t> keycode_from_key_message(std::uint32_t vk, std::int64_t lparam);

// The system's map from a scan code to a virtual key that tells left from right (MapVirtualKeyA with
// MAPVK_VSC_TO_VK_EX on Windows, the standard set-1 codes elsewhere). Tests put their own in its place;
// set_scan_code_map returns the previous one.
using ScanCodeMap = std::uint32_t (*)(std::uint32_t scan_code);
std::uint32_t system_vk_from_scan_code(std::uint32_t scan_code);
ScanCodeMap set_scan_code_map(ScanCodeMap map);
