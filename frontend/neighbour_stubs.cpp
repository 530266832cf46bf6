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
std::atomic<bool> g_capturing{false};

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

void set_capturing(bool capturing) {
  g_capturing = capturing;
}

namespace {
void note(std::string name) {
  std::lock_guard lock(g_mutex);
  if (g_recording) g_calls.push_back(std::move(name));
}
std::string u8(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}
}  // namespace

}  // namespace NeighbourStubs

using NeighbourStubs::note;

// --- Capture ---

namespace CaptureManager {
void init() {
  note("CaptureManager::init");
}
bool is_capturing() {
  return NeighbourStubs::g_capturing.load();
}
void on_vi() {
  note("CaptureManager::on_vi");
}
void write_video() {
  note("CaptureManager::write_video");
}
void write_audio() {
  note("CaptureManager::write_audio");
}
void start_capture(const std::filesystem::path& path, int32_t, bool ask_for_settings,
                   const std::function<void(bool)>&) {
  note("CaptureManager::start_capture " + NeighbourStubs::u8(path) + (ask_for_settings ? " 1" : " 0"));
}
void stop_capture(const std::function<void(bool)>&) {
  note("CaptureManager::stop_capture");
}
std::filesystem::path get_current_path() {
  return {};
}
uint64_t get_frame_count() {
  return 0;
}
void set_main_window(HWND__*) {}
}  // namespace CaptureManager

// --- Views ---

namespace PianoRoll {
void init() {
  note("PianoRoll::init");
}
void show() {
  note("PianoRoll::show");
}
HWND__* get_hwnd() {
  return nullptr;
}
}  // namespace PianoRoll

#ifndef _WIN32
namespace CommandPalette {
void show() {
  note("CommandPalette::show");
}
HWND__* get_hwnd() {
  return nullptr;
}
}  // namespace CommandPalette
namespace ParameterPalette {
HWND__* get_hwnd() {
  return nullptr;
}
void show(const std::string& path) {
  note("ParameterPalette::show " + path);
}
}  // namespace ParameterPalette
#endif

