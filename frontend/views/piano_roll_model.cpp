/*
 * Holds the piano roll's inputs, selection, clipboard and history, and keeps them in step with the
 * emulator. Messages from the engine arrive on the broadcasting thread and hop to the GUI thread,
 * where the rows are updated through the View's callbacks. Edits change the local inputs and call
 * mark_changed; apply_input_buffer then sends a copy to a worker, and on_applied takes the
 * engine's answer back on the GUI thread. Generations and job numbers discard work that arrives
 * after the window closed or after a newer result.
 */
#include "frontend/views/piano_roll_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/actions/action_manager.h"
#include "frontend/async_executor.h"
#include "frontend/dispatcher.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"

namespace PianoRoll {

// ---- Columns ----

namespace {

// The position in this table is the column number. The last value is the button's bit in the
// sample word, or -1 for a column that shows no button, so reordering the entries changes what
// column numbers mean elsewhere, as in write_cell_text.
constexpr std::array<ColumnInfo, column_count> k_columns{{
    {"", 26, -1},    {"Frame", 65, -1}, {"X", 40, -1},   {"Y", 40, -1},   {"A", 30, 7},   {"B", 30, 6},
    {"Z", 30, 5},    {"R", 30, 12},     {"S", 30, 4},    {"C^", 30, 11},  {"C<", 30, 9},  {"C>", 30, 8},
    {"Cv", 30, 10},  {"D^", 30, 3},     {"D<", 30, 1},   {"D>", 30, 0},   {"Dv", 30, 2},
}};
constexpr ColumnInfo k_no_column{"", 0, -1};

// The range test comes before the lookup, so a negative or too large column gives -1 instead of
// reading outside the table. The button functions below all rely on this answer.
int column_bit(int column) {
  return column >= first_button_column && column < column_count ? k_columns[size_t(column)].bit : -1;
}

}  // namespace

const ColumnInfo& column_info(int column) {
  // An unknown column gets a static empty entry, so the returned reference stays valid for a bad
  // number too.
  return column >= 0 && column < column_count ? k_columns[size_t(column)] : k_no_column;
}

// Three answers: 1 pressed, 0 released, -1 when the column has no button. With word 0x80 the A
// column (bit 7) gives 1 and the B column (bit 6) gives 0.
int get_button_value(uint32_t word, int column) {
  const int bit = column_bit(column);
  return bit < 0 ? -1 : int((word >> bit) & 1u);
}

uint32_t set_button_value(uint32_t word, int column, bool value) {
  const int bit = column_bit(column);
  // A column without a button leaves the word as it was. Setting B (bit 6) in 0x80 gives 0xC0, and
  // clearing it again gives back 0x80; the stick bits are not touched either way.
  if (bit < 0) return word;
  return value ? word | (1u << bit) : word & ~(1u << bit);
}

std::optional<std::string> get_button_label(int column) {
  if (column_bit(column) < 0) return std::nullopt;
  return std::string(k_columns[size_t(column)].header);
}

size_t write_cell_text(uint32_t word, size_t row, int column, char* out, size_t capacity) {
  // With no capacity there is not even room for the terminator, and capacity - 1 below would wrap.
  if (capacity == 0) return 0;
  char text[cell_text_max];
  size_t n = 0;
  const auto number = [&text](auto value) {
    // format_to_n reports the length the full text would have had, not what it wrote, so the
    // result may exceed the buffer until it is limited below.
    return size_t(fmt::format_to_n(text, sizeof text - 1, "{}", value).size);
  };
  switch (column) {
    case 1: n = number(row); break;
    // The stick axes are signed bytes in the upper half of the word, X in bits 16 to 23 and Y in
    // bits 24 to 31. Narrowing to int8_t restores the sign: 0x00FF0000 shows X as -1, not 255.
    case 2: n = number(int(int8_t(uint8_t(word >> 16)))); break;
    case 3: n = number(int(int8_t(uint8_t(word >> 24)))); break;
    default:
      if (get_button_value(word, column) == 1) {
        const char* header = k_columns[size_t(column)].header;
        n = std::strlen(header);
        std::memcpy(text, header, n);
      }
      break;
  }
  // Limits the length by both buffers and leaves room for the terminator, so a text that is too
  // long is cut and the returned length is what was really written.
  n = std::min({n, sizeof text - 1, capacity - 1});
  std::memcpy(out, text, n);
  out[n] = 0;
  return n;
}

std::string cell_text(uint32_t word, size_t row, int column) {
  char text[cell_text_max];
  const size_t n = write_cell_text(word, row, column, text, sizeof text);
  return std::string(text, n);
}

int cell_image(size_t row, size_t current, const std::unordered_map<uint64_t, bool>& seek_savestates) {
  // The current sample wins when its row also has a seek savestate, as a cell shows one image.
  if (row == current) return image_current_sample;
  if (seek_savestates.contains(row)) return image_seek_savestate;
  return image_none;
}

std::string title_text(bool warping, bool paused, const std::vector<size_t>& selected, CoreVCRTask task) {
  // The order ranks the states: a running warp hides the rest, and the selection is named only
  // when a movie is active and paused.
  if (warping) return "Piano Roll - Warping...";
  if (task == CoreVCRTask::task_idle) return "Piano Roll - No movie";
  if (!paused) return "Piano Roll - Resumed (readonly)";
  if (selected.size() == 1) return fmt::format("Piano Roll - Frame {}", selected.front());
  if (selected.size() > 1) return fmt::format("Piano Roll - {} frames selected", selected.size());
  return "Piano Roll";
}

std::vector<CoreButtons> erase_indices(const std::vector<CoreButtons>& buffer, std::vector<size_t> rows) {
  std::vector<CoreButtons> out = buffer;
  // Erasing from the highest row down keeps the lower row numbers valid, and dropping duplicates
  // stops a second erase from hitting the row that moved up. For [a, b, c, d] and rows {1, 3, 1}
  // it removes d, then b, and leaves [a, c].
  std::sort(rows.begin(), rows.end(), std::greater<>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (size_t row : rows) {
    if (row < out.size()) out.erase(out.begin() + std::ptrdiff_t(row));
  }
  return out;
}

std::vector<size_t> shift_rows(const std::vector<size_t>& rows, int64_t offset) {
  std::vector<size_t> out;
  out.reserve(rows.size());
  for (size_t row : rows) {
    const int64_t moved = int64_t(row) + offset;
    // Rows pushed below zero land on 0 and are then merged: {0, 1, 5} moved by -2 becomes {0, 0,
    // 3} and returns {0, 3}. The result is sorted and unique, as the selection must be.
    out.push_back(moved < 0 ? 0 : size_t(moved));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool evaluate_permission(const PermissionInputs& in) {
  // Editing needs all of these at once. A seek_target of -1 means that no seek is aimed at a
  // sample, and seek savestates count as enabled from an interval of 1.
  return !in.warp_modify_running && in.seek_target == -1 && in.task == CoreVCRTask::task_recording &&
         !in.seeking && in.vcr_readonly == 0 && in.seek_savestate_interval >= 1 && in.paused;
}

std::string edit_hint(const PermissionInputs& in) {
  // The text is empty exactly when editing is allowed, because both answers come from the same
  // inputs.
  if (evaluate_permission(in)) return "";
  std::string hint = "Piano Roll read-only.";
  const auto line = [&hint](const char* text) {
    hint += '\n';
    hint += text;
  };
  switch (in.task) {
    case CoreVCRTask::task_idle:
      line("Start a movie recording to edit.");
      break;
    case CoreVCRTask::task_recording:
      break;
    case CoreVCRTask::task_start_recording_from_reset:
    case CoreVCRTask::task_start_recording_from_snapshot:
      line("The recording is starting.");
      break;
    default:
      line("The movie plays back: Continue Movie Recording to edit.");
      break;
  }
  if (in.vcr_readonly != 0) line("Turn Read-Only off (Movie menu).");
  if (in.seek_savestate_interval < 1) line("Seek savestates must be enabled (Settings, with no ROM open).");
  // Pausing is asked for only when no seek or warp is in the way, so the user gets one of these
  // two lines at most. With read-only on and the emulator running, the hint names both the
  // read-only switch and the pause.
  if (in.warp_modify_running || in.seek_target != -1 || in.seeking)
    line("A seek is running.");
  else if (!in.paused)
    line("Pause to edit.");
  return hint;
}

// ---- State ----

namespace {

constexpr const char* k_action_filter = "Quillon > Piano Roll > *";

// Plain data without a lock: worker jobs get copies or numbers and reach it through invoke_on_gui.
PianoRollContext g_ctx;
// Atomic because message handlers and worker jobs touch these outside the GUI thread.
std::atomic<bool> g_can_modify_inputs{true};
std::atomic<uint64_t> g_current_sample{0};
std::atomic<uint64_t> g_previous_sample{0};

Services g_services;
View g_view;
std::vector<std::function<void()>> g_unsubscribers;
// The generation of the open window (0 while closed), and the last one handed out.
std::atomic<uint64_t> g_open_generation{0};
// Counts on through reset and close, so a callback left over from an earlier window cannot match a
// later one.
uint64_t g_last_generation = 0;

// Evaluations and title jobs are numbered when queued; one older than an applied one changes nothing.
std::mutex g_permission_mutex;
std::atomic<uint64_t> g_permission_queued{0};
uint64_t g_permission_applied = 0;
std::atomic<uint64_t> g_title_queued{0};
uint64_t g_title_applied = 0;
uint64_t g_hint_applied = 0;  // the evaluation whose status text shows (GUI thread)

// Counts the edits of `inputs`; an applying job's answer clears `inputs_changed` only when no edit
// came after the buffer it sent.
uint64_t g_edit_serial = 0;

// The engine's buffer revision of which `inputs` is a prefix, 0 when it is not known to be one (an
// edit, or an engine without revisions): while it holds, following the recording fetches only the
// samples past the end of `inputs` instead of the whole movie at every sample.
uint64_t g_inputs_revision = 0;

// The row a column-0 drag wants to seek to, -1 when no seek waits: one job takes the newest.
std::atomic<int64_t> g_seek_target{-1};

std::shared_ptr<spdlog::logger> log() {
  return Loggers::view_or_default();
}

CoreCtx* core() {
  // A core given through the services takes precedence over the main context's. The result may be
  // null, which callers have to test.
  return g_services.core ? g_services.core : g_main_ctx.core;
}

void run_async(const std::function<void()>& job) {
  if (g_services.run_async) {
    g_services.run_async(job);
  } else {
    AsyncExecutor::invoke_async(job, 0);
  }
}

void invoke_on_gui(const std::function<void()>& fn) {
  if (g_services.invoke_on_gui) {
    g_services.invoke_on_gui(fn);
  } else if (g_main_ctx.dispatcher) {
    g_main_ctx.dispatcher->invoke(fn);
  } else {
    // With neither a service nor a dispatcher the function runs at once on the calling thread.
    fn();
  }
}

void notify_enabled_changed() {
  if (g_services.notify_enabled_changed) {
    g_services.notify_enabled_changed(k_action_filter);
  } else {
    ActionManager::notify_enabled_changed(k_action_filter);
  }
}

bool alive(uint64_t generation) {
  // Zero stands for a closed window and is never alive. A hop queued under generation 3 does
  // nothing once the window is closed or generation 4 is open.
  return generation != 0 && g_open_generation.load() == generation;
}

void mark_changed() {
  // Belongs after each local edit. The flag lets apply_input_buffer send, the serial tells
  // on_applied that newer edits exist, and the cleared revision stops follow_recording from
  // appending a tail to rows that no longer match the engine.
  g_ctx.inputs_changed = true;
  ++g_edit_serial;
  g_inputs_revision = 0;
}

// The View's requests, each doing nothing while its member is empty.
void set_row_count(bool scroll) {
  if (g_view.set_row_count) g_view.set_row_count(g_ctx.inputs.size(), scroll, false);
}
void redraw_row(size_t row) {
  if (g_view.redraw_row) g_view.redraw_row(row);
}
void redraw_all() {
  if (g_view.redraw_all) g_view.redraw_all();
}
void clear_rows() {
  if (g_view.clear_rows) g_view.clear_rows();
}
void set_redraw(bool on) {
  if (g_view.set_redraw) g_view.set_redraw(on);
}
void select_rows(const std::vector<size_t>& rows) {
  // The rows must come sorted and without duplicates, because is_selected searches them by halving
  // and other code takes front and back as the lowest and highest row.
  g_ctx.selected_indices = rows;
  if (g_view.set_selection) g_view.set_selection(rows);
}
void set_status_text(const std::string& text) {
  if (g_view.set_status_text) g_view.set_status_text(text);
}

// Suspends the list's redrawing for an edit of many rows. Resuming repaints the whole list, so an edit
// of a few rows (a painted cell, a small selection) only redraws those rows.
constexpr size_t k_bulk_rows = 32;
class BulkEdit {
 public:
  // The threshold is exclusive: 32 rows are redrawn one by one, 33 suspend the list. The
  // destructor resumes it, so callers close the scope once their rows are written.
  explicit BulkEdit(size_t rows) : on_(rows > k_bulk_rows) {
    if (on_) set_redraw(false);
  }
  ~BulkEdit() {
    if (on_) set_redraw(true);
  }
  BulkEdit(const BulkEdit&) = delete;
  BulkEdit& operator=(const BulkEdit&) = delete;

 private:
  bool on_;
};

bool is_selected(size_t row) {
  return std::binary_search(g_ctx.selected_indices.begin(), g_ctx.selected_indices.end(), row);
}

void pull_inputs() {
  CoreCtx* c = core();
  if (c != nullptr && c->vcr_get_inputs_since) {
    // Asking with revision 0 and position 0 fetches the whole buffer together with its revision,
    // which later lets follow_recording ask for the tail alone.
    CoreVCRInputsTail whole = c->vcr_get_inputs_since(0, 0);
    g_ctx.inputs = std::move(whole.samples);
    g_inputs_revision = whole.revision;
    return;
  }
  // Without a core the table becomes empty; without revisions the whole buffer is copied and the
  // revision stays 0, so each later follow copies it again.
  g_ctx.inputs = c ? c->vcr_get_inputs() : std::vector<CoreButtons>{};
  g_inputs_revision = 0;
}

bool is_prefix(const std::vector<CoreButtons>& part, const std::vector<CoreButtons>& whole) {
  return part.size() <= whole.size() &&
         (part.empty() || std::memcmp(part.data(), whole.data(), part.size() * sizeof(CoreButtons)) == 0);
}

// Message 12 while recording: `inputs` becomes the engine's buffer. While `inputs` is a prefix of the
// engine's revision only the samples past it are fetched; otherwise the whole buffer replaces it.
// True when the rows that were there are unchanged (the engine only appended).
bool follow_recording() {
  CoreCtx* c = core();
  if (c != nullptr && c->vcr_get_inputs_since && g_inputs_revision != 0) {
    CoreVCRInputsTail tail = c->vcr_get_inputs_since(g_inputs_revision, g_ctx.inputs.size());
    // The tail fits only if the engine still has the same revision and starts where our rows end.
    // With 100 rows held, a tail that starts at 100 with 2 samples makes 102.
    if (tail.revision == g_inputs_revision && tail.first == g_ctx.inputs.size()) {
      g_ctx.inputs.insert(g_ctx.inputs.end(), tail.samples.begin(), tail.samples.end());
      return true;
    }
    // Compared before the move below, which overwrites the old rows. The buffer may be whole and
    // new in revision yet still begin with the same samples, and then only the added rows need
    // drawing.
    const bool appended = tail.first == 0 && is_prefix(g_ctx.inputs, tail.samples);
    g_ctx.inputs = std::move(tail.samples);
    g_inputs_revision = tail.revision;
    return appended;
  }
  // The old rows are kept aside because pull_inputs replaces them, and the comparison needs both.
  std::vector<CoreButtons> old = std::move(g_ctx.inputs);
  pull_inputs();
  return is_prefix(old, g_ctx.inputs);
}

CoreVCRTask task() {
  return core() ? core()->vcr_get_task() : CoreVCRTask::task_idle;
}

CoreVCRSeekInfo seek_info() {
  return core() ? core()->vcr_get_seek_info() : CoreVCRSeekInfo{0, -1, -1};
}

void push_snapshot(std::vector<CoreButtons> inputs) {
  log()->info("[PianoRoll] Pushing state to undo stack...");
  // The setting widened with its sign: a negative limit never trims.
  const auto limit = uint64_t(int64_t(g_config.piano_roll_undo_stack_size));
  if (g_ctx.undo_stack.size() > limit) g_ctx.undo_stack.pop_front();
  const size_t before = g_ctx.undo_stack.size();
  // The selection is stored with the inputs, so that going back in the history restores both.
  g_ctx.undo_stack.push_back(PianoRollSnapshot{std::move(inputs), g_ctx.selected_indices});
  g_ctx.history_index = std::min(before, g_ctx.history_index + 1);
  log()->info("[PianoRoll] Undo stack size: {}. Current index: {}.", g_ctx.undo_stack.size(), g_ctx.history_index);
  update_history_list();
}

// The applying job's read of the engine's buffer after the warp modify: the buffer, its revision and
// whether the buffer sent is a prefix of it (0 and false from an engine without revisions).
struct ReadBack {
  std::vector<CoreButtons> buffer;
  uint64_t revision = 0;
  bool sent_is_prefix = false;
};

// GUI thread: the applying job's answer.
// `sent` is the job's copy; the job no longer reads it once it has handed it here.
void on_applied(CoreResult result, bool push_to_undo, uint64_t serial,
                const std::shared_ptr<std::vector<CoreButtons>>& sent, ReadBack engine) {
  if (result != CoreResult::res_ok) {
    // The engine refused the edit, so its own buffer replaces the local one and the table shows
    // what the emulator really holds. No snapshot is pushed, and clearing inputs_changed keeps the
    // refused edit from being sent again.
    set_redraw(false);
    clear_rows();
    g_ctx.inputs = std::move(engine.buffer);
    g_inputs_revision = engine.revision;
    set_row_count(true);
    log()->info("[PianoRoll] Pulled inputs from core for recording mode due to warp modify failing, count: {}",
                g_ctx.inputs.size());
    set_redraw(true);
    g_ctx.inputs_changed = false;
    if (g_view.show_error) g_view.show_error(result);
    return;
  }
  // The history holds what the engine took, also when the user edited again meanwhile.
  // Unedited since the job was queued and not pulled since (a pull knows its revision): `inputs` is
  // still the buffer sent, so following the recording can go on from the engine's new revision.
  if (serial == g_edit_serial && g_inputs_revision == 0 && engine.sent_is_prefix) {
    g_inputs_revision = engine.revision;
  }
  if (push_to_undo) push_snapshot(std::move(*sent));
  // If the user edited while the job ran, the serials differ and the flag stays set, so the next
  // apply_input_buffer sends those later edits.
  if (serial == g_edit_serial) g_ctx.inputs_changed = false;
}

void queue_seek(size_t row) {
  // The exchange stores the newest row and tells whether a job is already waiting. A drag over
  // rows 10, 11 and 12 before the worker starts gives one seek, to 12.
  if (g_seek_target.exchange(int64_t(row)) != -1) return;  // the queued job takes the newest row
  run_async([] {
    // The slot is emptied before the seek begins, so a row reported during the seek queues a new
    // job instead of being lost.
    const int64_t target = g_seek_target.exchange(-1);
    if (target < 0 || core() == nullptr) return;
    core()->vcr_begin_seek(std::to_string(target), true);
  });
}

void paint(size_t row, int column, bool value) {
  // Painting a selected row paints the whole selection in that column, while an unselected row is
  // changed alone. The caller has checked that row lies inside inputs; the selected rows are
  // checked here, since they may reach past the end.
  const bool selection = is_selected(row);
  {
    BulkEdit bulk(selection ? g_ctx.selected_indices.size() : 1);
    g_ctx.inputs[row].value = set_button_value(g_ctx.inputs[row].value, column, value);
    redraw_row(row);
    if (selection) {
      for (size_t r : g_ctx.selected_indices) {
        if (r >= g_ctx.inputs.size()) continue;
        g_ctx.inputs[r].value = set_button_value(g_ctx.inputs[r].value, column, value);
        redraw_row(r);
      }
    }
  }
  mark_changed();
}

// ---- The seven handlers: the first part on the broadcasting thread, the rest on the GUI thread ----

void on_task_changed(uint64_t gen, CoreVCRTask new_task) {
  if (!alive(gen)) return;
  update_can_modify_inputs();
  invoke_on_gui([gen, new_task] {
    // Tested again because the window may have closed, or another opened, between the broadcast
    // and this hop. The other handlers repeat the test for the same reason.
    if (!alive(gen)) return;
    // The first task seen becomes the baseline, so it does not count as a change; open has already
    // refreshed for it.
    if (!g_ctx.last_task) g_ctx.last_task = new_task;
    if (*g_ctx.last_task != new_task) {
      log()->info("[PianoRoll] Processing TaskChanged from {} to {}", int32_t(*g_ctx.last_task), int32_t(new_task));
      refresh_for_task();
    }
    // The status text comes with the evaluation queued above; the title names the movie's state.
    update_groupbox_status_text();
    g_ctx.last_task = new_task;
  });
}

void on_current_sample_changed(uint64_t gen) {
  if (!alive(gen) || core() == nullptr) return;
  // The old position is saved before it is overwritten, because both rows must be redrawn to move
  // the marker from one to the other.
  g_previous_sample = g_current_sample.load();
  g_current_sample = uint64_t(seek_info().current_sample);
  // The position is recorded even during a warp or a seek, but the rows are left alone until it
  // ends, as the sample runs through many values on the way.
  if (core()->vcr_get_warp_modify_status() || core()->vcr_is_seeking()) return;
  const CoreVCRTask now = task();
  if (now == CoreVCRTask::task_idle) return;
  invoke_on_gui([gen, now] {
    if (!alive(gen)) return;
    if (now == CoreVCRTask::task_recording) {
      // While recording the engine mostly appends: then only the new rows need drawing.
      const bool appended = follow_recording();
      if (g_view.set_row_count) g_view.set_row_count(g_ctx.inputs.size(), false, appended);
    }
    redraw_row(size_t(g_previous_sample.load()));
    redraw_row(size_t(g_current_sample.load()));
    ensure_rows_visible();
  });
}

void on_unfreeze_completed(uint64_t gen) {
  if (!alive(gen)) return;
  invoke_on_gui([gen] {
    if (!alive(gen) || core() == nullptr) return;
    if (core()->vcr_get_warp_modify_status() || core()->vcr_is_seeking()) return;
    set_redraw(false);
    clear_rows();
    pull_inputs();
    const auto current = size_t(seek_info().current_sample);
    // While recording, the table ends at the current sample: with 500 inputs and the sample at 300
    // it shows 300 rows, while inputs keeps all 500. If the sample lies past the inputs, or in
    // another task, all rows show.
    const size_t count =
        task() == CoreVCRTask::task_recording && g_ctx.inputs.size() >= current ? current : g_ctx.inputs.size();
    log()->info("[PianoRoll] Setting item count to {} (input count: {})...", count, g_ctx.inputs.size());
    if (g_view.set_row_count) g_view.set_row_count(count, false, false);
    set_redraw(true);
    mark_changed();
    ensure_rows_visible();
  });
}

void on_warp_modify_status_changed(uint64_t gen) {
  if (!alive(gen)) return;
  // The evaluation runs on a worker, so the stick update below may still see the older permission;
  // when the answer changes, the evaluation updates the stick once more.
  update_can_modify_inputs();
  invoke_on_gui([gen] {
    if (!alive(gen)) return;
    update_groupbox_status_text();
    update_joystick();
  });
}

void on_seek_completed(uint64_t gen) {
  if (!alive(gen)) return;
  update_can_modify_inputs();
  invoke_on_gui([gen] {
    if (!alive(gen)) return;
    update_joystick();
  });
}

void on_seek_savestate_changed(uint64_t gen, uint64_t sample) {
  if (!alive(gen)) return;
  invoke_on_gui([gen, sample] {
    if (!alive(gen) || core() == nullptr) return;
    // The whole set is fetched again, but the message names the one sample whose image can differ,
    // so a single row is redrawn.
    core()->vcr_get_seek_savestate_frames(g_ctx.seek_savestate_frames);
    redraw_row(size_t(sample));
  });
}

void on_emu_paused_changed(uint64_t gen) {
  if (!alive(gen) || core() == nullptr) return;
  // The pause that ends a frame advance is the one to evaluate at.
  if (core()->vr_get_frame_advance() && !core()->vr_get_paused()) return;
  update_can_modify_inputs();
  invoke_on_gui([gen] {
    if (!alive(gen)) return;
    update_groupbox_status_text();
    update_joystick();
  });
}

}  // namespace

PianoRollContext& context() {
  return g_ctx;
}
bool can_modify_inputs() {
  return g_can_modify_inputs.load();
}
size_t current_sample() {
  return size_t(g_current_sample.load());
}
size_t previous_sample() {
  return size_t(g_previous_sample.load());
}

void set_services(Services services) {
  g_services = std::move(services);
}

void reset() {
  // Unsubscribing comes first, so that no new message reaches the state while it is cleared. The
  // services are dropped last.
  for (auto& unsubscribe : g_unsubscribers) unsubscribe();
  g_unsubscribers.clear();
  g_open_generation = 0;
  g_view = View{};
  g_ctx = PianoRollContext{};
  g_can_modify_inputs = true;
  g_current_sample = 0;
  g_previous_sample = 0;
  {
    std::lock_guard lock(g_permission_mutex);
    g_permission_applied = g_permission_queued.load();
  }
  g_title_applied = g_title_queued.load();
  g_hint_applied = 0;
  g_edit_serial = 0;
  g_inputs_revision = 0;
  g_seek_target = -1;
  g_services = Services{};
}

// ---- The window's life ----

void open(View view) {
  g_view = std::move(view);
  // The number is taken and published before subscribing, since the handlers carry it and would
  // otherwise find themselves not alive.
  const uint64_t gen = ++g_last_generation;
  g_open_generation = gen;
  using Messenger::Message;
  g_unsubscribers.push_back(
      Messenger::subscribe(Message::task_changed, [gen](CoreVCRTask t) { on_task_changed(gen, t); }));
  g_unsubscribers.push_back(
      Messenger::subscribe(Message::current_sample_changed, [gen](int) { on_current_sample_changed(gen); }));
  g_unsubscribers.push_back(
      Messenger::subscribe(Message::unfreeze_completed, [gen] { on_unfreeze_completed(gen); }));
  g_unsubscribers.push_back(Messenger::subscribe(Message::warp_modify_status_changed,
                                                 [gen](bool) { on_warp_modify_status_changed(gen); }));
  g_unsubscribers.push_back(Messenger::subscribe(Message::seek_completed, [gen] { on_seek_completed(gen); }));
  g_unsubscribers.push_back(Messenger::subscribe(
      Message::seek_savestate_changed, [gen](uint64_t sample) { on_seek_savestate_changed(gen, sample); }));
  g_unsubscribers.push_back(
      Messenger::subscribe(Message::emu_paused_changed, [gen](bool) { on_emu_paused_changed(gen); }));

  // What creation shows: the buffer for the task, the task's status, the sample, title and history.
  refresh_for_task();
  on_task_changed(gen, task());
  on_current_sample_changed(gen);
  update_groupbox_status_text();
  update_history_list();
}

void close() {
  log()->info("[PianoRoll] Unsubscribing from {} messages...", g_unsubscribers.size());
  g_open_generation = 0;
  // The bus never waits on a subscription change, so a broadcast waiting for this thread in one of
  // the handlers cannot hold this up; its hop finds the generation gone and does nothing.
  for (auto& unsubscribe : g_unsubscribers) unsubscribe();
  g_unsubscribers.clear();
  g_view = View{};
  // The rest of the context stays, so the history and clipboard are there when the window opens
  // again; only a drag must not continue into the next window.
  g_ctx.drag_active = false;
}

bool is_open() {
  return g_open_generation.load() != 0;
}

size_t subscription_count() {
  return g_unsubscribers.size();
}

// ---- Following the engine ----

void update_can_modify_inputs() {
  // Numbered when queued, so the order of the requests decides and not the order in which workers
  // finish: if job 8 has been applied, job 7 drops out.
  const uint64_t number = ++g_permission_queued;
  run_async([number] {
    CoreCtx* c = core();
    if (c == nullptr) return;
    PermissionInputs in;
    in.warp_modify_running = c->vcr_get_warp_modify_status();
    in.seek_target = c->vcr_get_seek_info().seek_target_sample;
    in.task = c->vcr_get_task();
    in.seeking = c->vcr_is_seeking();
    in.vcr_readonly = g_config.core.vcr_readonly;
    in.seek_savestate_interval = g_config.core.seek_savestate_interval;
    in.paused = c->vr_get_paused();
    const bool allowed = evaluate_permission(in);
    std::string hint = edit_hint(in);
    bool changed = false;
    {
      // The lock joins the comparison with the store; otherwise an older job could pass the test
      // and then overwrite the answer of a newer one.
      std::lock_guard lock(g_permission_mutex);
      if (number < g_permission_applied) return;  // a newer evaluation has spoken
      g_permission_applied = number;
      changed = g_can_modify_inputs.exchange(allowed) != allowed;
    }
    // The status says what editing still needs, as of this evaluation: a click that does nothing is
    // never left unexplained.
    invoke_on_gui([changed, number, hint = std::move(hint)] {
      // The Edit actions exist without the window, so they are told before the test for an open
      // one.
      if (changed) notify_enabled_changed();
      if (!is_open()) return;
      // The hops can reach the GUI thread in another order than the evaluations, so the status
      // text keeps its own number.
      if (number >= g_hint_applied) {
        g_hint_applied = number;
        set_status_text(hint);
      }
      if (changed) update_joystick();
    });
  });
}

void update_groupbox_status_text() {
  const uint64_t gen = g_open_generation.load();
  if (gen == 0) return;
  const uint64_t number = ++g_title_queued;
  run_async([gen, number] {
    CoreCtx* c = core();
    if (c == nullptr) return;
    const bool warping = c->vcr_get_warp_modify_status();
    const bool paused = c->vr_get_paused();
    const CoreVCRTask now = c->vcr_get_task();
    invoke_on_gui([gen, number, warping, paused, now] {
      // The engine's state was read on the worker, but the selection is taken here, on the thread
      // that owns it, and so is current when the title is built.
      if (!alive(gen) || number < g_title_applied) return;
      g_title_applied = number;
      if (g_view.set_title) g_view.set_title(title_text(warping, paused, g_ctx.selected_indices, now));
    });
  });
}

void update_joystick() {
  if (!g_view.set_joystick) return;
  // The stick shows the first selected row but moves all of them. It still shows a position while
  // editing is not allowed, and none when that row lies past the inputs.
  const bool enabled = !g_ctx.selected_indices.empty() && can_modify_inputs();
  std::optional<std::pair<int, int>> position;
  if (!g_ctx.selected_indices.empty() && g_ctx.selected_indices.front() < g_ctx.inputs.size()) {
    const CoreButtons b = g_ctx.inputs[g_ctx.selected_indices.front()];
    position = std::pair<int, int>(b.X, b.Y);
  }
  // Showing a row's stick writes nothing: only the user's move of the stick edits rows.
  g_view.set_joystick(enabled, position);
}

void ensure_rows_visible() {
  if (!g_view.scroll_into_view) return;
  const size_t count = g_view.row_count ? g_view.row_count() : g_ctx.inputs.size();
  if (g_config.piano_roll_keep_playhead_visible && task() == CoreVCRTask::task_recording) {
    const auto current = uint64_t(seek_info().current_sample);
    // Aims ten rows past the playhead and stops at the end: sample 100 of 500 rows scrolls to
    // index 109, while with 105 rows it scrolls to 104. An empty table gives 0 and no scroll.
    const size_t row = size_t(std::min<uint64_t>(current + 10, count));
    if (row > 0) g_view.scroll_into_view(row - 1);
  }
  // Comes second, so when both settings are on the selection has the last word on the scroll
  // position.
  if (g_config.piano_roll_keep_selection_visible && !g_ctx.selected_indices.empty()) {
    g_view.scroll_into_view(g_ctx.selected_indices.front());
  }
}

void update_history_list() {
  if (g_view.set_history) g_view.set_history(g_ctx.undo_stack.size(), g_ctx.history_index);
}

void refresh_for_task() {
  if (!is_open()) return;
  const CoreVCRTask now = task();
  // Idle clears the view but leaves inputs in memory, and playback loads the whole movie once. A
  // recording needs nothing here, as on_current_sample_changed follows it.
  if (now == CoreVCRTask::task_idle) {
    clear_rows();
  } else if (now == CoreVCRTask::task_playback) {
    set_redraw(false);
    clear_rows();
    pull_inputs();
    set_row_count(true);
    log()->info("[PianoRoll] Pulled inputs from core for playback mode, count: {}", g_ctx.inputs.size());
    set_redraw(true);
  }
  update_joystick();
}

// ---- What the window reports ----

void on_selection_changed(std::vector<size_t> rows) {
  // Sorting and removing duplicates here gives the order that is_selected, copying and pasting
  // depend on, in whatever order the window reports the rows.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  g_ctx.selected_indices = std::move(rows);
  update_groupbox_status_text();
  update_joystick();
}

bool on_mouse(const MouseEvent& e) {
  const size_t size = g_ctx.inputs.size();
  if (e.kind == MouseKind::release) {
    // The cells painted during a drag are sent together when it ends, so one drag makes one entry
    // in the history.
    if (g_ctx.drag_active) {
      g_ctx.drag_active = false;
      apply_input_buffer(true);
    }
    return false;
  }
  if (e.kind == MouseKind::press) {
    if (e.row < 0 || uint64_t(e.row) >= size) {
      log()->info("[PianoRoll] iItem out of range");
      return false;
    }
    // A press in a button column starts no drag while editing is not allowed; the frame column
    // still does, so seeking works on a read-only movie.
    if (e.column >= first_button_column && !can_modify_inputs()) return false;
    g_ctx.drag_active = true;
    g_ctx.drag_column = e.column;
    // Every press records its button, so any drag ends at that button's release.
    g_ctx.drag_right_button = e.right;
    if (e.column >= first_button_column) {
      // The drag writes the opposite of the first cell into each cell it reaches: starting on a
      // pressed button releases the others too, instead of toggling them one by one. The right
      // button releases whatever this says.
      g_ctx.drag_value = get_button_value(g_ctx.inputs[size_t(e.row)].value, e.column) == 0;
    }
  }
  const bool was_active = g_ctx.drag_active;
  // Ends the drag when its button was let go where no release event reached us, for example
  // outside the list.
  if (g_ctx.drag_active && !(g_ctx.drag_right_button ? e.right_held : e.left_held)) g_ctx.drag_active = false;
  bool consumed = false;
  if (g_ctx.drag_active) {
    if (e.row < 0 || uint64_t(e.row) >= size) {
      log()->info("[PianoRoll] iItem out of range");
    } else if (g_ctx.drag_column == 0) {
      if (g_config.core.seek_savestate_interval > 0) {
        queue_seek(size_t(e.row));
        consumed = true;
      }
    } else if (g_ctx.drag_column >= first_button_column && can_modify_inputs()) {
      // A drag from the frame or stick columns paints nothing.
      const int col = g_config.piano_roll_constrain_edit_to_column ? int(g_ctx.drag_column) : e.column;
      if (col >= first_button_column) paint(size_t(e.row), col, g_ctx.drag_right_button ? false : g_ctx.drag_value);
    }
  }
  // The same apply as on a release, for a drag ended by the held-button test above. After a seek
  // drag nothing was edited and the call returns early.
  if (was_active && !g_ctx.drag_active) apply_input_buffer(true);
  return consumed;
}

void on_joystick_moved(int x, int y) {
  if (g_ctx.selected_indices.empty() || !can_modify_inputs()) return;
  // Each axis is cut to its byte, so negative values keep their two's complement form: x = -1 and
  // y = 2 give 0x02FF0000. The buttons in the lower half stay as they are.
  const uint32_t upper = (uint32_t(x) & 0xFFu) << 16 | (uint32_t(y) & 0xFFu) << 24;
  {
    BulkEdit bulk(g_ctx.selected_indices.size());
    for (size_t row : g_ctx.selected_indices) {
      if (row >= g_ctx.inputs.size()) continue;
      g_ctx.inputs[row].value = (g_ctx.inputs[row].value & 0xFFFFu) | upper;
      redraw_row(row);
    }
  }
  // The move is only marked here; the rows reach the engine with the next apply_input_buffer.
  mark_changed();
}

void on_history_chosen(size_t index) {
  if (index >= g_ctx.undo_stack.size()) return;
  g_ctx.history_index = index;
  // A copy is passed, so the restore does not depend on the stack entry staying in place.
  restore_snapshot(PianoRollSnapshot(g_ctx.undo_stack[index]));
}

// ---- Applying and the history ----

void apply_input_buffer(bool push_to_undo) {
  // Callers may ask after any gesture; without an edit no warp modify starts and no snapshot is
  // made.
  if (!g_ctx.inputs_changed) {
    log()->trace("[PianoRoll] Ignoring apply_input_buffer because inputs didn't change.");
    return;
  }
  if (!can_modify_inputs()) {
    log()->warn("[PianoRoll] Tried to call apply_input_buffer, but g_can_modify_inputs == false.");
    return;
  }
  // The engine reads a copy taken now: the GUI thread goes on editing `inputs` meanwhile.
  auto sent = std::make_shared<std::vector<CoreButtons>>(g_ctx.inputs);
  // Taken together with the copy, so on_applied can tell whether the buffer was edited after this
  // point.
  const uint64_t serial = g_edit_serial;
  run_async([sent, push_to_undo, serial] {
    CoreCtx* c = core();
    if (c == nullptr) return;
    // The buffer is read back in the same job, after the warp modify was accepted or refused, so
    // on_applied can restore the engine's rows on failure and continue from its revision on
    // success.
    const CoreResult result = c->vcr_begin_warp_modify(*sent);
    auto engine = std::make_shared<ReadBack>();
    if (c->vcr_get_inputs_since) {
      CoreVCRInputsTail whole = c->vcr_get_inputs_since(0, 0);
      engine->buffer = std::move(whole.samples);
      engine->revision = whole.revision;
      engine->sent_is_prefix = is_prefix(*sent, engine->buffer);
    } else {
      engine->buffer = c->vcr_get_inputs();
    }
    invoke_on_gui([=] { on_applied(result, push_to_undo, serial, sent, std::move(*engine)); });
  });
}

void undo_history() {
  if (g_ctx.history_index - 1 >= g_ctx.undo_stack.size()) return;  // at 0 the subtraction wraps
  --g_ctx.history_index;
  // Restoring applies without a push, so walking through the history adds no entries to it.
  restore_snapshot(PianoRollSnapshot(g_ctx.undo_stack[g_ctx.history_index]));
}

void redo_history() {
  // The last entry has no successor, and an empty stack ends here too.
  if (g_ctx.history_index + 1 >= g_ctx.undo_stack.size()) return;
  ++g_ctx.history_index;
  restore_snapshot(PianoRollSnapshot(g_ctx.undo_stack[g_ctx.history_index]));
}

void restore_snapshot(const PianoRollSnapshot& snapshot) {
  // The inputs come first, then the row count, then the selection, so the view is never asked to
  // select rows it does not have yet. Without mark_changed the apply would be skipped.
  g_ctx.inputs = snapshot.inputs;
  mark_changed();
  set_row_count(false);
  select_rows(snapshot.selected_indices);
  apply_input_buffer(false);
  update_history_list();
}

// ---- Commands ----

void copy_selection() {
  const auto& sel = g_ctx.selected_indices;
  if (sel.empty()) return;
  if (sel.size() == 1) {
    // A single row that lies past the inputs leaves the earlier clipboard in place.
    if (sel.front() < g_ctx.inputs.size()) g_ctx.clipboard = {g_ctx.inputs[sel.front()]};
    return;
  }
  g_ctx.clipboard.clear();
  // The clipboard spans from the first to the last selected row and keeps an empty entry for each
  // row not selected: {3, 5} gives the sample of 3, a gap and the sample of 5, so a paste keeps
  // the spacing.
  for (size_t row = sel.front(); row <= sel.back(); ++row) {
    if (is_selected(row) && row < g_ctx.inputs.size()) {
      g_ctx.clipboard.emplace_back(g_ctx.inputs[row]);
    } else {
      g_ctx.clipboard.emplace_back(std::nullopt);
    }
  }
  log()->info("[PianoRoll] ------------- Dump Begin -------------");
  log()->info("[PianoRoll] Clipboard of length {}", g_ctx.clipboard.size());
  for (const auto& entry : g_ctx.clipboard) {
    if (entry) {
      log()->info("[PianoRoll] {:#06x}", entry->value);
    } else {
      log()->info("[PianoRoll] ------");
    }
  }
  log()->info("[PianoRoll] ------------- Dump End -------------");
}

void paste_clipboard(bool merge) {
  const auto& sel = g_ctx.selected_indices;
  if (g_ctx.clipboard.empty() || sel.empty() || !can_modify_inputs()) return;
  const bool clipboard_gaps =
      std::any_of(g_ctx.clipboard.begin(), g_ctx.clipboard.end(), [](const auto& e) { return !e.has_value(); });
  bool selection_gaps = false;
  // The selection is sorted, so the subtraction cannot wrap; {3, 4, 7} has a gap because 7 - 4 is
  // 3. Both gap flags go to the log and do not steer the paste.
  for (size_t i = 1; i < sel.size(); ++i) selection_gaps |= sel[i] - sel[i - 1] > 1;
  log()->info("[PianoRoll] Clipboard/selection gaps: {}, {}", clipboard_gaps, selection_gaps);

  const size_t first = sel.front();
  const size_t last = sel.back();
  // With one row selected the whole clipboard may be written; with more, no more rows than the
  // smaller of clipboard and selection. This limit decides whether to suspend the redrawing.
  const bool bulk = std::min(g_ctx.clipboard.size(), sel.size() == 1 ? g_ctx.clipboard.size() : sel.size()) > k_bulk_rows;
  if (bulk) set_redraw(false);
  for (size_t k = 0; k < g_ctx.clipboard.size(); ++k) {
    const size_t row = first + k;
    if (row >= g_ctx.inputs.size()) break;
    if (!g_ctx.clipboard[k]) continue;
    // One selected row is a starting point: three entries pasted at row 10 fill 10, 11 and 12.
    // With several rows selected, the unselected ones between them are kept.
    if (sel.size() > 1 && !is_selected(row)) continue;
    const uint32_t word = g_ctx.clipboard[k]->value;
    // Merging joins the bits, so 0x80 and 0x40 give 0xC0 and no pressed button is released; the
    // stick bits are joined in the same way. Otherwise the sample is replaced whole.
    g_ctx.inputs[row].value = merge ? g_ctx.inputs[row].value | word : word;
    redraw_row(row);
  }
  // Moves the selection past its own span, so that repeated pastes follow one another: {10, 11,
  // 12} becomes {13, 14, 15}. Rows beyond the last input are dropped.
  const std::vector<size_t> moved = shift_rows(sel, int64_t(last - first + 1));
  std::vector<size_t> inside;
  for (size_t r : moved) {
    if (r < g_ctx.inputs.size()) inside.push_back(r);
  }
  select_rows(inside);
  ensure_rows_visible();
  if (bulk) set_redraw(true);
  mark_changed();
  apply_input_buffer(true);
}

void clear_selected_frames() {
  if (g_ctx.selected_indices.empty() || !can_modify_inputs()) return;
  {
    BulkEdit bulk(g_ctx.selected_indices.size());
    for (size_t row : g_ctx.selected_indices) {
      if (row >= g_ctx.inputs.size()) continue;
      // Zero releases the buttons and centres the stick; the row itself stays, unlike in a delete.
      g_ctx.inputs[row].value = 0;
      redraw_row(row);
    }
  }
  mark_changed();
  apply_input_buffer(true);
}

void delete_selected_frames() {
  if (g_ctx.selected_indices.empty() || !can_modify_inputs()) return;
  // A copy, because the old rows are still needed to work out the new selection after the buffer
  // has changed.
  const std::vector<size_t> sel = g_ctx.selected_indices;
  g_ctx.inputs = erase_indices(g_ctx.inputs, sel);
  set_row_count(false);
  redraw_all();
  // Moves the selection to just before the deleted span: {10, 11, 12} is moved by -3 to {7, 8, 9}.
  // Near the start the rows collapse on 0, and what lies past the shortened buffer is removed.
  std::vector<size_t> moved = shift_rows(sel, int64_t(sel.front()) - int64_t(sel.back()) - 1);
  std::erase_if(moved, [](size_t r) { return r >= g_ctx.inputs.size(); });
  select_rows(moved);
  mark_changed();
  apply_input_buffer(true);
}

void insert_frame() {
  if (!can_modify_inputs() || g_ctx.selected_indices.empty()) return;
  // The empty sample goes right after the first selected row: with row 7 selected it becomes row
  // 8. The minimum keeps the position valid when the selection lies past the end.
  const size_t at = std::min(g_ctx.selected_indices.front() + 1, g_ctx.inputs.size());
  g_ctx.inputs.insert(g_ctx.inputs.begin() + std::ptrdiff_t(at), CoreButtons{0});
  set_row_count(false);
  redraw_all();
  // The row numbers stay the same, so the first selected row keeps its sample and repeated inserts
  // go to the same place.
  select_rows(g_ctx.selected_indices);
  mark_changed();
  apply_input_buffer(true);
}

// ---- Actions ----

void init() {
  const std::string prefix = "Quillon > Piano Roll > ";
  const auto add = [&](const char* name, std::function<void()> command) {
    ActionManager::ActionAddParams p;
    p.path = prefix + name;
    p.on_press = [command = std::move(command)](const ActionArgumentMap&) { command(); };
    // Asked for all the actions below, Copy included, so they are enabled and disabled together;
    // update_can_modify_inputs announces the change.
    p.get_enabled = [] { return can_modify_inputs(); };
    (void)ActionManager::add(p);  // a second registration of the same path is refused, as it should be
  };
  add("Edit > Copy", copy_selection);
  add("Edit > Paste ---", [] { paste_clipboard(false); });
  add("Edit > Undo", undo_history);
  add("Edit > Redo ---", redo_history);
  add("Edit > Clear", clear_selected_frames);
  add("Edit > Delete", delete_selected_frames);
  add("Edit > Insert Frame", insert_frame);
}

}  // namespace PianoRoll
