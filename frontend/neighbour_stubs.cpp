// Do-nothing stand-ins; see neighbour_stubs.h. Each owner's change deletes its part of this file.
#include "frontend/neighbour_stubs.h"

#include "frontend/dispatcher.h"

MainContext g_main_ctx;

namespace Main {
// Stand-in until start-up lands.
std::string get_app_name() {
  return "Quillon 1.5.0-8";
}
}  // namespace Main

namespace ActionManager {
// Stand-in until the registry's invoke lands.
void invoke(const std::string&, bool, bool, const ActionArgumentMap&) {}
}  // namespace ActionManager
