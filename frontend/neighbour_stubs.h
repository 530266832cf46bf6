#pragma once
// Stand-ins for neighbours of the shell that are being built alongside it: the views still to come
// (palettes).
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
struct HDC__;

// --- Test access to the stand-ins ---

namespace NeighbourStubs {
// Turns recording on or off (off at start) and clears what was recorded.
void record(bool on);
// The stand-ins called since recording began, in order, by their qualified names; a stand-in taking a
// path or a flag appends it after a blank ("PluginUtil::move_screen", "start_script_by_path a.lua").
std::vector<std::string> calls();
}  // namespace NeighbourStubs
