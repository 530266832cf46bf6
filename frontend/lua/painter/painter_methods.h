#pragma once
// The Lua side of quillon.Painter, quillon.PainterImage and quillon.PainterMatrix3x2, the drawing
// target seam and the painter scope that both the screen and an image's paint run.
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/lua/painter/painter_recording.h"

struct lua_State;
struct luaL_Reg;
class LuaRenderer;

namespace LuaCore::Painter {

// A bitmap behind the seam. Images and recordings hold counted references to it; its address is its
// identity in a recording's image pool.
class PainterBitmap {
 public:
  virtual ~PainterBitmap() = default;
};

class PainterTarget;

// A new image's own render target and the bitmap it draws into.
struct PainterImageParts {
  std::unique_ptr<PainterTarget> target;
  std::shared_ptr<PainterBitmap> bitmap;
};

// What the painter asks of a render target; the target's address is its identity on the renderer's
// target stack.
class PainterTarget {
 public:
  virtual ~PainterTarget() = default;
  virtual void begin_draw() = 0;
  // The HRESULT of ending the drawing: negative on failure.
  virtual int32_t end_draw() = 0;
  virtual void set_identity_transform() = 0;
  // Dots per inch; 96 maps one user unit to one pixel.
  virtual float dpi_x() const { return 96; }
  virtual float dpi_y() const { return 96; }
  // Whether the target supports device-context effects (image tinting).
  virtual bool has_effects() const { return false; }
  // Replays a finished recording onto the target with the renderer's text caches. Returns the error
  // text of the first call that failed, having stopped there with its clips popped; empty when every
  // command went through. The scope raises it once it has finished its own steps.
  virtual std::string flush(const Detail::Recording& recording, LuaRenderer& renderer) = 0;
  // The largest width or height of a bitmap the target can make; 0 when it makes none.
  virtual uint32_t max_bitmap_size() const { return 0; }
  // A new image compatible with this target, w x h pixels: transparent, or holding `pbgra` (rows of
  // w * 4 bytes, premultiplied blue, green, red, alpha) when given. On failure returns the HRESULT
  // (negative) and names the failing call in `failed`.
  virtual int32_t create_image(uint32_t w, uint32_t h, const uint8_t* pbgra, PainterImageParts& out,
                               const char*& failed);
};

namespace Detail {

struct PainterUserdata {
  PainterTarget* target = nullptr;
  LuaRenderer* renderer = nullptr;
  uint8_t valid = 0;
  Recording rec;
};

struct PainterImageUserdata {
  std::unique_ptr<PainterTarget> target;  // the image's own render target
  std::shared_ptr<PainterBitmap> bitmap;
  uint32_t width = 0, height = 0;
  uint8_t closed = 0;
  uint8_t painting = 0;  // while PainterImage:paint runs its callback
};

// Argument 1 as an active painter, else the type error or the validity messages.
PainterUserdata& check_painter(lua_State* L);
// The same tests on the value at `index`.
PainterUserdata& check_painter_at(lua_State* L, int index);

// A painter scope on `target`, running the function at `fn_index`. The screen scope's caller has
// taken the target from the top of the renderer's stack and passes no argument; an image scope
// (`image_scope`) pushes its target on the stack for the callback, passes the painter and pops the
// target again. The callback's error object is raised again unchanged after the painter is
// invalidated, the current-painter slot restored and drawing ended; a failed end of drawing after a
// successful callback is raised as its error text.
void run_scope(lua_State* L, LuaRenderer& renderer, PainterTarget& target, int fn_index, bool image_scope);

// The painter of the scope that is running, or nil (pushed).
void push_current_painter(lua_State* L);

// Pushes a new open quillon.PainterImage over the given target and bitmap (the image creators').
PainterImageUserdata& push_image(lua_State* L, std::unique_ptr<PainterTarget> target,
                                 std::shared_ptr<PainterBitmap> bitmap, uint32_t width, uint32_t height);

}  // namespace Detail

extern const luaL_Reg painter_methods[];
extern const luaL_Reg image_methods[];
extern const luaL_Reg matrix_methods[];
int painter_gc(lua_State* L);
int image_index(lua_State* L);
int image_gc(lua_State* L);
int matrix_index(lua_State* L);
int matrix_newindex(lua_State* L);
int matrix_gc(lua_State* L);

}  // namespace LuaCore::Painter
