#pragma once
// The strip of text fields at the bottom of the main window. A layout preset (`statusbar_layout`)
// decides which sections it shows, in which parts and how wide; writers address sections, never parts.
// While no ROM is launched the bar is one part over its whole width and every post is dropped.
//
// Threads: create, the handle's replacement (message 6) and the layout's reaction to resizes and
// configuration changes run on the GUI thread; post, part_of and get_current_parts may be called from
// any thread (the timer, the emulation thread, Lua). Every change reaches the control by SendMessage,
// so a caller on another thread waits for the GUI thread. No lock is taken here.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct HWND__;

enum class StatusbarSection : int32_t {
  Notification = 0,
  FrameCounter = 1,
  Readonly = 2,
  Input = 3,
  Rerecords = 4,
  FPS = 5,
  VIs = 6,
  Slot = 7,
  MultiFrameAdvance = 8,
};

enum class StatusbarLayout : int32_t { Classic = 0, Modern = 1, ModernPlus = 2 };

struct StatusbarPart {
  std::vector<StatusbarSection> sections;
  int32_t width = 0;  // before scaling
  bool operator==(const StatusbarPart&) const = default;
};

struct StatusbarPreset {
  std::vector<StatusbarPart> emu_parts;   // while a ROM is launched
  std::vector<StatusbarPart> idle_parts;  // otherwise (empty in every preset)
};

namespace Statusbar {

// The three presets; built before main and never changed.
extern const std::unordered_map<StatusbarLayout, StatusbarPreset> layouts;

// GUI thread, once the main window exists: creates the control and subscribes to the messages it
// follows (launch, visibility, read-only, movie task, rerecords, slot, multi-frame advance, resize,
// configuration).
void create();
// The control, null while the bar is hidden.
HWND__* get_hwnd();
// Sets the text of the part that currently holds `section`; nothing when no part holds it.
void post(const std::string& text, StatusbarSection section);
// The first part of the current list that shows `section`, or -1.
int64_t part_of(StatusbarSection section);
// A copy of the current parts: the preset of `statusbar_layout` (Modern for a value that names none),
// its launched or idle list as the core's launched state says.
std::vector<StatusbarPart> get_current_parts();
// GUI thread: sends the part edges for the main window's client width to the control.
void update_parts();
// 999 -> "999", 1000 -> "1k", 1500 -> "1.5k", 1010 -> "1.01k".
std::string format_rerecords(uint64_t count);

// The preset of a stored layout value; Modern for a value outside 0 to 2 (a hand-edited file, Lua).
const StatusbarPreset& preset_for(int32_t layout);
// The right edges of `parts` across a client area `client_width` wide: each width times the factor
// client_width / sum of widths, the factor kept at 1 or above without `scale_down` and at 1 or below
// without `scale_up`. An empty list gives the single edge -1 (one part over the whole bar).
std::vector<int32_t> part_edges(const std::vector<StatusbarPart>& parts, int32_t client_width,
                                bool scale_down, bool scale_up);
// The first part of `parts` that lists `section`, or -1.
int64_t part_of(const std::vector<StatusbarPart>& parts, StatusbarSection section);

// The texts the bar writes itself.
std::string readonly_text(bool readonly);    // "Read-only", "Read/write"
std::string rerecords_text(uint64_t count);  // "1.5k rr"
std::string slot_text(uint64_t slot);        // 0 -> "Slot 1"
std::string mfa_text(int32_t count);         // -1 -> "MFA -1x"

}  // namespace Statusbar
