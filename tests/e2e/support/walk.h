#pragma once
// Walkthroughs of the real quillon.exe as a user drives it: real keys through SendInput (the menus by
// keyboard navigation, the hotkeys), the windows the program opens found on the screen and saved as
// pictures to the build's gallery, and the emulation's state read back from a small Lua probe the
// program runs beside the game (it writes the pause flag, the frame count and a RAM word to a file).
//
// Windows only; the tests run under Wine.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/e2e_harness.h"

namespace walk {

using namespace std::chrono_literals;

// Waits for `done` to hold, at most `limit`; on failure records a test failure naming `what`.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::string& what);
// The same without a failure: for a look that decides whether to send a lost key again.
bool wait_for_quietly(const std::function<bool()>& done, std::chrono::milliseconds limit);

// ---- Keys -------------------------------------------------------------------------------------------
void key_down(WORD vk);
void key_up(WORD vk);
void tap(WORD vk);
// Holds the modifiers, taps the last key, releases the modifiers.
void chord(const std::vector<WORD>& keys);
// Where the keyboard goes: the foreground window, and the active and focus windows of `window`'s thread.
std::string focus_report(HWND window);
// Makes `window` the foreground window (the input plugin reads the keyboard only then).
bool bring_to_front(HWND window);

// ---- Menus ------------------------------------------------------------------------------------------
// The keys that reach an action's item through the main window's menu bar, from the program's own
// action table (the bar the program builds from it): the bar's position, then each level's position.
std::optional<std::vector<int>> menu_positions(const std::string& action_path);
// The bar entered (as Alt would), Right to the bar entry, Down into its menu, Down to the item (Right
// into a submenu), Enter.
bool choose_from_menu(HWND main, const std::string& action_path);

// ---- Windows ----------------------------------------------------------------------------------------
// The process's visible top-level windows other than the main window, its menus and overlays, and
// the `known` ones (those that were open before: the input plugin's controller window, the Lua
// instances window of a script from the command line).
std::vector<HWND> other_windows(DWORD pid, HWND main, const std::vector<HWND>& known = {});
std::string title_of(HWND window);
std::string class_of(HWND window);
// The first window of `pid` whose title starts with `title` (any visible top-level window but the
// main one), once it shows.
HWND wait_for_window(DWORD pid, HWND main, const std::string& title, std::chrono::milliseconds limit,
                     const std::vector<HWND>& known = {});
// Saves the window's pixels, as the screen shows them, to build/win64/gallery/<name>.png.
bool save_picture(HWND window, const std::string& name);
// The same once the window has finished drawing: two looks a moment apart show the same pixels (at most
// a few seconds; saved as it is then).
bool save_settled_picture(HWND window, const std::string& name);

// ---- The probe --------------------------------------------------------------------------------------
struct State {
  bool paused = false;
  int64_t frame = -1;
  uint32_t ram = 0;          // the word at the probe's address
  int64_t serial = -1;       // rises at every write of the probe
  int64_t movie_frame = -1;  // the movie's current frame
  bool movie = false;        // a movie is recording or playing
  bool readonly = false;     // the movie mode is read-only
};
// The Lua text of the probe: it writes `state_path` every few milliseconds and reads `ram_address`.
std::string probe_script(const std::filesystem::path& state_path, uint32_t ram_address);
std::optional<State> read_state(const std::filesystem::path& state_path);
// Taps `key` (the main window in front), again while what it should do has not shown in the probe's
// state within 3 s (a key lost before the window took it): three presses at most, then a failure
// naming `what`.
bool press_until(HWND main, WORD key, const std::function<bool(const State&)>& done,
                 const std::filesystem::path& state, const std::string& what);
// The same with a chord (modifiers held, the last key tapped).
bool chord_until(HWND main, const std::vector<WORD>& keys, const std::function<bool(const State&)>& done,
                 const std::filesystem::path& state, const std::string& what);
// A state written after this call (a fresh serial).
std::optional<State> fresh_state(const std::filesystem::path& state_path);
// Whether the emulation runs: the frame count rises over a short while.
bool frames_advance(const std::filesystem::path& state_path);

// ---- Dialogs ----------------------------------------------------------------------------------------
struct Dialog {
  const std::string* action;
  std::string title;    // the start of the window's title
  std::string picture;  // the gallery's name
  // The keys that close it: Escape, or for a task dialog without a Cancel button Tab to its last
  // button and Enter.
  std::vector<WORD> close_keys = {VK_ESCAPE};
};

extern const std::vector<WORD> k_last_button;
// The close box's key: the cheats dialog keeps Enter and Escape for its fields.
extern const std::vector<WORD> k_alt_f4;

// Closes the windows opened since `known` as a user would: `keys` to the one in front, sent again
// while it stays open (at most three times), then Alt+F4; a failure naming `what` and where the keyboard
// went if it is still open then (closed with WM_CLOSE, so that the next case starts clean).
bool close_windows(DWORD pid, HWND main, const std::vector<HWND>& known, const std::vector<WORD>& keys,
                   const std::string& what);

// Opens the action's window through the menu, saves its picture (<picture>, with "_paused" when the
// emulation was paused), closes it with its keys (then Alt+F4) and checks the pause state against the
// one before: a modal dialog keeps the emulation paused while it is open, and after it the emulation
// runs when it ran and is paused when it was.
void open_and_close(DWORD pid, HWND main, const std::filesystem::path& state, const Dialog& d, bool paused);

// The walk's case: the program on `rom` with the built-in plugins, no silent mode (the windows show
// as a user sees them), the probe as its script; `body` gets the process and its main window.
struct Walk {
  std::string name;
  std::filesystem::path rom;
  uint32_t ram_address = 0x00100000;
  std::vector<std::string> extra_args;
  // Lua run after the probe's own, in the same script (a user's script beside it).
  std::string script;
  std::function<void(Config&)> edit;
  std::function<void(DWORD pid, HWND main, const std::filesystem::path& state)> body;
  uint32_t timeout_ms = 90'000;
  std::string audio_driver = "dummy";  // as e2e::Case: empty for the machine's own
};
e2e::Outcome run(const Walk& w);

std::filesystem::path rom(const std::string& name);

}  // namespace walk
