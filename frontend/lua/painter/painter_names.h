#pragma once
// The registry names of the painter's userdata metatables.
namespace LuaCore::Painter::Detail {

inline constexpr char kPainterName[] = "quillon.Painter";
inline constexpr char kImageName[] = "quillon.PainterImage";
inline constexpr char kMatrixName[] = "quillon.PainterMatrix3x2";

}  // namespace LuaCore::Painter::Detail
