// The Count model, the interrupt event queue and the exception entries shared by all CPU engines.
//
// All timing is in COP0 Count units. Devices schedule events at a Count value; the engines compare
// Count with next_interrupt (a CPU run-time global) at their checks and call gen_interrupt.
// Owned by core/interrupt/; emulation thread only, no locks.
#pragma once

#include <cstddef>
#include <cstdint>

// Event types (one bit each).
inline constexpr uint32_t VI_INT = 0x001;
inline constexpr uint32_t COMPARE_INT = 0x002;
inline constexpr uint32_t CHECK_INT = 0x004;
inline constexpr uint32_t SI_INT = 0x008;
inline constexpr uint32_t PI_INT = 0x010;
inline constexpr uint32_t SPECIAL_INT = 0x020;
inline constexpr uint32_t AI_INT = 0x040;
inline constexpr uint32_t SP_INT = 0x080;
inline constexpr uint32_t DP_INT = 0x100;

inline constexpr int EVENT_POOL_SIZE = 128;
// The savestate form's terminator.
inline constexpr uint32_t EVENT_QUEUE_END = 0xFFFFFFFF;
// Largest savestate form of the queue: every pool slot used, plus the terminator.
inline constexpr size_t EVENT_QUEUE_MAX_BYTES = 8 * EVENT_POOL_SIZE + 4;

// count_carry + Count is the count since the run began.
extern uint64_t count_carry;

// Brings COP0 Count up to date with the engine's position (2 per instruction).
void core_update_count();

void init_interrupt();
void add_interrupt_event(uint32_t type, uint32_t delay);
void add_interrupt_event_count(uint32_t type, uint32_t count);
uint32_t get_event(uint32_t type);  // count of the first queued event of the type; 0 when none
void remove_interrupt_event();      // removes the head
void remove_event(uint32_t type);   // removes the first event of the type; next_interrupt unchanged
void translate_event_queue(uint32_t new_count);

// Savestate form: little-endian (type, count) pairs in queue order, then 0xFFFFFFFF.
// save writes at most EVENT_QUEUE_MAX_BYTES and returns the size written.
size_t save_eventqueue_infos(uint8_t* buffer);
// Rebuilds the queue from the savestate form, reading at most `size` bytes, at the absolute counts it
// holds (restore Count first). Returns false, leaving the running queue untouched, when the
// terminator is missing within `size` or the queue would not fit the pool.
bool load_eventqueue_infos(const uint8_t* buffer, size_t size);
// Logs the queue at info level (an anomaly's context); trace_event_queue at trace level (routine
// diagnostics such as the end of every savestate task).
void print_event_queue();
void trace_event_queue();

// Number of queued events (diagnostics and tests).
int event_queue_length();

void check_interrupt();
void gen_interrupt();
void exception_general();
// kind: 0 load, 1 store, 2 instruction fetch.
void tlb_exception(uint32_t address, int32_t kind);

// The VI period for the current VI registers and settings, clamped to at least VI_PERIOD_MIN so that
// the CPU always advances between two VIs.
uint32_t vi_compute_period();
inline constexpr uint32_t VI_PERIOD_MIN = 1500;

// COP0 bits the interrupt code uses.
inline constexpr uint32_t CP0_STATUS_IE = 0x1;
inline constexpr uint32_t CP0_STATUS_EXL = 0x2;
inline constexpr uint32_t CP0_STATUS_ERL = 0x4;
inline constexpr uint32_t CP0_CAUSE_IP2 = 0x400;
inline constexpr uint32_t CP0_CAUSE_IP7 = 0x8000;
inline constexpr uint32_t CP0_CAUSE_BD = 0x80000000;
inline constexpr uint32_t CP0_CAUSE_EXCCODE_MASK = 0x7C;
inline constexpr uint32_t GENERAL_EXCEPTION_VECTOR = 0x80000180;
inline constexpr uint32_t TLB_REFILL_VECTOR = 0x80000000;
