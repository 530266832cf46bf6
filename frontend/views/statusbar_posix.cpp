// Natively there is no control: the bar's layout and texts (statusbar.cpp) are all there is, and
// posts are dropped as they are while the bar is hidden.
#include "frontend/views/statusbar.h"

namespace Statusbar {

void create() {}
HWND__* get_hwnd() {
  return nullptr;
}
void post(const std::string&, StatusbarSection) {}
void update_parts() {}

}  // namespace Statusbar
