// The pure interpreter (core type 2): fetches, decodes and executes one instruction at a time, with its
// own dispatch tables over the shared semantics. Emulation thread only.
#pragma once

#include <cstdint>

using PureBody = void (*)();

// Runs from 0xA4000040 until a stop is requested (or the engine met a fault it cannot continue from).
void pure_interp_run();
// Fetches and decodes the instruction at pure_address into the scratch record. False when nothing could
// be fetched (the engine was stopped with a message).
bool pure_interp_fetch();
// The body of every empty table slot.
void pure_interp_ni();

// The main dispatch table, indexed by bits 26-31 (tests and the bench run single instructions with it).
extern const PureBody pure_main_table[64];

// The scratch record that PC points at while this engine runs.
struct CoreInstrRecord;
CoreInstrRecord* pure_interp_record();
