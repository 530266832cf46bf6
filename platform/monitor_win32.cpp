/*
 * Looks the point up with MonitorFromPoint, whose null default rules out falling back to a nearby
 * monitor.
 */
#include "platform/monitor.h"

#include <windows.h>

namespace platform {

bool point_on_monitor(int x, int y) {
  POINT pt{x, y};
  return MonitorFromPoint(pt, MONITOR_DEFAULTTONULL) != nullptr;
}

}  // namespace platform
