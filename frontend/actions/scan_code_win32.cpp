/*
 * Asks Windows for the virtual key of a scan code, with left and right modifiers told apart; 0
 * means no translation.
 */
#include <windows.h>

#include "frontend/actions/hotkey_keycodes.h"

std::uint32_t system_vk_from_scan_code(std::uint32_t scan_code) {
  return MapVirtualKeyA(scan_code, MAPVK_VSC_TO_VK_EX);
}
