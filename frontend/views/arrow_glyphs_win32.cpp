/*
 * Supplies button arrows that still show when the Marlett font is missing. A font lookup, made
 * once and remembered, decides whether a split button keeps the system's arrow or gets an image
 * list with a triangle drawn here. Text arrows depend on the flag the caller passes, not on that
 * lookup.
 */
#include "frontend/views/arrow_glyphs.h"

#include <commctrl.h>

namespace ArrowGlyphs {

namespace {

// The drawn arrow: a downward triangle, black on white (the white its mask), in a square image.
constexpr int k_glyph_size = 9;

// Built on first use and not destroyed here, so the handle stays valid for the buttons that were
// given it.
HIMAGELIST down_arrow_images() {
  static HIMAGELIST images = [] {
    HIMAGELIST list = ImageList_Create(k_glyph_size, k_glyph_size, ILC_COLOR32 | ILC_MASK, 1, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, k_glyph_size, k_glyph_size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, k_glyph_size, k_glyph_size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Rows 2 to 6: 7, 5, 3, 1 pixels wide, centred.
    for (int row = 0; row < 4; ++row) {
      // FillRect leaves out the right and bottom edges: row 0 fills x 1 to 7 at y 2, row 3 only x
      // 4 at y 5.
      const RECT line{1 + row, 2 + row, k_glyph_size - 1 - row, 3 + row};
      FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    // The bitmap has to leave the device context before the image list reads it and before it is
    // deleted.
    SelectObject(dc, old);
    ImageList_AddMasked(list, bitmap, RGB(255, 255, 255));
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return list;
  }();
  return images;
}

}  // namespace

bool has_symbol_font() {
  static const bool found = [] {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpyW(wanted.lfFaceName, L"Marlett");
    bool any = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
          *reinterpret_cast<bool*>(found) = true;
          // One match is enough; returning 0 stops the enumeration.
          return 0;
        },
        reinterpret_cast<LPARAM>(&any), 0);
    ReleaseDC(nullptr, dc);
    return any;
  }();
  return found;
}

void give_split_arrow(HWND button) {
  if (button == nullptr || has_symbol_font()) return;
  BUTTON_SPLITINFO info{};
  info.mask = BCSIF_IMAGE | BCSIF_STYLE;
  info.himlGlyph = down_arrow_images();
  info.uSplitStyle = BCSS_IMAGE;
  SendMessageW(button, BCM_SETSPLITINFO, 0, reinterpret_cast<LPARAM>(&info));
}

std::wstring arrow_text(Direction direction, bool symbol_font) {
  switch (direction) {
    case Direction::left:
      return symbol_font ? L"3" : L"\u25C0";
    case Direction::right:
      return symbol_font ? L"4" : L"\u25B6";
    case Direction::down:
      return symbol_font ? L"6" : L"\u25BC";
    case Direction::up:
      return symbol_font ? L"5" : L"\u25B2";
  }
  return L"";
}

}  // namespace ArrowGlyphs
