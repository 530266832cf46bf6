// No window system here: the Window, Screen and Hybrid reads leave the frame as it was.
#include "frontend/capture/capture_screen.h"

namespace CaptureScreen {

void read_window(HWND__*, bool, uint8_t*, int32_t, int32_t) {}

void read_hybrid(HWND__*, const uint8_t*, int32_t, int32_t, uint8_t*, int32_t, int32_t, const std::function<void()>&,
                 const std::function<void(void*)>&) {}

void release_hybrid() {}

}  // namespace CaptureScreen
