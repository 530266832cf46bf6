#include "frontend/toasts_window.h"

namespace Toasts {
namespace detail {
void create_window(const ToastData&) {}
}  // namespace detail
void update_positions() {}
}  // namespace Toasts
