#pragma once
// The toast windows (GUI thread only). Natively there are none: creating one does nothing.
#include "frontend/toasts.h"

namespace Toasts::detail {
// Creates the toast window for `toast`, trims the stack and re-stacks it; drops it silently when the
// window cannot be created.
void create_window(const ToastData& toast);
}  // namespace Toasts::detail

#ifdef _WIN32
#include <vector>
namespace Toasts::detail {
// The open toast windows, oldest first (GUI thread; tests).
std::vector<HWND__*> open_windows();
}  // namespace Toasts::detail
#endif
