// A table-driven disassembler of one R4300 instruction word, independent of the execution decoder: it
// names every encoding of the instruction set and prints operands in a compact form of its own
// (lowercase hexadecimal, no 0x). No state, no allocation; callers give buffers of at least 120 bytes.
#pragma once

#include <cstdint>

struct DisasmInstr {
  int32_t id;          // 0 "undef", 1-205 the instructions
  int32_t format;      // operand format 0-23
  int32_t field_kind;  // 0-5: which fields were extracted
  union {
    uint8_t bytes[4];  // kinds 1, 3, 4, 5: rs/rt/imm-lo/imm-hi, rs/rt/rd/sa, ft/fs/fd
    uint32_t index;    // kind 2: the 26-bit jump index
  } fields;
};

inline constexpr int DISASM_INSTRUCTIONS = 206;

int32_t disasm_instruction_id(uint32_t word);
void disasm_decode(uint32_t word, DisasmInstr& out);
const char* disasm_mnemonic(const DisasmInstr& instr);
// Writes the operand text; returns the position of the terminating NUL.
char* disasm_operands(char* out, const DisasmInstr& instr, uint32_t address);
// The formatter: each template letter (r c f s u a p) consumes one of `args`, in order.
char* disasm_format(char* out, const char* templ, const uint32_t* args);

// Register names for the trace log and the operand text.
extern const char* const disasm_gpr_names[32];
