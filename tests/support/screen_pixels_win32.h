#pragma once
// What the screen shows of a window, read from the screen (so what a user sees, not what the window
// would paint if asked): the test programs compare it with a fresh paint or look for colours in it.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace test_screen {

// The window's rectangle of the screen as BGRA pixels, rows top-down; empty (and 0 x 0) when the
// window has no rectangle.
std::vector<uint8_t> window_pixels(HWND window, int& width, int& height);

}  // namespace test_screen
