#pragma once
// Stand-ins for the Lua host's neighbours that are still to come: the per-realm overlay renderer, the
// Lua action module's parameter records, the API modules' function arrays, the painter's userdata
// methods and the os.exit replacement. Each is declared as its owner will declare it and does nothing
// (os.exit only logs); each owner's change moves its declaration to its own header and deletes the
// stand-in here.
#include <string>

#include "frontend/lua/lua_modules.h"
#include "frontend/lua/painter/painter_methods.h"

struct lua_State;
struct luaL_Reg;
class LuaRealm;

// The realm's overlay drawing state.
class LuaRenderer {
 public:
  // The overlay windows and back buffer of the realm's script.
  void create(LuaRealm* realm) {}
  // Before the realm's actions and breakpoints go: drawing stops.
  void pre_destroy() {}
  void destroy() {}
};

// The Lua side of one parameter of an action that a script added.
struct ActionParamMeta {
  std::string key;
};

namespace LuaCore {

// The function arrays of the API modules not built yet, each ending with a null entry.
namespace Modules {
extern const luaL_Reg wgui[];
extern const luaL_Reg painter[];
extern const luaL_Reg iohelper[];
extern const luaL_Reg avi[];
extern const luaL_Reg hotkey[];
extern const luaL_Reg action[];
extern const luaL_Reg clipboard[];
extern const luaL_Reg dialogs[];
}  // namespace Modules

// PainterImage's methods and metamethods (Painter and PainterMatrix3x2 are in painter_methods.h).
namespace Painter {
extern const luaL_Reg image_methods[];
int image_index(lua_State* L);
int image_gc(lua_State* L);
}  // namespace Painter

// The replacement of os.exit.
int os_exit(lua_State* L);

}  // namespace LuaCore
