// Machine start: the post-boot CPU state for the cartridge's lockout chip and video system, and the
// choice of CPU engine. r4300_run (declared in core/core_state.h) runs one emulation run with them.
#pragma once

#include <cstdint>

// The CIC type (1, 2, 3, 5 or 6) of the boot code in SP DMEM 0x40-0xFFF; 2 when the sum matches none.
int machine_detect_cic(const uint32_t* dmem);
// Whether the boot values use the PAL table for this country letter.
bool machine_country_is_pal(uint8_t country);
// Clears the CPU state and sets the post-boot register values (steps 3, 4, 7 and 8 of the boot).
void machine_reset_cpu(int cic, bool pal);

// The engine that a configured core type selects: 0 cached interpreter, 1 recompiler, 2 pure
// interpreter; every value outside 0..2 selects the default, the recompiler.
int32_t machine_engine_for(int32_t core_type);

// Whether C.EQ.S gives the accurate result for NaN operands with the configured engine.
bool core_is_c_eq_s_correct();
