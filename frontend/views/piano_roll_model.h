#pragma once
// The piano roll's state and decisions: its copy of the recording movie's input buffer, the undo
// history of applied buffers, whether editing is allowed, how the copy follows the movie engine, the
// edit commands, mouse painting and the stick, the cell texts and the window title. The window
// (piano_roll_win32.cpp) only translates Win32 messages into these calls and carries out the View's
// requests on its controls.
//
// Two seams keep this portable: the View (what the model asks of the window's controls; absent while
// the window is closed) and the Services (the core, the run-later worker jobs and the hop to the GUI
// thread, replaceable by tests).
//
// Threads: everything here runs on the GUI thread, except the message handlers (on the broadcasting
// thread, which they make wait while their GUI part runs through the hop) and the worker jobs
// (permission, title, applying, seeking). g_can_modify_inputs and the two sample numbers are atomics;
// every other piece of state is the GUI thread's alone. The state outlives the window.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/core_types.h"

struct CoreCtx;

namespace PianoRoll {

// ---- Columns of the list -------------------------------------------------------------------------

inline constexpr int column_count = 17;
inline constexpr int first_button_column = 4;

struct ColumnInfo {
  const char* header;
  int width;
  int bit;  // the CoreButtons bit of a button column, -1 for the others
};
// Columns 0 to 16; any other index gives an empty column without a bit.
const ColumnInfo& column_info(int column);

// The bit of a button column as 0 or 1; -1 for the other columns.
int get_button_value(uint32_t word, int column);
// The word with the column's bit set or cleared; the word unchanged for the other columns.
uint32_t set_button_value(uint32_t word, int column, bool value);
// The header of a button column; none for the others.
std::optional<std::string> get_button_label(int column);

// Images of column 0.
inline constexpr int image_current_sample = 0;
inline constexpr int image_seek_savestate = 1;
inline constexpr int image_none = 999;

// The text of columns 1 to 16 for `row` holding `word` ("" for column 0 and unknown columns).
std::string cell_text(uint32_t word, size_t row, int column);
// The same text written into `out` (the list asks for every cell it draws, so without allocating):
// at most capacity - 1 characters and a terminating 0; returns the number of characters written.
inline constexpr size_t cell_text_max = 24;  // enough for any cell's text and its 0
size_t write_cell_text(uint32_t word, size_t row, int column, char* out, size_t capacity);
// The image of column 0 for `row`.
int cell_image(size_t row, size_t current_sample, const std::unordered_map<uint64_t, bool>& seek_savestates);

// The window's title for the engine's state and the selection; without a movie the title says so, as
// nothing it shows can be edited then.
std::string title_text(bool warping, bool paused, const std::vector<size_t>& selected,
                       CoreVCRTask task = CoreVCRTask::task_recording);

// ---- The buffer work of the edit commands, pure ---------------------------------------------------

// A copy of `buffer` without the given rows (rows outside it are ignored).
std::vector<CoreButtons> erase_indices(const std::vector<CoreButtons>& buffer, std::vector<size_t> rows);
// Every row moved by `offset`, results below 0 taken as 0, ascending without repeats.
std::vector<size_t> shift_rows(const std::vector<size_t>& rows, int64_t offset);

// ---- Edit permission -------------------------------------------------------------------------------

struct PermissionInputs {
  bool warp_modify_running = false;
  int64_t seek_target = -1;
  CoreVCRTask task = CoreVCRTask::task_idle;
  bool seeking = false;
  int32_t vcr_readonly = 0;
  int32_t seek_savestate_interval = 0;
  bool paused = false;
};
// The seven conditions, all of which must hold for editing to be allowed.
bool evaluate_permission(const PermissionInputs& in);
// The status text below the History list: empty while editing is allowed, else "Piano Roll read-only."
// and one line for each condition that does not hold, saying what the user can do about it.
std::string edit_hint(const PermissionInputs& in);

// ---- State -----------------------------------------------------------------------------------------

struct PianoRollSnapshot {
  std::vector<CoreButtons> inputs;
  std::vector<size_t> selected_indices;
};

struct PianoRollContext {
  std::vector<std::optional<CoreButtons>> clipboard;  // an empty entry is a gap
  bool inputs_changed = false;
  bool drag_active = false;
  bool drag_value = false;
  int64_t drag_column = 0;
  bool drag_right_button = false;
  std::vector<CoreButtons> inputs;
  std::vector<size_t> selected_indices;
  std::deque<PianoRollSnapshot> undo_stack;
  size_t history_index = 0;
  std::unordered_map<uint64_t, bool> seek_savestate_frames;  // the keys are the set
  std::optional<CoreVCRTask> last_task;                      // the task on_task_changed saw last
};

// GUI thread.
PianoRollContext& context();
bool can_modify_inputs();
size_t current_sample();
size_t previous_sample();

// ---- Seams -----------------------------------------------------------------------------------------

// What the model asks of the open window. Every member may be empty.
struct View {
  // Redraws every row, unless `unchanged_before` (the rows below the old count are as they were: the
  // list draws only what the count adds).
  std::function<void(size_t count, bool scroll, bool unchanged_before)> set_row_count;
  std::function<size_t()> row_count;
  std::function<void(size_t row)> redraw_row;
  std::function<void()> redraw_all;
  std::function<void()> clear_rows;
  std::function<void(bool on)> set_redraw;
  std::function<void(const std::vector<size_t>& rows)> set_selection;
  std::function<void(size_t row)> scroll_into_view;
  // The History list: entries "Snapshot 1" to "Snapshot {count}", entry `index` selected.
  std::function<void(size_t count, size_t index)> set_history;
  std::function<void(const std::string& title)> set_title;
  std::function<void(const std::string& text)> set_status_text;
  // Enables the stick; with a position, shows it there (when it shows another).
  std::function<void(bool enabled, std::optional<std::pair<int, int>> position)> set_joystick;
  std::function<void(CoreResult result)> show_error;
};

struct Services {
  CoreCtx* core = nullptr;                                          // null: g_main_ctx.core
  std::function<void(const std::function<void()>& job)> run_async;  // a worker job (key 0)
  std::function<void(const std::function<void()>& fn)> invoke_on_gui;  // runs there and waits
  std::function<void(const std::string& filter)> notify_enabled_changed;
};
// Empty members take the program's own (the executor, the dispatcher, the action registry).
void set_services(Services services);

// Forgets everything (tests): state, history, clipboard, flags, services; closes the model's side of
// a window without touching it.
void reset();

// ---- The window's life -----------------------------------------------------------------------------

// GUI thread. Attaches the window's view and subscribes the seven handlers (messages 11, 12, 13, 14,
// 25, 15, 4 in this order); each opening is a new generation, and handlers or hops of an earlier one do
// nothing. Then shows the state: the steps of creation that follow the task and the sample.
void open(View view);
// GUI thread. Unsubscribes (never waiting for a broadcast) and detaches the view.
void close();
bool is_open();
size_t subscription_count();

// ---- What the window reports -----------------------------------------------------------------------

void on_selection_changed(std::vector<size_t> rows);

enum class MouseKind { press, move, release };
struct MouseEvent {
  MouseKind kind = MouseKind::move;
  bool right = false;  // press: the right button made it
  bool left_held = false;
  bool right_held = false;
  int64_t row = -1;  // the hit cell
  int column = -1;
};
// True when the list must not see the message (a seek by column 0 keeps the selection).
bool on_mouse(const MouseEvent& event);

// The user moved the stick (WM_APP + 200 with wParam 0) to x, y.
void on_joystick_moved(int x, int y);
// The user chose entry `index` of the History list.
void on_history_chosen(size_t index);

// ---- Commands ----------------------------------------------------------------------------------------

void copy_selection();
void paste_clipboard(bool merge);
void clear_selected_frames();
void delete_selected_frames();
void insert_frame();
void undo_history();
void redo_history();
void apply_input_buffer(bool push_to_undo);
void restore_snapshot(const PianoRollSnapshot& snapshot);

// Queues the evaluation of the edit permission (worker); only the newest evaluation queued applies.
void update_can_modify_inputs();
// Queues the title's update (worker, then GUI); only the newest applies.
void update_groupbox_status_text();
void update_joystick();
void ensure_rows_visible();
void update_history_list();
void refresh_for_task();

// Registers the seven Edit actions of the window's menu (once, when the main window is created).
void init();

}  // namespace PianoRoll
