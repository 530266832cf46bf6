// No network client and no browser here: the request fails at once, "Update Now" and the changelog
// only log.
#include "frontend/loggers.h"
#include "frontend/update_checker.h"
#include "frontend/update_checker_internal.h"

namespace UpdateChecker {

Reply fetch_latest_release() {
  Loggers::view_or_default()->error("[UpdateChecker] No release request on this platform");
  return {};
}

namespace platform {

void open_web_page() {
  Loggers::view_or_default()->info("[UpdateChecker] No browser on this platform");
}
void close_program() {}
void show_changelog(const std::string&) {
  Loggers::view_or_default()->info("[UpdateChecker] No changelog window on this platform");
}

}  // namespace platform

}  // namespace UpdateChecker
