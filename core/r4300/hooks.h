// Execution hooks: callbacks run on the emulation thread before the pure interpreter executes the
// instruction at an address (the debugger's breakpoints). They survive emulation runs. Also the trace
// log's entry as the pure interpreter calls it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/core_types.h"

using CoreDbgCallback = std::function<void(const CoreDbgCPUState&)>;

// The core context's operations (any thread).
uint64_t core_dbg_add_breakpoint(uint64_t address, const CoreDbgCallback& callback);
void core_dbg_remove_breakpoint(const uint64_t& id);
std::string core_dbg_disassemble(const CoreDbgCPUState& state);

// Runs the hooks registered at the state's address, in the order they were added (one atomic read while
// none is registered). A callback that throws is logged and the others still run.
void core_dbg_dispatch(const CoreDbgCPUState& state);

// Records (pure_address, pure_opcode) in the running trace log.
void core_tracelog_hook_pure();
