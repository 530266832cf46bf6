#pragma once
// Services of the main window to the rest of the program: pausing around dialogs (in step with the
// pause of a menu loop and of an inactive window), the client geometry and a client-size setter for
// plugins. The window procedure itself is WndProc (main_window_win32.cpp).
//
// Threads: the GUI thread, except get_window_info and set_client_size, which any thread may call (they
// only read the windows or post an asynchronous move).
#include <cstdint>
#include <filesystem>

namespace Main {

// Before a modal dialog or a long GUI operation: the pause state to give back to resume_after_dialog.
// Inside a menu loop it takes over the state remembered when the menu opened and makes the menu's
// resume leave the emulator paused.
bool pause_for_dialog();
void resume_after_dialog(bool was_paused);

// WM_ENTERMENULOOP: remember the pause state and pause.
void on_enter_menu_loop();
// The one-shot timer after WM_EXITMENULOOP: leave the menu and restore the remembered state.
void on_menu_resume_timer();
// WM_ACTIVATE with is_unfocused_pause_enabled set: pause when the window becomes inactive, resume on
// activation unless the emulator was already paused when it went inactive.
void on_activate(bool active);

struct WindowInfo {
  int32_t width = 0;             // client width of the main window
  int32_t height = 0;            // client height above the status bar
  int32_t statusbar_height = 0;  // 0 without a status bar
};
WindowInfo get_window_info();

// Resizes the main window without moving it so that its client area above the status bar is width x
// height (a service to extended plugins).
void set_client_size(int32_t width, int32_t height);

// What a file dropped on the main window is, by its extension (compared without regard to case).
enum class DroppedFile { rom, movie, savestate, script, other };
DroppedFile classify_dropped_file(const std::filesystem::path& path);

}  // namespace Main
