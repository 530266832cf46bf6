#pragma once
// The one capture of the program: records every vertical interrupt (VI) of the emulated console as
// one video frame and every buffer the game hands the audio interface, through an Encoder (ffmpeg or
// Video for Windows). The picture is read by `capture_mode`: 0 "Plugin" (the video plugin's frame,
// from the picture source), 1 "Window" (the main window's client area), 2 "Screen" (what the screen
// shows there), 3 "Hybrid" (the plugin's frame with the scripts' overlays drawn over it).
//
// Threads: start and stop run as AsyncExecutor jobs while the core's wait counter holds the
// emulation thread at its next controller poll; on_vi, write_video, write_audio and the two message
// subscribers run on the emulation thread; is_capturing, get_frame_count and get_current_path on any
// thread. Everything but those three takes the manager's recursive lock; the GDI reads hop to the GUI
// thread (which never takes the lock) and wait for it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/core_types.h"
#include "frontend/capture/encoder.h"
#include "frontend/main_window.h"

struct HWND__;

namespace CaptureManager {

// Subscribes the DAC-rate subscriber to message 30 and the ROM-change check to message 2. Once, at
// start-up.
void init();

// Start and stop as jobs; `done` (may be empty) hears the result on the worker.
void start_capture(const std::filesystem::path& path, int32_t encoder_type, bool ask_for_encoder_settings,
                   const std::function<void(bool)>& done);
void stop_capture(const std::function<void(bool)>& done);
// The work of the two jobs. A start stops a running capture first. A stop always ends the capture;
// false when its file could not be finished where asked (the user is shown where it is).
bool start_capture_impl(const std::filesystem::path& path, int32_t encoder_type, bool ask_for_encoder_settings);
bool stop_capture_impl();

bool is_capturing();
uint64_t get_frame_count();
// The last capture's output path (the requested path with the encoder's extension).
std::filesystem::path get_current_path();

// The emulation thread's entry points: a VI, a controller poll (the frames of the VIs counted since
// the last one are written), an AI buffer.
void on_vi();
void write_video();
void write_audio();

// The message subscribers.
void update_audio_rate(CoreSystemType system);
void on_core_executing_changed(bool executing);

// Fills the frame buffer by the configured mode.
void readscreen();

// The window the Window, Screen and Hybrid reads take (the main window; a test's own window).
void set_main_window(HWND__* hwnd);
HWND__* get_main_window();

// The audio rate a start hands the encoder, 33000 Hz until the first DAC-rate change, and the bit
// width of the last AI buffer.
int32_t get_audio_freq();
int32_t get_audio_bitrate();

// What the manager reaches outside itself; tests replace members (an empty member keeps the default).
struct Hooks {
  // Whether the video plugin hands its frames to the host (modes 0 and 3 need it).
  std::function<bool()> qve_available;
  // The picture source: its frame's size, and a copy of a frame of exactly that size (BGRA, rows
  // bottom-up) that fails when the frame is of another size now.
  std::function<void(int32_t* width, int32_t* height)> picture_size;
  std::function<bool(void* destination, int32_t width, int32_t height)> picture_copy;
  // The main window's client size above the status bar.
  std::function<Main::WindowInfo()> window_info;
  // A new encoder of a type; null for a type that has none.
  std::function<std::unique_ptr<Encoder>(int32_t type)> make_encoder;
  // The scripts' overlays of the Hybrid read: drawn for this frame on the GUI thread, then
  // composited into the given device context.
  std::function<void()> overlay_repaint;
  std::function<void(void* hdc)> overlay_blit;
};
// Replaces the hooks; returns the previous ones. Not while a capture runs.
Hooks set_hooks(Hooks hooks);
Hooks default_hooks();

// The frame being written (width x height x 4 bytes) and its size; for tests.
const uint8_t* frame_buffer();
void capture_size(int32_t* width, int32_t* height);

}  // namespace CaptureManager
