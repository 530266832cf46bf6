#pragma once
// Arrows on buttons that do not depend on the symbol font. The system draws a split button's arrow,
// and the program its nudge buttons' arrows, with the Marlett font's glyphs ("3" to "6"); a system
// without it (a Wine prefix) shows those digits instead. There the arrows are drawn, or taken from
// the font the button already has.
//
// Threads: the GUI thread.
#ifdef _WIN32
#include <windows.h>

#include <string>

namespace ArrowGlyphs {

enum class Direction { left, right, down, up };

// Whether the system has the symbol font (asked once).
bool has_symbol_font();
// A split button's drop-down arrow: drawn by the program when the symbol font is missing, the
// system's own otherwise.
void give_split_arrow(HWND button);
// The text that shows the arrow on a button: the symbol font's glyph when `symbol_font`, else a
// triangle of the ordinary fonts.
std::wstring arrow_text(Direction direction, bool symbol_font);

}  // namespace ArrowGlyphs
#endif
