// The FPU generators. Every COP1 instruction currently runs its cached-interpreter body from native
// code (the interpreter-call sequence), which makes the usability check, the rounding-mode handling and
// the floating-point reports exactly as the cached interpreter does.
#include "core/r4300/x64/gen.h"

RecompGenFn recomp_fpu_generator(CoreBody) { return nullptr; }
