#pragma once
// wgui's colour strings: "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" and a few names, read either as a GDI
// colour (red in the low byte, no alpha) or as the ARGB value GDI+ takes. A string of no known form
// is black (GDI) or opaque black (GDI+), never an error. Portable.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace LuaCore::Wgui {

// The named colours, each stored as 0xAABBGGRR. Names are case-sensitive.
extern const std::unordered_map<std::string, uint32_t> color_names;

// GDI: red | green << 8 | blue << 16. GDI+ (`for_gdiplus`): alpha << 24 | red << 16 | green << 8 | blue.
uint32_t parse_color(std::string_view text, bool for_gdiplus);

// The GDI colour that erases: pixels of exactly this colour are transparent on every GDI overlay.
constexpr uint32_t k_color_key = 0xFF00FF;

}  // namespace LuaCore::Wgui
