// The palettes without Windows: no window opens; a test may record the calls (palettes.h).
#include "frontend/actions/palettes.h"

#include <mutex>
#include <utility>

namespace Palettes {
namespace {

std::mutex g_mutex;
bool g_recording = false;
std::vector<std::string> g_calls;

void note(std::string call) {
  std::lock_guard lock(g_mutex);
  if (g_recording) g_calls.push_back(std::move(call));
}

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

}  // namespace Palettes

namespace CommandPalette {
void show() {
  Palettes::note("CommandPalette::show");
}
HWND__* get_hwnd() {
  return nullptr;
}
}  // namespace CommandPalette

namespace ParameterPalette {
void show(const std::string& path) {
  Palettes::note("ParameterPalette::show " + path);
}
HWND__* get_hwnd() {
  return nullptr;
}
}  // namespace ParameterPalette
