#pragma once
// The decisions of the dark theme that need no window: whether dark applies, the palette colours,
// the visual state of a check box or radio button, the tab minimum size, the message-box button
// strip and the search for a delay-loaded import slot in a module image. The Win32 units of
// WinDarkMode call these; the native tests call them too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace WinDarkMode::rules {

// A COLORREF: 0x00BBGGRR.
using Colour = std::uint32_t;

// The theme setting's values.
inline constexpr int theme_light = 0;
inline constexpr int theme_dark = 1;
inline constexpr int theme_system = 2;

// Theme 1 is dark even under high contrast; theme 2 follows the system's apps setting only while the
// entry points exist and high contrast is off; anything else is light.
bool dark_applies(int theme, bool supported, bool apps_use_dark, bool high_contrast);

// The twelve colours of the palette, in the palette's order.
struct PaletteColours {
  Colour background;
  Colour text;
  Colour inverted_text;
  Colour control;
  Colour edit;
  Colour highlight;
  Colour hot;
  Colour disabled_text;
  Colour group_frame;
  Colour status_top_line;
  Colour status_separator;
  Colour size_grip;
};

// The light background is the system's button-face colour, which only the caller can read.
PaletteColours palette_colours(bool dark, Colour light_background);

// Button check states as BM_GETCHECK reports them.
inline constexpr int check_unchecked = 0;
inline constexpr int check_checked = 1;
inline constexpr int check_indeterminate = 2;

// The "BUTTON" theme state of a radio button (part 2) or check box (part 3).
int check_radio_state(bool radio, int check, bool enabled, bool hot);

struct Size {
  int width;
  int height;
  bool operator==(const Size&) const = default;
};

// Owner-drawn tabs are at least 60 by 24 pixels: the size to set for a first tab of the given size,
// or nothing when it is large enough already.
std::optional<Size> tab_min_size(int width, int height);

struct Rect {
  int left;
  int top;
  int right;
  int bottom;
  bool operator==(const Rect&) const = default;
  bool empty() const { return right <= left || bottom <= top; }
};

// The band behind a message box's push buttons (their rectangles in client coordinates, in child
// order): as far above the topmost button as the last button's bottom is above the client's bottom.
// Without buttons the strip is empty.
Rect message_box_strip(const Rect& client, std::span<const Rect> buttons);

// In a PE32+ image laid out as the loader maps it (`image` points to its first byte, the headers
// must be readable), the RVA of the import-address slot of the delay-loaded `ordinal` of `dll`
// (compared ignoring ASCII case). Every read stays inside the image's SizeOfImage bytes; a malformed
// image, a missing import or an import by name gives nothing.
std::optional<std::uint32_t> find_delay_import_slot(const std::uint8_t* image, const char* dll,
                                                    std::uint16_t ordinal);

}  // namespace WinDarkMode::rules
