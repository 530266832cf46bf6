/*
 * Keeps one input word per controller: buttons in the low 16 bits, X in bits 16-23, Y in bits
 * 24-31. The timer step folds device changes into `held`. input_controller_get_keys starts from
 * `held` and the autofire mask, lets a playing combo override them, appends the result to a combo
 * being recorded and leaves a value that the next timer step displays. Where two locks are held,
 * state_mutex is taken first and posted_mutex or status_mutex inside it; the opposite order could
 * deadlock.
 */
#include "plugins/input/controller_window.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cstring>

#include "plugins/input/input_config.h"
#include "plugins/input/input_devices.h"
#include "plugins/input/input_events.h"

namespace {
ControllerWindow g_windows[4];
std::atomic<uint64_t> g_frames{0};

// Defined after g_windows, so its constructor runs once the records exist; the poll later uses
// `index` to pick the controller's mapping.
struct WindowIndexes {
  WindowIndexes() {
    for (int i = 0; i < 4; ++i) g_windows[i].index = i;
  }
} g_window_indexes;

int8_t axis_byte(uint32_t word, int shift) {
  return static_cast<int8_t>((word >> shift) & 0xFF);
}
// Keeps the low byte of `value`, so a sum outside -128..127 wraps: 130 is stored as 0x82 and
// axis_byte reads it back as -126.
uint32_t with_axis(uint32_t word, int shift, int value) {
  return (word & ~(0xFFu << shift)) | ((static_cast<uint32_t>(value) & 0xFF) << shift);
}

// A status line put together on the stack: the sampling runs inside the controller poll, where a
// general formatter costs more than the rest of a combo poll.
class StatusLine {
 public:
  StatusLine& text(std::string_view t) {
    // Text beyond the 64 bytes is cut off rather than written past the buffer.
    const size_t n = std::min(t.size(), sizeof buffer_ - size_);
    std::memcpy(buffer_ + size_, t.data(), n);
    size_ += n;
    return *this;
  }
  StatusLine& number(uint64_t v) {
    // Twenty digits hold the largest uint64_t. They are filled from the end, and the do loop still
    // writes one digit for 0.
    char digits[20];
    size_t n = 0;
    do {
      digits[sizeof digits - ++n] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    return text(std::string_view(digits + sizeof digits - n, n));
  }
  std::string_view view() const { return std::string_view(buffer_, size_); }

 private:
  char buffer_[64];
  size_t size_ = 0;
};

// Ends a playback or recording whose combo is gone or has no sample to read.
bool combo_usable(const ControllerWindow& w) {
  // Clearing the list leaves combo_index as it was, so the index is checked against the current
  // size; the test for a negative one must come before the cast.
  return w.combo_index >= 0 && static_cast<size_t>(w.combo_index) < w.combos.size();
}
}  // namespace

bool combo_has_stick(const InputCombo& combo) {
  const std::vector<uint32_t>& samples = combo.samples;
  if (samples.size() < combo.stick_checked) {
    // Shorter than what was looked at: not the samples that were scanned, so start again.
    combo.stick_checked = 0;
    combo.stick_seen = false;
  }
  if (!combo.stick_seen) {
    combo.stick_seen = std::any_of(samples.begin() + static_cast<std::ptrdiff_t>(combo.stick_checked), samples.end(),
                                   [](uint32_t s) { return (s >> 16) != 0; });
  }
  combo.stick_checked = samples.size();
  return combo.stick_seen;
}

ControllerWindow& input_window(int controller) {
  // The mask keeps the index within the four records: 5 gives record 1 and -1 gives record 3.
  return g_windows[controller & 3];
}
std::atomic<uint64_t>& input_frame_counter() {
  return g_frames;
}

void input_post_status(ControllerWindow& w, std::string_view text) {
  std::lock_guard lock(w.status_mutex);
  if (w.status_text) {
    w.status_text->assign(text);
  } else {
    w.status_text.emplace(text);
  }
  // One message on its way at a time: texts posted meanwhile replace each other in the slot.
  if (!w.status_posted && w.hwnd) {
    w.status_posted = true;
    input_post_status_message(w);
  }
}

void input_controller_get_keys(ControllerWindow& w, uint32_t* out_word) {
  // A bit set in just one of the two masks is pressed on every second frame.
  const unsigned p = static_cast<unsigned>(g_frames.load(std::memory_order_relaxed) & 1);
  std::lock_guard lock(w.state_mutex);
  uint32_t out = w.held | w.autofire[p];
  bool playing = w.combo_mode == 1 && !w.combo_paused;
  // An empty combo ends here too, since position 0 is already its size; the `size() - 1` further
  // down therefore cannot wrap.
  if (playing && (!combo_usable(w) || w.combo_position >= w.combos[w.combo_index].samples.size())) {
    input_post_status(w, "Finished combo");
    w.combo_mode = 0;
    w.held = 0;
    out = w.autofire[p];
    playing = false;
  } else if (playing) {
    const InputCombo& combo = w.combos[w.combo_index];
    uint32_t s = combo.samples[w.combo_position];
    // A combo without stick movement replaces the buttons alone and leaves the stick to the user:
    // `out` 0x7F000001 with sample 0x00000080 gives 0x7F000080. Otherwise the sample replaces the
    // whole word, autofire included.
    out = combo_has_stick(combo) ? s : (out & 0xFFFF0000u) | (s & 0xFFFFu);
  }
  *out_word = out;
  if (playing) {
    const uint64_t last = w.combos[w.combo_index].samples.size() - 1;
    bool finished = false;
    if (w.combo_position >= last) {
      if (!input_config().loop_combo) {
        input_post_status(w, "Finished combo");
        w.combo_mode = 0;
        w.held = 0;
        *out_word = w.autofire[p];
        finished = true;
      } else {
        w.combo_position = 0;
      }
    }
    if (!finished) {
      input_post_status(
          w, StatusLine().text("Playing... (").number(w.combo_position + 1).text(" / ").number(last).text(")").view());
      ++w.combo_position;
    }
  }
  if (w.combo_mode == 2) {
    if (combo_usable(w)) {
      auto& samples = w.combos[w.combo_index].samples;
      // Records the word as returned to the core, so autofire presses become part of the combo.
      samples.push_back(*out_word);
      input_post_status(w, StatusLine().text("Recording... (").number(samples.size()).text(")").view());
    } else {
      w.combo_mode = 0;
    }
  }
  if (w.active.load()) {
    std::lock_guard posted(w.posted_mutex);
    // A host value still waiting to be shown is not overwritten; an own value may be replaced by a
    // newer one.
    if (!(w.posted_pending && !w.posted_own)) {
      w.posted_keys = w.held;
      w.posted_own = true;
      w.posted_pending = true;
    }
  }
}

void input_controller_set_keys(ControllerWindow& w, uint32_t keys) {
  if (!w.active.load()) return;
  std::lock_guard lock(w.state_mutex);
  w.held = keys;
  std::lock_guard posted(w.posted_mutex);
  w.posted_keys = keys;
  w.posted_own = false;
  w.posted_pending = true;
}

void input_controller_poll(ControllerWindow& w) {
  if (w.active.load()) {
    uint32_t keys;
    bool own, pending;
    {
      std::lock_guard posted(w.posted_mutex);
      keys = w.posted_keys;
      own = w.posted_own;
      pending = w.posted_pending;
      w.posted_pending = false;
    }
    if (pending) input_update_display(w, keys, own);
  }
  const InputConfig& cfg = input_config();
  // Leaves before last_device_keys is updated, so changes made while unfocused are seen as one
  // difference at the first poll after focus returns.
  if (!cfg.input_when_emu_unfocused && !input_host_is_foreground()) return;
  const uint32_t d = input_get_device_keys(w.index);
  bool show = false;
  uint32_t shown;
  {
    std::lock_guard lock(w.state_mutex);
    const uint32_t prev = w.last_device_keys;
    if (d != prev) {
      // Only the fourteen button bits that changed are copied, so a button held through the window
      // survives unrelated device input. With prev 0x80, d 0x40 and held 0x81, `changed` is 0xC0
      // and held becomes 0x41.
      const uint32_t changed = (d ^ prev) & 0x3FFFu;
      w.held = (w.held & ~changed) | (d & changed);
      // One push and release makes one step: going from 0 to 127 adds 5 and sets `up`, and the
      // fall back to 0 clears `up` instead of subtracting 5. The flags are references into the
      // record because the release arrives in a later poll.
      if (cfg.relative_mode) {
        struct Axis {
          int shift;
          bool& down;
          bool& up;
        } axes[] = {{16, w.x_stepped_down, w.x_stepped_up}, {24, w.y_stepped_down, w.y_stepped_up}};
        for (Axis& a : axes) {
          int now = axis_byte(d, a.shift), before = axis_byte(prev, a.shift);
          if (now > before) {
            if (a.down) {
              a.down = false;
            } else {
              w.held = with_axis(w.held, a.shift, axis_byte(w.held, a.shift) + 5);
              a.up = true;
            }
          } else if (now < before) {
            if (a.up) {
              a.up = false;
            } else {
              w.held = with_axis(w.held, a.shift, axis_byte(w.held, a.shift) - 5);
              a.down = true;
            }
          }
        }
      }
      // A device stick that has not moved leaves `held` alone, so a position set in the window
      // stays.
      if ((d >> 16) != (prev >> 16) && !cfg.relative_mode && !cfg.approach_mode)
        w.held = (w.held & 0xFFFFu) | (d & 0xFFFF0000u);
      show = true;
    }
    // Outside the change test, because a stick held steadily must go on moving the value by 2 per
    // poll; the clamp stops 126 + 2 at 127.
    if (cfg.approach_mode) {
      for (int shift : {16, 24}) {
        int dev = axis_byte(d, shift);
        int v = axis_byte(w.held, shift) + (dev < 0 ? -2 : dev > 0 ? 2 : 0);
        w.held = with_axis(w.held, shift, std::clamp(v, -128, 127));
      }
      show = true;
    }
    w.last_device_keys = d;
    shown = w.held;
  }
  if (show) input_update_display(w, shown, true);
}

void input_timer_proc() {
  SDL_UpdateGamepads();
  // A device that SDL has just found or lost is handled before this tick reads the devices.
  input_handle_pending_events();
  for (ControllerWindow& w : g_windows)
    if (w.active.load()) input_controller_poll(w);
}

// The index is not checked here: the next input_controller_get_keys ends a playback or recording
// whose index is out of range.
void input_combo_start(ControllerWindow& w, int32_t mode, int32_t index) {
  std::lock_guard lock(w.state_mutex);
  w.combo_mode = mode;
  w.combo_index = index;
  w.combo_position = 0;
  w.combo_paused = false;
}

void input_combo_stop(ControllerWindow& w) {
  std::lock_guard lock(w.state_mutex);
  w.combo_mode = 0;
}

void input_combo_set_paused(ControllerWindow& w, bool paused) {
  std::lock_guard lock(w.state_mutex);
  w.combo_paused = paused;
}

void input_combo_append(ControllerWindow& w, InputCombo combo) {
  std::lock_guard lock(w.state_mutex);
  // push_back may move the whole list; references to its elements are used only under this same
  // lock.
  w.combos.push_back(std::move(combo));
}

void input_combo_rename(ControllerWindow& w, int32_t index, std::string name) {
  std::lock_guard lock(w.state_mutex);
  if (index >= 0 && static_cast<size_t>(index) < w.combos.size()) w.combos[index].name = std::move(name);
}

void input_combo_clear(ControllerWindow& w) {
  std::lock_guard lock(w.state_mutex);
  w.combos.clear();
}
