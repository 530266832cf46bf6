// Without windows there is no geometry to read or change.
#include "frontend/main_window.h"

namespace Main {

WindowInfo get_window_info() {
  return {};
}

void set_client_size(int32_t, int32_t) {}

}  // namespace Main
