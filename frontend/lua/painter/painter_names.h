#pragma once
// The registry names of the painter's userdata metatables, and the userdata test every method runs.
struct lua_State;

namespace LuaCore::Painter::Detail {

inline constexpr char kPainterName[] = "quillon.Painter";
inline constexpr char kImageName[] = "quillon.PainterImage";
inline constexpr char kMatrixName[] = "quillon.PainterMatrix3x2";

// The userdata at `index` if its metatable is the one registered as `name` (one of the names above),
// else Lua's type error. The metatable is also kept in the registry under the name's address, so the
// test of every call costs no string lookups.
void* check_udata(lua_State* L, int index, const char* name);

}  // namespace LuaCore::Painter::Detail
