// Services the engines share that are not instruction semantics.
#include "core/interrupt/interrupt.h"
#include "core/r4300/r4300.h"

namespace {
constexpr uint32_t CAUSE_COP1_UNUSABLE = 0x1000002C;  // coprocessor 1, exception code 11
}

int core_check_cop1_unusable() {
  if (core_Status & CP0_STATUS_CU1) return 0;
  core_Cause = CAUSE_COP1_UNUSABLE;
  exception_general();
  return 1;
}
