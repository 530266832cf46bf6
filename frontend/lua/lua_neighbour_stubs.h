#pragma once
// Stand-ins for the Lua host's neighbours that are still to come: the API modules' function arrays
// and the painter's replay onto Direct2D. Each is declared as its owner will declare it and does nothing;
// each owner's change moves its declaration to its own header and deletes the stand-in here.

#include "frontend/lua/lua_modules.h"
#include "frontend/lua/painter/painter_methods.h"

struct lua_State;
struct luaL_Reg;
struct ID2D1RenderTarget;

namespace LuaCore {

// The function arrays of the API modules not built yet, each ending with a null entry.
namespace Modules {
extern const luaL_Reg painter[];
}  // namespace Modules

#ifdef _WIN32
namespace Painter::Detail {
// Replays a finished recording onto a Direct2D render target between its begin and end of drawing.
void replay(ID2D1RenderTarget* target, const Recording& recording);
}  // namespace Painter::Detail
#endif

}  // namespace LuaCore
