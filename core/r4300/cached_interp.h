// The cached interpreter (core type 0): runs R4300 code from the pre-decoded records of each page's
// block. Its loop calls the body of the record PC points at; the bodies step PC, jumps and branches run
// their delay slots and bring Count up to date. Emulation thread only.
#pragma once

#include "core/r4300/r4300.h"

// Runs from the record of 0xA4000040 until a stop is requested (or the engine met a fault it cannot
// continue from). Machine start has reset the CPU and the event queue.
void cached_interp_run();

// Brings the engine's tables to their start: every page invalid, no block, the boot page prepared and
// PC on the record of 0xA4000040 (also what tests use to run single bodies).
void cached_interp_start_state();

// The record PC is left on when a run ends, holding the address the engine stopped at: the blocks are
// freed after the run, and code that reads PC->addr afterwards (savestates, Count) must find it.
CoreInstrRecord* cached_interp_final_record();
