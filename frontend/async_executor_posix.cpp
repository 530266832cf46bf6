/*
 * Ends the process through abort after a plain job fails.
 */
#include <cstdlib>

#include "frontend/async_executor_internal.h"

namespace AsyncExecutor::detail {

void crash_for_failed_job() {
  std::abort();
}

}  // namespace AsyncExecutor::detail
