#pragma once
// Shows the frames of a video plugin that hands them to the host (its frame-size and frame-read
// exports) instead of drawing into the main window itself: a child window of the main window, a
// Direct3D 11 swap chain and one texture the frame is uploaded into. The compositor's copy of the
// frame is also what screenshots, the capture and savestates read, and where a savestate's screen is
// put back.
//
// Threads: init and create_window on the GUI thread (the window procedure runs there too);
// update_screen and load_screen on the emulation thread, which does all Direct3D work; get_video_size
// and the copies on any thread.
#include <cstdint>

struct HWND__;

namespace QVECompositor {

// Registers the window class "game_control" and subscribes to emu_launched_changed, whose handler
// shows the window while the emulator runs with a plugin that has both frame exports. Once, at
// start-up.
void init();
// Creates the child window of the main window (1 x 1 at its corner until the first frame).
void create_window(HWND__* main_window);

// At each shown vertical interrupt: fetches the plugin's frame, uploads and presents it. A plugin
// without a frame yet (a side of 0) is skipped.
void update_screen();

// The size of the frame the compositor holds (0 x 0 before the first); either pointer may be null.
void get_video_size(int32_t* width, int32_t* height);
// Copies the held frame, width x height x 4 bytes as get_video_size reported it, to `destination`.
void copy_video(void* destination);
// The same when the held frame is `width` x `height`, else nothing (the size changed since the
// caller asked): false when nothing was copied.
bool copy_video_of_size(void* destination, int32_t width, int32_t height);

// A savestate's screen: a frame of the size the plugin reports now (the size the savestate's screen
// was matched against) is copied from `source`, uploaded and presented. Nothing without a plugin frame
// size.
void load_screen(void* source);

}  // namespace QVECompositor
