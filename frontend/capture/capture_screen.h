#pragma once
// The capture's GDI reads, each run on the GUI thread (through the dispatcher, the caller waiting;
// on the calling thread when no dispatcher exists). Without a window system they read nothing.
// Frames are BGRA, rows bottom-up, every alpha byte 255 after a read.
#include <cstdint>
#include <functional>

struct HWND__;

namespace CaptureScreen {

// The window's client area from its top-left corner (from_screen false: the window's own DC), or
// what the screen shows at that place (true: other windows included), w x h into `frame`.
void read_window(HWND__* window, bool from_screen, uint8_t* frame, int32_t w, int32_t h);

// The plugin's picture (pw x ph) drawn into a bitmap of the capture size at (0, 0), the overlays
// drawn over it by `blit` (given the bitmap's memory DC) after `repaint` has drawn them for this
// frame, then the bitmap read back into `frame` (w x h). The window DC, memory DC and bitmap are made
// at the first read and kept until release_hybrid.
void read_hybrid(HWND__* window, const uint8_t* picture, int32_t pw, int32_t ph, uint8_t* frame, int32_t w,
                 int32_t h, const std::function<void()>& repaint, const std::function<void(void*)>& blit);

// Frees the Hybrid read's DCs and bitmap (nothing when none were made).
void release_hybrid();

}  // namespace CaptureScreen
