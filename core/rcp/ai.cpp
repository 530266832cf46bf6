// Audio interface (segment 0x0450): the two-entry buffer queue, the computed remaining length and
// the plugin notifications.
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/r4300/r4300.h"
#include "core/rcp/rcp_internal.h"
#include "core/rom.h"

namespace {

constexpr uint32_t AI_LEN = 0x04, AI_STATUS = 0x0C, AI_DACRATE = 0x10;

using u128 = unsigned __int128;

inline uint32_t saturate_u32(u128 v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// The time the new buffer takes to play, in CPU cycles, from the DAC rate and the VI period. The
// arithmetic is 128-bit: extreme register values would overflow 64 bits.
uint32_t buffer_delay(uint32_t len, RegWidth width) {
  const uint32_t p = vi_register.vi_delay;
  const uint64_t r1 = uint64_t(ai_register.ai_dacrate) + 1;
  uint32_t clock, v;
  switch (rom_header()->country_code & 0xFF) {
    case 'D': case 'F': case 'I': case 'P': case 'S': case 'U': case 'X': case 'Y':
      clock = 49656530, v = 50;
      break;
    case '7': case 'A': case 'E': case 'J':
      clock = 48681812, v = 60;
      break;
    default:
      return 0;
  }
  if (width == W32) {
    // r + 1 computed in 32 bits, as the register arithmetic does: it may wrap to 0.
    uint32_t r1_32 = ai_register.ai_dacrate + 1;
    if (r1_32 == 0 || r1_32 > clock) return 0;
    uint64_t q = clock / r1_32;
    return saturate_u32(u128(len) * v * p / (u128(4) * q));
  }
  if (v == 50) return saturate_u32(u128(len) * p * r1 * v / clock);
  return saturate_u32(u128(len) * p * r1 * 60 / 4 / 12170453);
}

uint32_t remaining_length(bool sign_test) {
  core_update_count();
  const ai_register_t& ai = ai_register;
  if (ai.current_delay == 0) return 0;
  uint32_t e = get_event(AI_INT);
  if (e == 0) return 0;
  uint32_t left = e - core_Count;
  if (sign_test && int32_t(left) < 0) return 0;
  return uint32_t(uint64_t(left) * ai.current_len / ai.current_delay);
}

uint32_t ai_load(uint32_t off, RegWidth width) {
  if (off == AI_LEN) {
    if (width == W32) return remaining_length(true);
    // The 64-bit load at 0x04 returns the stored word.
    if (width != W64) return remaining_length(false);
  }
  return plain_load(ai_table, off);
}

void queue_buffer(RegWidth width) {
  ai_register_t& ai = ai_register;
  uint32_t d = buffer_delay(ai.ai_len, width);
  if (!core_cfg().is_audio_delay_enabled && width != W8) d = 0;
  uint32_t event_delay = width == W32 ? d : d / 2;
  if (ai.ai_status & AI_STATUS_BUSY) {
    ai.next_delay = d;
    ai.next_len = ai.ai_len;
    ai.ai_status |= AI_STATUS_FULL;
  } else {
    ai.current_delay = d;
    ai.current_len = ai.ai_len;
    core_update_count();
    add_interrupt_event(AI_INT, event_delay);
    ai.ai_status |= AI_STATUS_BUSY;
  }
}

void ai_store(uint32_t off, uint32_t value, uint32_t mask, RegWidth width) {
  ai_register_t& ai = ai_register;
  switch (off) {
    case AI_LEN:
      ai.ai_len = merge(ai.ai_len, value, mask);
      g_core->ai_len_changed();
      g_core->callbacks.ai_len_changed();
      queue_buffer(width);
      break;
    case AI_STATUS:
      MI_register.mi_intr_reg &= ~MI_INTR_AI;
      check_interrupt();
      break;
    case AI_DACRATE: {
      uint32_t v = merge(ai.ai_dacrate, value, mask);
      if (v == ai.ai_dacrate) break;
      ai.ai_dacrate = v;
      g_core->ai_dacrate_changed(rom_system_type);
      g_core->callbacks.dacrate_changed(rom_system_type);
      break;
    }
    default:
      plain_store(ai_table, off, value, mask);
      break;
  }
}

}  // namespace

QN_RCP_HANDLERS(ai, ai_load, ai_store)
