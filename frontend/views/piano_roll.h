#pragma once
// The piano roll: a modeless window owned by the main window that edits the recording movie's input
// and applies it through warp modify (the state and the decisions are in piano_roll_model.h).
//
// Threads: GUI thread only.
struct HWND__;

namespace PianoRoll {

inline constexpr int dialog_id = 10005;
inline constexpr int placeholder_id = 10078;
inline constexpr int list_id = 10130;
inline constexpr int current_sample_bitmap_id = 10181;
inline constexpr int seek_savestate_bitmap_id = 10182;
// The stick control's message to its parent: wParam 0 when the user moved it.
inline constexpr unsigned joystick_message = 0x8000 + 200;

// Registers the Edit actions; once, when the main window is created.
void init();
// Opens the window, or brings the open one to the top. Does nothing without Windows.
void show();
// The open window or null; the main loop gives it dialog-message handling.
HWND__* get_hwnd();

}  // namespace PianoRoll
