// The state that the three CPU engines share: the emulated R4300's register file, the run-time
// globals through which the engines, the interrupt service and the memory system cooperate, and the
// two records the cached interpreter and the recompiler run on.
//
// Everything here is static storage defined in core/r4300/r4300_state.cpp (one instance each, in one
// unit, so generated code can reach it relative to one base). Only the emulation thread reads or writes
// it while an engine runs. `stop_requested` and `core_executing` are the run flags of core/core_state.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct CoreInstrRecord;
struct CoreBlockRecord;

// The function that executes one record (an instruction body of the cached interpreter).
using CoreBody = void (*)();

// ---- Register file -----------------------------------------------------------------------------------
extern int64_t gpr[32];
extern int64_t hi;
extern int64_t lo;
extern uint32_t ll_bit;
extern uint32_t cop0[32];
// Storage of the FPU registers; reached through the two view tables, which follow Status.FR.
extern uint64_t fpr[32];
extern float* fpr_single[32];
extern double* fpr_double[32];
extern uint32_t fcr0;
extern uint32_t fcr31;

// COP0 register numbers.
inline constexpr int CP0_INDEX = 0;
inline constexpr int CP0_RANDOM = 1;
inline constexpr int CP0_ENTRYLO0 = 2;
inline constexpr int CP0_ENTRYLO1 = 3;
inline constexpr int CP0_CONTEXT = 4;
inline constexpr int CP0_PAGEMASK = 5;
inline constexpr int CP0_WIRED = 6;
inline constexpr int CP0_BADVADDR = 8;
inline constexpr int CP0_COUNT = 9;
inline constexpr int CP0_ENTRYHI = 10;
inline constexpr int CP0_COMPARE = 11;
inline constexpr int CP0_STATUS = 12;
inline constexpr int CP0_CAUSE = 13;
inline constexpr int CP0_EPC = 14;
inline constexpr int CP0_PREVID = 15;
inline constexpr int CP0_CONFIG = 16;
inline constexpr int CP0_LLADDR = 17;
inline constexpr int CP0_WATCHLO = 18;
inline constexpr int CP0_WATCHHI = 19;
inline constexpr int CP0_XCONTEXT = 20;
inline constexpr int CP0_CACHEERR = 27;
inline constexpr int CP0_TAGLO = 28;
inline constexpr int CP0_TAGHI = 29;
inline constexpr int CP0_ERROREPC = 30;

// The names the trace log and the disassembler print, by register number.
extern const char* const cop0_register_names[32];

inline uint32_t& core_Count = cop0[CP0_COUNT];
inline uint32_t& core_Compare = cop0[CP0_COMPARE];
inline uint32_t& core_Status = cop0[CP0_STATUS];
inline uint32_t& core_Cause = cop0[CP0_CAUSE];
inline uint32_t& core_EPC = cop0[CP0_EPC];

// Status bits the CPU code uses (IE, EXL, ERL are in core/interrupt/interrupt.h).
inline constexpr uint32_t CP0_STATUS_FR = 0x04000000;
inline constexpr uint32_t CP0_STATUS_CU1 = 0x20000000;

// Points the FPU views for the FR bit `fr` (true: one register per slot; false: the 32 single registers
// packed two to a slot in slots 0-15; the odd double views are left as they are).
void r4300_set_fpr_views(bool fr);

// ---- Run-time globals ----------------------------------------------------------------------------------
extern CoreInstrRecord* PC;
extern uint32_t last_addr;
extern uint32_t next_interrupt;
extern int32_t in_delay_slot;
extern uint32_t exception_resume_address;
extern uint32_t jump_request_address;
extern CoreBlockRecord* current_block;
extern uint32_t saved_jump_target;
extern uint32_t jr_saved_target;
extern uint64_t branch_rs_value;
extern uint64_t branch_rt_value;
extern uint8_t state_loaded_at_vector;
extern uint32_t recompiler_on;
extern uint32_t pure_interpreter_on;
extern uint32_t pure_address;
extern uint32_t pure_opcode;

