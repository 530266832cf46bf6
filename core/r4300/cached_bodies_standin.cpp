// Stand-ins for the cached interpreter's instruction bodies until that engine is built. The decoder
// already installs them (the pure interpreter reads only the operands); nothing runs them yet, since
// machine start chooses the pure interpreter for every core type meanwhile.
#include "core/r4300/bodies.h"

namespace {
void cached_engine_missing() { r4300_critical_stop("The cached interpreter is not available in this build"); }
}  // namespace

#define CORE_DEFINE_STANDIN_BODY(name) \
  void name() { cached_engine_missing(); }
CORE_BODY_LIST(CORE_DEFINE_STANDIN_BODY)

// Block lookup and preparation come with the cached interpreter; the pure interpreter never jumps
// through records.
void core_jump_to_address() {}
