// One emulated controller's state: held buttons and stick, autofire, combo playback and recording,
// and the hand-over to the GUI thread. Sampling and SetKeys run on the emulation thread; the timer
// step, the window's controls and the combo panel on the GUI thread. Both sides change the state
// only under `state_mutex`, held for a few field copies and never while waiting for the other thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct InputCombo {
  std::string name;
  std::vector<uint32_t> samples;
  // What combo_has_stick has learnt: whether samples[0, stick_checked) move the stick. Samples only
  // grow in place (a recording) or are filled before the combo is first asked; anything else makes a
  // new combo. A playback asks at every poll, and a full scan of a long combo is the poll's largest
  // cost, so each sample is looked at once.
  mutable size_t stick_checked = 0;
  mutable bool stick_seen = false;
};

// True when any sample moves the stick (a non-zero upper half). Called under the window's lock.
bool combo_has_stick(const InputCombo& combo);

// A window rectangle as Win32 measures it (kept portable so the record is the same everywhere).
struct InputRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct ControllerWindow {
  // The client and outer rectangles measured when the window was created: the layout sizes from them.
  InputRect client_rect;
  InputRect window_rect;
  int32_t position[2] = {0, 0};
  uint32_t held = 0;
  uint32_t last_device_keys = 0;
  bool x_stepped_down = false, y_stepped_down = false, x_stepped_up = false, y_stepped_up = false;
  int32_t combo_index = -1;
  int32_t rename_index = -1;
  uint64_t combo_position = 0;
  bool combo_paused = false;
  void* rename_edit = nullptr;
  uint32_t posted_keys = 0;
  bool posted_own = false;
  bool posted_pending = false;
  std::mutex posted_mutex;
  std::optional<std::string> status_text;
  bool status_posted = false;
  std::mutex status_mutex;
  std::vector<InputCombo> combos;
  // The combos file is read into the list once, at the window's first panel: a panel made again
  // (each More) keeps the combos recorded since.
  bool combos_loaded = false;
  bool last_primary_down = false, last_secondary_down = false;
  uint32_t autofire[2] = {0, 0};
  std::atomic<bool> active{false};
  void* hwnd = nullptr;
  void* combo_panel = nullptr;
  void* joystick = nullptr;
  void* combo_list = nullptr;
  int32_t index = 0;
  int32_t combo_mode = 0;  // 0 idle, 1 playing, 2 recording
  // Guards held, autofire, the combo list and every combo field against the other thread.
  std::mutex state_mutex;
};

// The four records, never destroyed.
ControllerWindow& input_window(int controller);
// Frames the core has completed; its parity picks the autofire mask.
std::atomic<uint64_t>& input_frame_counter();

void input_controller_get_keys(ControllerWindow& w, uint32_t* out);
void input_controller_set_keys(ControllerWindow& w, uint32_t keys);
void input_controller_poll(ControllerWindow& w);
// The 16 ms tick: SDL's gamepad state, the device events the watch noted, then each active window.
void input_timer_proc();
// Hands a status line to the window (shown by the window when it exists). Reuses the slot's storage,
// so the emulation thread does not allocate for it once the slot has grown.
void input_post_status(ControllerWindow& w, std::string_view text);

// Runs f(w) under the record's lock and returns its result: the window's controls change `held` and
// `autofire` this way, and anything that reads several of the shared fields together reads them so.
template <typename F>
auto input_locked(ControllerWindow& w, F&& f) {
  std::lock_guard lock(w.state_mutex);
  return f(w);
}

// Locked changes of the combo state, for the combo panel.
void input_combo_start(ControllerWindow& w, int32_t mode, int32_t index);
void input_combo_stop(ControllerWindow& w);
void input_combo_set_paused(ControllerWindow& w, bool paused);
void input_combo_append(ControllerWindow& w, InputCombo combo);
void input_combo_rename(ControllerWindow& w, int32_t index, std::string name);
void input_combo_clear(ControllerWindow& w);

// Posts the status change to the window (the window host provides it; never waits for the GUI thread).
void input_post_status_message(ControllerWindow& w);
// Shows a value in the window's controls (GUI thread; the controller windows provide it).
void input_update_display(ControllerWindow& w, uint32_t value, bool own);
// Whether the host's main window is in the foreground (the unfocused rule).
bool input_host_is_foreground();
void input_fake_foreground(bool foreground);