inline constexpr size_t CORE_PAGE_COUNT = 0x100000;  // 4 KiB pages of the 32-bit address space
extern CoreBlockRecord* block_table[CORE_PAGE_COUNT];
extern uint8_t invalid_pages[CORE_PAGE_COUNT];
// 1 for a physical RDRAM page (of the first 8 MiB) whose KSEG0 or KSEG1 page has had a block since the
// blocks were last all released: generated stores into other pages skip the store check.
extern uint8_t rdram_code_pages[0x800];

// ---- Instruction record ----------------------------------------------------------------------------------
struct CoreOperandsI {
  int64_t* rs;
  int64_t* rt;
  int16_t immediate;
};
struct CoreOperandsJ {
  uint32_t inst_index;
};
// `rd` points at gpr[rd], except in MFC0, where it points at cop0[rd] (a 32-bit register: read it
// through rd_number, never through the 64-bit pointer).
struct CoreOperandsR {
  int64_t* rs;
  int64_t* rt;
  int64_t* rd;
  uint8_t sa;
  uint8_t rd_number;
};
struct CoreOperandsLF {
  uint8_t base;
  uint8_t ft;
  int16_t offset;
};
struct CoreOperandsCF {
  uint8_t ft;
  uint8_t fs;
  uint8_t fd;
};
union CoreOperands {
  CoreOperandsI i;
  CoreOperandsJ j;
  CoreOperandsR r;
  CoreOperandsLF lf;
  CoreOperandsCF cf;
};

struct CoreInstrRecord {
  CoreBody body;
  CoreOperands operands;
  uint64_t addr;  // 32-bit virtual address, zero-extended
  int64_t native_offset;
  int32_t needs_register_map;
  uint32_t* needed_registers[8];
  // Bit k: host register k holds a dirty 32-bit holding that the code at this record takes to be its
  // low word sign-extended. A jump entering here checks memory's value is one before relying on it.
  uint8_t sign_extended_registers;
  uint8_t jump_wrapper[264];
  void* native_stub;
  int32_t native_stub_map;
  CoreBody traced_body;
  uint64_t opcode;  // upper half 0
};

// ---- Block record ----------------------------------------------------------------------------------------
struct CoreBlockRecord {
  CoreInstrRecord* records;  // 1024 + 257 records
  uint64_t start;
  uint64_t end;  // start + 0x1000 in 32 bits (0 for the page 0xFFFFF000)
  uint8_t* code;
  int32_t code_length;
  int32_t max_code_length;
  void* jump_table;
  int32_t jump_count;
  uint64_t content_hash;
};

inline constexpr uint32_t CORE_BLOCK_WORDS = 1024;
inline constexpr uint32_t CORE_BLOCK_RECORDS = CORE_BLOCK_WORDS + CORE_BLOCK_WORDS / 4 + 1;

// ---- Engine services shared by the engines -------------------------------------------------------------
// Continues at jump_request_address (cached interpreter and recompiler; block preparation belongs to
// the cached interpreter). Returns at once while exception_resume_address is set.
void core_jump_to_address();
// 0 when COP1 is usable; otherwise raises the coprocessor-unusable exception and returns 1.
int core_check_cop1_unusable();

// The CPU engine's critical stop: reports once per run through critical_stop, and asks the running
// engine to end (the interpreter loops stop before the next instruction), so a faulting instruction is
// not met again and again while the close is on its way. The reason is taken by value and kept by the
// engine: under the recompiler the stop leaves generated code without unwinding the callers, so a
// formatted reason must not be a temporary of theirs (it would never be freed).
void r4300_critical_stop(std::string reason);
// Set by r4300_critical_stop; cleared at the start of each run. The engines test it with stop_requested.
extern uint32_t r4300_fault_stop;

// The CIC type chosen at machine start (1, 2, 3, 5 or 6).
int machine_cic_type();
// The engine selector after the choice (1 while the recompiler runs, else 0), as exceptions test it.
extern int32_t r4300_core_selector;
