// wgui's drawing on Windows: GDI onto the renderer's back buffer, GDI+ through a graphics object
// made on it for the one call, and GDI+ bitmaps as images.
#include "frontend/lua/wgui/wgui_gdi.h"

#include <windows.h>
// GDI+ needs the COM declarations that the lean Windows header leaves out.
#include <objbase.h>

#include <gdiplus.h>

#include <cwctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "frontend/fatal_error.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"

namespace WguiGdi {
namespace {

using LuaCore::Wgui::ImagePlacement;

// Deselects `current` by selecting the stock object, then deletes it: a selected object cannot be
// deleted, and each refused deletion would leak a handle.
void replace_object(HDC dc, HGDIOBJ& current, HGDIOBJ stock, HGDIOBJ next) {
  if (dc) SelectObject(dc, stock);
  // After a call with no colour, current is a stock object; DeleteObject does no harm to those.
  if (current) DeleteObject(current);
  // The new object is only stored: the DC holds the stock one until a drawing function selects it.
  current = next;
}

// The setters for colours and background only write renderer fields, so each text call puts them
// on the DC here before it draws.
void apply_text_state(LuaRenderer& r) {
  HDC dc = r.gdi_dc;
  SetBkMode(dc, r.background_mode);
  SetBkColor(dc, r.background_color);
  SetTextColor(dc, r.text_color);
  SelectObject(dc, r.font);
}

void select_brush_and_pen(LuaRenderer& r) {
  SelectObject(r.gdi_dc, r.brush);
  SelectObject(r.gdi_dc, r.pen);
}

// Takes a list such as "*.JPG;*.JPEG". For ".jpg" the first pattern has 5 characters, one more
// than the extension; the star is skipped and the rest compared without regard to case.
bool extension_matches(const wchar_t* patterns, const std::wstring& ext) {
  std::wstring pat;
  auto check = [&] {
    // Turns down an empty pattern or a lone star before the subtraction.
    if (pat.size() < 2 || pat.size() - 1 != ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
      if (std::towlower(pat[i + 1]) != std::towlower(ext[i])) return false;
    return true;
  };
  for (const wchar_t* p = patterns;; ++p) {
    // The closing zero ends the last pattern just as a semicolon ends the others, so it is checked
    // before giving up.
    if (*p == L';' || *p == 0) {
      if (check()) return true;
      pat.clear();
      if (*p == 0) return false;
    } else {
      pat += *p;
    }
  }
}

// The encoder whose file-name patterns match the extension (with its dot), if any.
bool find_encoder(const std::wstring& ext, CLSID& out) {
  if (ext.empty()) return false;
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  // Sized by bytes, not by count: the names that the entries point to lie in the same buffer
  // behind the array, so it must live through the search.
  std::vector<uint8_t> buf(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].FilenameExtension && extension_matches(codecs[i].FilenameExtension, ext)) {
      out = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

uint64_t store_image(LuaRenderer& r, std::unique_ptr<Gdiplus::Bitmap> bmp) {
  // Deleting images does not turn the counter back: once image 3 is deleted, the next one stored
  // is still 4.
  const uint64_t idx = ++r.image_counter;
  // The unique_ptr gives the bitmap up here, and the map entry holds it from then on.
  r.images[idx] = LuaImage(bmp.release());
  return idx;
}

}  // namespace

void mark_used(LuaRenderer& r) { r.mark_gdi_used(); }

void set_brush(LuaRenderer& r, std::optional<uint32_t> color) {
  HGDIOBJ next = color ? static_cast<HGDIOBJ>(CreateSolidBrush(*color)) : GetStockObject(NULL_BRUSH);
  // A copy is needed because replace_object takes an HGDIOBJ reference, which an HBRUSH field
  // cannot bind to; the result is written back below.
  HGDIOBJ current = r.brush;
  replace_object(r.gdi_dc, current, GetStockObject(WHITE_BRUSH), next);
  r.brush = static_cast<HBRUSH>(current);
}

void set_pen(LuaRenderer& r, std::optional<uint32_t> color, int32_t width) {
  // A width of 0 still draws a line one pixel wide.
  HGDIOBJ next = color ? static_cast<HGDIOBJ>(CreatePen(PS_SOLID, width, *color)) : GetStockObject(NULL_PEN);
  HGDIOBJ current = r.pen;
  replace_object(r.gdi_dc, current, GetStockObject(BLACK_PEN), next);
  r.pen = static_cast<HPEN>(current);
}

int32_t dpi_y(LuaRenderer& r) { return GetDeviceCaps(r.gdi_dc, LOGPIXELSY); }

void set_font(LuaRenderer& r, const LuaCore::Wgui::FontSpec& spec) {
  LOGFONTA lf{};
  // GDI reads a negative height as the character height and a positive one as the cell height.
  lf.lfHeight = spec.height;
  lf.lfWeight = spec.weight;
  lf.lfItalic = spec.italic;
  lf.lfUnderline = spec.underline;
  lf.lfStrikeOut = spec.strike_out;
  lf.lfCharSet = DEFAULT_CHARSET;
  if (spec.antialiased) lf.lfQuality = ANTIALIASED_QUALITY;
  // Copies at most 31 bytes and adds no terminator; the zeroed structure supplies it, so a longer
  // name is cut.
  spec.face.copy(lf.lfFaceName, sizeof lf.lfFaceName - 1);
  HGDIOBJ current = r.font;
  replace_object(r.gdi_dc, current, GetStockObject(SYSTEM_FONT), CreateFontIndirectA(&lf));
  r.font = static_cast<HFONT>(current);
}

void set_text_color(LuaRenderer& r, uint32_t color) { r.text_color = color; }

void set_background(LuaRenderer& r, std::optional<uint32_t> color) {
  if (!color) {
    r.background_mode = TRANSPARENT;
    return;
  }
  r.background_color = *color;
  r.background_mode = OPAQUE;
}

void text(LuaRenderer& r, int32_t x, int32_t y, std::string_view s) {
  apply_text_state(r);
  // The length is passed along, so the view need not end in a zero.
  TextOutA(r.gdi_dc, x, y, s.data(), static_cast<int>(s.size()));
}

void draw_text(LuaRenderer& r, const std::string& s, LuaCore::Wgui::TextRect rect, uint32_t flags, bool extended) {
  apply_text_state(r);
  // Flags that make GDI compute the rectangle change only this copy; the caller does not see the
  // result.
  RECT rc{rect.left, rect.top, rect.right, rect.bottom};
  if (extended) {
    // DrawTextExA takes a writable string, hence the copy with its own terminator. With a length
    // of -1 both calls stop at the first zero byte.
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back(0);
    DrawTextExA(r.gdi_dc, buf.data(), -1, &rc, flags, nullptr);
  } else {
    DrawTextA(r.gdi_dc, s.c_str(), -1, &rc, flags);
  }
}

Size text_extent(LuaRenderer& r, std::string_view s) {
  // Of the text state only the font affects the measurement. If measuring fails, the result is 0 ×
  // 0.
  SelectObject(r.gdi_dc, r.font);
  SIZE sz{};
  GetTextExtentPoint32A(r.gdi_dc, s.data(), static_cast<int>(s.size()), &sz);
  return {sz.cx, sz.cy};
}

void rect(LuaRenderer& r, int32_t l, int32_t t, int32_t right, int32_t bottom, int32_t rw, int32_t rh) {
  select_brush_and_pen(r);
  // Fills with the brush and outlines with the pen in one call; rw and rh are the corner ellipse's
  // size, and 0 gives square corners.
  RoundRect(r.gdi_dc, l, t, right, bottom, rw, rh);
}

void ellipse(LuaRenderer& r, int32_t l, int32_t t, int32_t right, int32_t bottom) {
  select_brush_and_pen(r);
  Ellipse(r.gdi_dc, l, t, right, bottom);
}

void line(LuaRenderer& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SelectObject(r.gdi_dc, r.pen);
  MoveToEx(r.gdi_dc, x1, y1, nullptr);
  // LineTo leaves out the end point: with a one-pixel pen, (0, 0) to (10, 0) covers x from 0 to 9.
  LineTo(r.gdi_dc, x2, y2);
}

void polygon(LuaRenderer& r, const Point* points, size_t count) {
  // Callers must keep count to at most 256, here and in fill_polygon_alpha, as both copy into a
  // fixed array.
  POINT pts[256];
  for (size_t i = 0; i < count; ++i) pts[i] = {points[i].x, points[i].y};
  select_brush_and_pen(r);
  Polygon(r.gdi_dc, pts, static_cast<int>(count));
}

void fill_rect(LuaRenderer& r, int32_t l, int32_t t, int32_t right, int32_t bottom, uint32_t color) {
  HDC dc = r.gdi_dc;
  const COLORREF old = SetBkColor(dc, color);
  RECT rc{l, t, right, bottom};
  // Empty text with ETO_OPAQUE paints just the rectangle in the background colour, without
  // creating a brush.
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rc, "", 0, nullptr);
  SetBkColor(dc, old);
}

void fill_rect_alpha(LuaRenderer& r, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
  Gdiplus::Graphics g(r.gdi_dc);
  Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
  g.FillRectangle(&brush, x, y, w, h);
}

void fill_ellipse_alpha(LuaRenderer& r, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
  Gdiplus::Graphics g(r.gdi_dc);
  Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
  g.FillEllipse(&brush, x, y, w, h);
}

void fill_polygon_alpha(LuaRenderer& r, const Point* points, size_t count, uint32_t argb) {
  Gdiplus::PointF pts[256];
  for (size_t i = 0; i < count; ++i)
    pts[i] = Gdiplus::PointF(static_cast<Gdiplus::REAL>(points[i].x), static_cast<Gdiplus::REAL>(points[i].y));
  Gdiplus::Graphics g(r.gdi_dc);
  Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
  // In alternate mode an area enclosed twice stays unfilled, such as the middle of a five-pointed
  // star drawn in one stroke.
  g.FillPolygon(&brush, pts, static_cast<INT>(count), Gdiplus::FillModeAlternate);
}

std::optional<uint64_t> load_image(LuaRenderer& r, const std::string& path_utf8) {
  const std::wstring path = string_to_wstring(path_utf8);
  std::unique_ptr<Gdiplus::Bitmap> bmp(Gdiplus::Bitmap::FromFile(path.c_str()));
  // FromFile can return an object even when loading failed, so its status is checked too; the
  // unique_ptr then frees it.
  if (!bmp || bmp->GetLastStatus() != Gdiplus::Ok) return std::nullopt;
  return store_image(r, std::move(bmp));
}

bool has_image(LuaRenderer& r, uint64_t index) { return r.images.contains(index); }

void delete_image(LuaRenderer& r, uint64_t index) { r.images.erase(index); }

void delete_all_images(LuaRenderer& r) { r.images.clear(); }

bool save_image(LuaRenderer& r, uint64_t index, const std::string& path_utf8) {
  // The char8_t string makes the path read the bytes as UTF-8 instead of the system's code page.
  const std::filesystem::path path(std::u8string(path_utf8.begin(), path_utf8.end()));
  CLSID encoder{};
  if (!find_encoder(path.extension().wstring(), encoder)) return false;
  // The lookup throws for an unknown index, here and in image_size and draw_image, so callers
  // check has_image first.
  return r.images.at(index)->Save(path.wstring().c_str(), &encoder, nullptr) == Gdiplus::Ok;
}

Size image_size(LuaRenderer& r, uint64_t index) {
  Gdiplus::Bitmap* bmp = r.images.at(index).get();
  return {static_cast<int32_t>(bmp->GetWidth()), static_cast<int32_t>(bmp->GetHeight())};
}

void draw_image(LuaRenderer& r, uint64_t index, const ImagePlacement& at) {
  Gdiplus::Bitmap* bmp = r.images.at(index).get();
  Gdiplus::Graphics g(r.gdi_dc);
  const Gdiplus::Rect dst(at.x, at.y, at.w, at.h);
  // Without a source rectangle the whole image is scaled into dst, and any rotation is ignored.
  if (!at.source) {
    g.DrawImage(bmp, dst);
    return;
  }
  if (at.rotation) {
    // Each transform applies before those already set, so a point moves to the origin, turns, and
    // moves back. With centre (50, 50) and 90 degrees, (60, 50) becomes (10, 0), then (0, 10),
    // then (50, 60).
    g.TranslateTransform(static_cast<Gdiplus::REAL>(at.cx), static_cast<Gdiplus::REAL>(at.cy));
    g.RotateTransform(*at.rotation);
    g.TranslateTransform(static_cast<Gdiplus::REAL>(-at.cx), static_cast<Gdiplus::REAL>(-at.cy));
  }
  g.DrawImage(bmp, dst, at.source->x, at.source->y, at.source->w, at.source->h, Gdiplus::UnitPixel);
  g.ResetTransform();
}

uint64_t load_screen(LuaRenderer& r) {
  const int w = r.size.width, h = r.size.height;
  HDC main = GetDC(g_main_ctx.hwnd);
  BitBlt(r.loadscreen_dc, 0, 0, w, h, main, 0, 0, SRCCOPY);
  ReleaseDC(g_main_ctx.hwnd, main);
  // The pixels are copied through a DC of the new bitmap: the loadscreen bitmap stays selected.
  auto bmp = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppRGB);
  {
    // The scope ends the graphics object before the bitmap is handed on. Its format ignores the
    // fourth byte, so whatever GDI leaves there cannot make the image transparent.
    Gdiplus::Graphics g(bmp.get());
    HDC dst = g.GetHDC();
    BitBlt(dst, 0, 0, w, h, r.loadscreen_dc, 0, 0, SRCCOPY);
    g.ReleaseHDC(dst);
  }
  return store_image(r, std::move(bmp));
}

void reset_loadscreen(LuaRenderer& r) { r.reset_loadscreen_buffer(); }

void set_clip(LuaRenderer& r, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The right and bottom edges are excluded: x 10 and w 5 let pixels 10 to 14 through.
  HRGN rgn = CreateRectRgn(x, y, x + w, y + h);
  SelectClipRgn(r.gdi_dc, rgn);
  // The DC works with its own copy of the region, so this one can go at once.
  DeleteObject(rgn);
}

// A null region removes the clipping altogether.
void reset_clip(LuaRenderer& r) { SelectClipRgn(r.gdi_dc, nullptr); }

Size main_client_size() {
  RECT rc{};
  GetClientRect(g_main_ctx.hwnd, &rc);
  return {rc.right - rc.left, rc.bottom - rc.top};
}

void resize_main_window(int32_t w, int32_t h) {
  runtime_assert(Main::is_on_gui_thread(), "ResizeWindow must be called on the GUI thread");
  RECT client{}, outer{};
  GetClientRect(g_main_ctx.hwnd, &client);
  GetWindowRect(g_main_ctx.hwnd, &outer);
  // The frame's share is measured and added back: an outer width of 816 around a client width of
  // 800 gives 16, so asking for 640 sets 656.
  const int extra_w = (outer.right - outer.left) - (client.right - client.left);
  const int extra_h = (outer.bottom - outer.top) - (client.bottom - client.top);
  SetWindowPos(g_main_ctx.hwnd, nullptr, 0, 0, w + extra_w, h + extra_h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace WguiGdi
