// Stand-ins for units of the machine still to be built (see machine_hooks.h). None are left: the TLB
// is core/tlb/, the PIF core/pif.cpp, the save chips core/flashram.cpp, the SD card core/summercart.cpp.
#include <cstring>

#include "core/interrupt/interrupt.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"

// ---- TLB: core/tlb/tlb.cpp ----
