/*
 * Copies a rectangle of the screen into a ScreenShot, which is then probed point by point or saved
 * as a PNG. shoot_client and shoot_window differ just in the rectangle they pass to shoot, in
 * screen coordinates. An empty rectangle gives an empty shot, which at reads as black and
 * save_to_gallery refuses.
 */
#include "tests/e2e/support/screen_pixels.h"

#include <filesystem>
#include <system_error>

#include "tests/views/support/png_writer.h"

namespace e2e {
namespace {

ScreenShot shoot(const RECT& r) {
  ScreenShot s;
  s.width = r.right - r.left;
  s.height = r.bottom - r.top;
  if (s.width <= 0 || s.height <= 0) return ScreenShot{};
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = s.width;
  info.bmiHeader.biHeight = -s.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, s.width, s.height, screen, r.left, r.top, SRCCOPY);
  // GDI may batch the blit; the flush makes it finish before the bits are read directly.
  GdiFlush();
  const auto* p = static_cast<const uint8_t*>(bits);
  // At 32 bits a pixel the rows have no padding, so width * height * 4 bytes is the whole picture.
  // The copy must come before DeleteObject, which frees the bits.
  s.bgra.assign(p, p + static_cast<size_t>(s.width) * s.height * 4);
  // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return s;
}

}  // namespace

ScreenShot::Rgb ScreenShot::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
  // Stored blue first, returned red first.
  return {p[2], p[1], p[0]};
}

bool probes_match(const ScreenShot& shot, std::span<const PixelProbe> probes, int scale, int offset,
                  std::string& seen) {
  bool all = true;
  for (const PixelProbe& p : probes) {
    // With scale 2 and offset 1, the point (10, 5) is read at (21, 11), inside its enlarged 2 by 2
    // block.
    const ScreenShot::Rgb got = shot.at(scale * p.x + offset, scale * p.y + offset);
    seen += std::string(" ") + p.what + " " + describe(got) + ";";
    // No early return on a mismatch: `seen` is appended to for every probe, so the message shows
    // them all.
    all = all && p.expected(got);
  }
  return all;
}

std::string describe(ScreenShot::Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

ScreenShot shoot_client(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // The client rectangle starts at (0, 0); a 640 by 480 one whose origin is at (108, 131) becomes
  // (108, 131) to (748, 611).
  OffsetRect(&r, origin.x, origin.y);
  return shoot(r);
}

ScreenShot shoot_window(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return shoot(r);
}

bool save_to_gallery(const ScreenShot& shot, const std::string& name) {
  const std::filesystem::path dir(QUILLON_GALLERY_DIR);
  std::error_code ec;
  // An error here is not thrown; the result rests on whether the PNG gets written.
  std::filesystem::create_directories(dir, ec);
  return shot.width > 0 && view_host::write_png(dir / (name + ".png"), shot.width, shot.height, shot.bgra);
}

HWND find_child_of_class(HWND parent, const char* class_name) {
  struct Search {
    const char* name;
    HWND found;
  } search{class_name, nullptr};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        char cls[64] = {};
        GetClassNameA(h, cls, sizeof cls);
        // The comparison is exact, case included, on a name cut at 63 characters.
        if (std::string(cls) != s->name) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace e2e
