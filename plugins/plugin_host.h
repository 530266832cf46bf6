#pragma once
// The four active plugins through an emulation run, the services the front end and the core take
// from them, and plugin discovery.
//
// Threads:
//   load_plugins        the thread that starts a ROM, under the core mutex, while no emulation runs
//   initiate_plugins    the emulation thread, at the start of every run (video, audio and input are
//                       initiated on front-end workers meanwhile)
//   start_plugins, stop_plugins  the emulation thread (emu_starting, emu_stopped)
//   stop_audio_thread   the thread that closes the ROM (message 3), or the emulation thread
//   get_plugin_names    the thread of the movie operation that writes a header (a ROM runs)
//   update_screen, get_video_size, read_video  the emulation thread at each VI
//   save_screenshot, forward_key_*, move_screen, get_plugin_windows  the GUI thread
//   get_available_plugins  any thread (the settings dialog's discovery thread, the GUI thread)
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugins/plugin.h"

// One library discovery tried to load, or one built-in plugin it could not create (empty path).
struct PluginDiscoveryAttempt {
  std::filesystem::path path;
  std::string error;  // empty on success
};

struct PluginDiscoveryResult {
  // Built-in "Orvo" plugins first, then the null plugins, then the libraries in the order found.
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<PluginDiscoveryAttempt> attempts;
};

namespace PluginUtil {

// ---- Lifecycle -----------------------------------------------------------------------------------

// Once at start-up, after the front-end services are installed: message 3 stops the audio thread.
void init();
// Installs the four configured plugins (or keeps them when the configured paths are unchanged).
// All or nothing: false leaves every slot empty, with one "Failed to load ... plugin" line per failure.
bool load_plugins();
// Initiates video, audio and input concurrently on front-end workers, then the RSP plugin here. A
// plugin whose initiation throws is logged and its type left on the substitutes; this never hangs.
void initiate_plugins();
// Copies the plugins' entry points into the core's plugin members, announces the ROM (video, input,
// audio) and starts the audio thread when the audio plugin has AiUpdate.
void start_plugins();
// ROM closed to all four (video, audio, input, RSP), then close to all four. Joins the audio thread
// first if it still runs.
void stop_plugins();
// Stops and joins the audio thread; nothing when there is none.
void stop_audio_thread();
// The active plugin of a type (null when the slots are empty).
std::shared_ptr<Plugin> active_plugin(PluginType type);
// Empties the slots and stops the audio thread: process exit, and tests between cases.
void release_plugins();

// ---- Services ------------------------------------------------------------------------------------

// Four buffers of 64 bytes (video, audio, input, RSP): each gets the active plugin's name, cut to 63
// bytes, NUL-terminated. All four slots must be set.
void get_plugin_names(char* video, char* audio, char* input, char* rsp);
// Writes "screen<seconds>.bmp" from the compositor's frame into `folder` (or the folder of the file
// it names), or has a classic video plugin capture the screen there. Throws filesystem_error when the
// folder cannot be prepared; a failing file write is silent.
void save_screenshot(const std::filesystem::path& folder);
// The compositor's update when the video plugin offers frame reads, else the plugin's UpdateScreen.
void update_screen();
// Whether the video plugin offers frame reads (both of its frame-read entries are set).
bool qve_available();
// The frame size and the frame (BGRA, bottom row first) of the video plugin; only while
// qve_available holds.
void get_video_size(int32_t* width, int32_t* height);
void read_video(void* buffer);
// Key and window-move messages for the plugins; only while a ROM runs.
void forward_key_down(uint32_t wparam, int32_t lparam);
void forward_key_up(uint32_t wparam, int32_t lparam);
void move_screen(int32_t x, int32_t y);
// The extended plugins' top-level windows, in type order.
std::vector<uint64_t> get_plugin_windows();

// ---- Discovery -----------------------------------------------------------------------------------

// Every ".dll" file of `folder` (not recursive; a missing folder counts as empty), the built-in
// plugins and the configured libraries outside the folder, each loaded and classified. Throws
// filesystem_error for other errors of the folder scan.
PluginDiscoveryResult get_available_plugins(const std::filesystem::path& folder);
// The same with the configured plugin paths given (video, audio, input, RSP) instead of read from the
// configuration: a caller on another thread hands in copies taken where the configuration lives.
PluginDiscoveryResult get_available_plugins(const std::filesystem::path& folder,
                                            const std::vector<std::string>& configured);

}  // namespace PluginUtil
