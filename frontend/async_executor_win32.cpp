#include <windows.h>

#include <cstdlib>

#include "frontend/async_executor_internal.h"

namespace AsyncExecutor::detail {

void crash_for_failed_job() {
  RaiseException(0xDEADBEEF, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  // A filter that returns to the raiser (none of the program's does) must not let the job go on.
  std::abort();
}

}  // namespace AsyncExecutor::detail
