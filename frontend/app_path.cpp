/*
 * Forwards to the platform layer, which keeps system calls out of the callers.
 */
#include "frontend/app_path.h"

#include "platform/paths.h"

std::filesystem::path get_app_path() {
  return platform::exe_path();
}
