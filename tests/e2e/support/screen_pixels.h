#pragma once
// What the user sees of a window: its pixels read from the screen (a screen DC, not the program's own
// buffers), so a picture that is drawn but never reaches the display is caught. The walkthrough tests
// also keep one PNG of each window they look at in the build's gallery folder.
//
// Windows only; the tests run under Wine on Xvfb.
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace e2e {

// A screen rectangle's pixels, rows top-down.
struct ScreenShot {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // 4 bytes a pixel: blue, green, red, unused
  struct Rgb {
    int r = 0, g = 0, b = 0;
  };
  Rgb at(int x, int y) const;
};

// The screen's pixels under `window`'s client area (the window need not be the top one: whatever
// covers it is read, as the user sees it).
ScreenShot shoot_client(HWND window);
// The screen's pixels under the whole window, frame included.
ScreenShot shoot_window(HWND window);
// Writes the picture as build/win64/gallery/<name>.png; false when it cannot be written.
bool save_to_gallery(const ScreenShot& shot, const std::string& name);

// A point of a picture and what it should show there.
struct PixelProbe {
  const char* what;
  int x, y;
  bool (*expected)(ScreenShot::Rgb);
};
// Whether every probe shows what it should, each read at (scale * x + offset, scale * y + offset) of
// `shot` (a picture shown enlarged); `seen` gets what each point showed, for a failure message.
bool probes_match(const ScreenShot& shot, std::span<const PixelProbe> probes, int scale, int offset,
                  std::string& seen);
// "(r, g, b)".
std::string describe(ScreenShot::Rgb c);

// The first descendant window of `parent` whose class is `class_name`, null when there is none.
HWND find_child_of_class(HWND parent, const char* class_name);

}  // namespace e2e
