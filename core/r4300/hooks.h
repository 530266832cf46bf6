// Execution hooks and the trace log as the CPU engines call them.
#pragma once

#include "core/core_types.h"

// Runs the execution hooks registered at the state's address (returns at once while none is).
void core_dbg_dispatch(const CoreDbgCPUState& state);

// Records (pure_address, pure_opcode) in the running trace log.
void core_tracelog_hook_pure();
