// Stand-in for the CPU engines' r4300_run until they are built: follows the run protocol (clears the
// stop request, reports executing, waits for the stop, reports not executing) without a machine.
#include "core/core_state.h"
#include "core/emu_run.h"

void r4300_run() { core_idle_engine(); }
