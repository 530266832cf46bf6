#pragma once
// Real input for the walkthrough tests, as a user gives it: SendInput clicks and keys (they reach the
// program's queues and GetAsyncKeyState as a device's would), and bounded waits for what the program
// shows in answer.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace e2e {

// A left click at a point of the screen.
void click_at(POINT screen);
// A left click at the centre of `window` (or at `fraction` of its width from the left).
void click_window(HWND window, double fraction = 0.5);
// Presses the keys in order and lets them go in the reverse order (a chord such as Ctrl+N).
void press_chord(std::initializer_list<WORD> keys);
// Types the text as Unicode characters.
void type_text(const std::wstring& text);
// Calls `done` until it is true or `limit` has passed; true when it became true.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The first visible top-level window of process `pid` whose title is `title` (class any).
HWND find_titled_window(DWORD pid, const std::wstring& title);
// A visible top-level dialog (class #32770) of process `pid` owned by `owner`.
HWND find_owned_dialog(DWORD pid, HWND owner);
// The descendant of `parent` with control id `id`, null when there is none.
HWND find_control(HWND parent, int id);
// The window's text (WM_GETTEXT, so controls of another process answer too).
std::wstring text_of(HWND window);

}  // namespace e2e
