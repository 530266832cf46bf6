#pragma once
// The Lua side of quillon.Painter and quillon.PainterMatrix3x2, the drawing target seam and the
// painter scope that both the screen and an image's paint run.
#include <vector>

#include "frontend/lua/painter/painter_recording.h"

struct lua_State;
struct luaL_Reg;
class LuaRenderer;

namespace LuaCore::Painter {

// What the painter asks of a render target. The HRESULT-style results are 0 on success.
class PainterTarget {
 public:
  virtual ~PainterTarget() = default;
  virtual long begin_draw() = 0;
  virtual long end_draw() = 0;
  virtual void set_identity_transform() {}
  virtual float dpi_x() const { return 96; }
  virtual float dpi_y() const { return 96; }
  virtual bool has_effects() const { return false; }
  // Replays a finished recording onto the target.
  virtual void flush(const Detail::Recording& recording) = 0;
};

namespace Detail {

struct PainterUserdata {
  PainterTarget* target = nullptr;
  std::vector<PainterTarget*>* target_stack = nullptr;  // the realm renderer's
  uint8_t valid = 0;
  Recording rec;
};

// Argument 1 as an active painter, else the type error or the validity messages.
PainterUserdata& check_painter(lua_State* L);

// Runs the function at `fn_index` as a painter scope on the target on top of `stack` (the caller has
// pushed it), passing the painter when `pass_painter`. The callback's error object is raised again
// unchanged after the painter is invalidated and the current-painter slot restored.
void run_scope(lua_State* L, std::vector<PainterTarget*>& stack, int fn_index, bool pass_painter);

// The painter of the scope that is running, or nil (pushed).
void push_current_painter(lua_State* L);

}  // namespace Detail

extern const luaL_Reg painter_methods[];
extern const luaL_Reg matrix_methods[];
int painter_gc(lua_State* L);
int matrix_index(lua_State* L);
int matrix_newindex(lua_State* L);
int matrix_gc(lua_State* L);

}  // namespace LuaCore::Painter
