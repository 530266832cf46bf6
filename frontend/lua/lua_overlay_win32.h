#pragma once
// The Win32 steps the renderer and the overlay manager share: colour-key fills, layered-window updates
// of a back buffer and compatible buffers of the main window.
#include <windows.h>

#include "frontend/lua/presenter.h"

namespace LuaOverlay {

// Fills (0, 0, size) of `dc` with the manager's colour-key brush (a brush of its own before init).
void fill_key(HDC dc, PresenterSize size);
// Shows `dc` in the layered window `window` at `size`, the colour key transparent. With detached
// overlays (Wine) a 32-bit DIB (make_layer_buffer) first gets its alpha bytes set from the key: GDI
// leaves them 0, and Wine takes a pixel of alpha 0 as transparent in a colour-keyed layered window, so
// nothing drawn would show.
void update_layer(HWND window, HDC dc, PresenterSize size);
// A memory device context with a bitmap of `size` compatible with the main window's, selected.
void make_buffer(PresenterSize size, HDC& dc, HBITMAP& bitmap);
// The same with a 32-bit top-down DIB section: the back buffer of a layered overlay.
void make_layer_buffer(PresenterSize size, HDC& dc, HBITMAP& bitmap);
// Deletes what make_buffer made and clears both.
void free_buffer(HDC& dc, HBITMAP& bitmap);

}  // namespace LuaOverlay
