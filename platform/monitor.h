#pragma once
// Whether a point of the virtual desktop lies on a display.

namespace platform {
// True when some monitor contains the point (x, y) in screen coordinates. Where there is no desktop to
// ask (the portable build), every point counts as visible, so saved window positions are kept.
bool point_on_monitor(int x, int y);
}  // namespace platform
