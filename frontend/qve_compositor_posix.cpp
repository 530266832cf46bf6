// No window system here: the compositor keeps its frame (screenshots, capture and savestates read it)
// and presents nothing.
#include "frontend/qve_compositor_internal.h"

namespace QVEPresenter {

void register_class() {}
void create_window(HWND__*) {}
void set_visible(bool) {}
void move_window(int32_t, int32_t) {}
void prepare(int32_t, int32_t) {}
void upload(const uint8_t*, int32_t, int32_t) {}
void present() {}

}  // namespace QVEPresenter
