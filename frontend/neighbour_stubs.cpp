// Stand-ins; see neighbour_stubs.h. Each owner's change deletes its part of this file.
#include "frontend/neighbour_stubs.h"

#include "frontend/cli.h"

#include <cstring>
#include <mutex>

#include "core/core_api.h"
#include "frontend/async_executor.h"
#include "frontend/core_utils.h"
#include "frontend/dispatcher.h"
#include "frontend/main_context.h"
#include "frontend/settings/config_dialog.h"
#ifdef _WIN32
#include <prsht.h>
#endif

namespace NeighbourStubs {
namespace {

std::mutex g_mutex;
bool g_recording = false;
std::vector<std::string> g_calls;

}  // namespace

void record(bool on) {
  std::lock_guard lock(g_mutex);
  g_recording = on;
  g_calls.clear();
}

std::vector<std::string> calls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

}  // namespace NeighbourStubs
