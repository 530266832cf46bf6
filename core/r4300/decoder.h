// The shared instruction decoder: turns one R4300 instruction word into a CoreInstrRecord (body and
// operands). Table-driven, constant tables; the callers set the decoder state below, then call an entry
// of the main table (block build) or core_decode_instruction (the pure interpreter).
#pragma once

#include <cstdint>

#include "core/r4300/r4300.h"

using CoreDecodeFn = void (*)();

extern CoreInstrRecord* decode_record;
extern uint32_t decode_opcode;
extern CoreBlockRecord* decode_block;
extern uint32_t* decode_source;
// One past the last word of the memory the block is built from (a delay slot must lie before it).
extern const uint32_t* decode_source_end;
extern uint8_t next_word_is_nop;
extern int32_t delay_slot_compiled;

// Main table, indexed by bits 26-31 of the word.
extern const CoreDecodeFn decode_main_table[64];

// Decodes `word` into the record that PC points at.
void core_decode_instruction(uint32_t word);
