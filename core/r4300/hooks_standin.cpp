// Stand-ins until the execution hooks and the trace log are built: no hook is ever registered, and no
// trace log is ever active.
#include "core/r4300/hooks.h"

void core_dbg_dispatch(const CoreDbgCPUState&) {}
void core_tracelog_hook_pure() {}
