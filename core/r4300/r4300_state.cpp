// The one instance of the shared CPU state. Kept together in this unit so that it lies in one static
// region (the recompiler addresses it relative to one base).
#include "core/r4300/r4300.h"

int64_t gpr[32];
int64_t hi;
int64_t lo;
uint32_t ll_bit;
uint32_t cop0[32];
uint64_t fpr[32];
float* fpr_single[32];
double* fpr_double[32];
uint32_t fcr0;
uint32_t fcr31;

CoreInstrRecord* PC;
uint32_t last_addr;
uint32_t next_interrupt;
int32_t in_delay_slot;
uint32_t exception_resume_address;
uint32_t jump_request_address;
CoreBlockRecord* current_block;
uint32_t saved_jump_target;
uint32_t jr_saved_target;
uint64_t branch_rs_value;
uint64_t branch_rt_value;
uint8_t state_loaded_at_vector;
uint32_t recompiler_on;
uint32_t pure_interpreter_on;
uint32_t pure_address;
uint32_t pure_opcode;
uint32_t r4300_fault_stop;
int32_t r4300_core_selector;

CoreBlockRecord* block_table[CORE_PAGE_COUNT];
uint8_t invalid_pages[CORE_PAGE_COUNT];
uint8_t rdram_code_pages[0x800];

const char* const cop0_register_names[32] = {
    "index",      "random",     "entrylo0",   "entrylo1",   "context",    "pagemask", "wired",
    "reserved07", "badvaddr",   "count",      "entryhi",    "compare",    "status",   "cause",
    "epc",        "previd",     "config",     "lladdr",     "watchlo",    "watchhi",  "xcontext",
    "reserved21", "reserved22", "reserved23", "reserved24", "reserved25", "perr",     "cacheerr",
    "taglo",      "taghi",      "errorepc",   "reserved1f"};

// The single view of register n lives in the low 32 bits of its slot: the first host float of the
// slot on a little-endian host.
static float* low_half(uint64_t& slot) { return reinterpret_cast<float*>(&slot); }
static float* high_half(uint64_t& slot) { return reinterpret_cast<float*>(&slot) + 1; }

void r4300_set_fpr_views(bool fr) {
  if (fr) {
    for (int n = 0; n < 32; n++) {
      fpr_single[n] = low_half(fpr[n]);
      fpr_double[n] = reinterpret_cast<double*>(&fpr[n]);
    }
  } else {
    for (int k = 0; k < 16; k++) {
      fpr_single[2 * k] = low_half(fpr[k]);
      fpr_single[2 * k + 1] = high_half(fpr[k]);
      fpr_double[2 * k] = reinterpret_cast<double*>(&fpr[k]);
    }
  }
}
