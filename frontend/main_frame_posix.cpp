// No window natively.
#include "frontend/main_frame.h"

namespace MainFrame {
// The parameters stay unnamed because nothing reads them, and callers need no platform check.
void set_title(const std::string&) {}
void set_launched_style(bool) {}
void set_capture_style(bool) {}
void restore_size(int32_t, int32_t) {}
void redraw() {}
void apply_theme(int32_t) {}
}  // namespace MainFrame
