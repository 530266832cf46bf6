#pragma once
// How Painter:image cuts an image into the slices it draws: one slice without a centre rectangle, up
// to nine with one. Corners keep their image-pixel size on screen whatever the transform's scale,
// and under an axis-aligned transform their edges land on whole device pixels.
#include "frontend/lua/painter/painter_model.h"

namespace LuaCore::Painter::Detail {

// |m12| and |m21| at most 0.000001: the only transforms under which edges are snapped.
bool axis_aligned(const Matrix& m);

// One coordinate onto the nearest device pixel boundary for scale m, offset o and `dpi` dots per
// inch; unchanged when any of them (or the device position) is not usable.
float snap_edge(float v, float m, float o, float dpi);

// The four edges of an axis together: outer edges on pixel boundaries, each corner a whole number of
// pixels, the two corners shrunk in proportion when they would overlap.
void snap_edges(float e[4], float m, float o, float dpi);

// Fills d.slices and d.slice_count. `center` is null without nine-slicing; `snap` says whether the
// edges are snapped (then dpi_x and dpi_y are the target's).
void slice_image(ImageDraw& d, const Rect& source, const Rect* center, const Rect& dest, const Matrix& m, bool snap,
                 float dpi_x, float dpi_y);

}  // namespace LuaCore::Painter::Detail
