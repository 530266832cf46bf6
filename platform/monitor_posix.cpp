/*
 * Answers yes for every point, without asking any display.
 */
#include "platform/monitor.h"

namespace platform {

bool point_on_monitor(int, int) { return true; }

}  // namespace platform
