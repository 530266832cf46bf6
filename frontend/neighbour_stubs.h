#pragma once
// Stand-ins for neighbours of the shell that are being built alongside it: capture, the views still
// to come (piano roll, palettes).
// Each is declared as its owner will declare it; the bodies in neighbour_stubs.cpp do nothing, except
// where a line says what a stand-in does so that the program runs (closing is confirmed, a ROM is
// started by a job, the speed mode is pushed). Each owner's change moves its
// declaration to its own header and deletes its stand-in here.
//
// The shell's tests see what the stand-ins were asked through NeighbourStubs (recording is off unless a
// test turns it on, so the program keeps nothing).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/hotkey.h"
#include "core/core_types.h"
#include "frontend/actions/action_manager.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/qve_compositor.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/seeker.h"
#include "frontend/views/statusbar.h"
#include "plugins/plugin.h"
#include "plugins/plugin_host.h"

#ifdef _WIN32
#include <windows.h>
#endif

struct Config;
struct HWND__;

// --- Test access to the stand-ins ---

namespace NeighbourStubs {
// Turns recording on or off (off at start) and clears what was recorded.
void record(bool on);
// The stand-ins called since recording began, in order, by their qualified names; a stand-in taking a
// path or a flag appends it after a blank ("PluginUtil::move_screen", "start_script_by_path a.lua").
std::vector<std::string> calls();
// What CaptureManager::is_capturing answers (false at start).
void set_capturing(bool capturing);
}  // namespace NeighbourStubs

// --- Capture ---

namespace CaptureManager {
void init();
bool is_capturing();
void on_vi();
void write_video();
void write_audio();
// Starts a capture into `path` in a job; `done` hears whether it started.
void start_capture(const std::filesystem::path& path, int32_t encoder_type, bool ask_for_settings,
                   const std::function<void(bool)>& done);
void stop_capture(const std::function<void(bool)>& done);
// The running capture's file and the frames written since it started.
std::filesystem::path get_current_path();
uint64_t get_frame_count();
// The copy of the main window that capture reads its geometry from.
void set_main_window(HWND__* hwnd);
}  // namespace CaptureManager

// --- Views ---

namespace PianoRoll {
void init();
void show();
HWND__* get_hwnd();
}  // namespace PianoRoll

// The palettes (frontend/actions/palettes.h) are windows; without Windows their stand-ins only record
// "CommandPalette::show" and "ParameterPalette::show <path>".
#include "frontend/actions/palettes.h"

