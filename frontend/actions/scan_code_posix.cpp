#include "frontend/actions/hotkey_keycodes.h"

// Set-1 scan codes of the two Shift keys, as every PC keyboard layout sends them.
std::uint32_t system_vk_from_scan_code(std::uint32_t scan_code) {
  switch (scan_code) {
    case 0x2A: return 0xA0;  // VK_LSHIFT
    case 0x36: return 0xA1;  // VK_RSHIFT
    default: return 0;
  }
}
