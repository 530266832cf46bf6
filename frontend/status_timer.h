#pragma once
// The live texts of the status bar, refreshed by the 16 ms multimedia timer: the input of controller 1
// and the movie's frame counter after every frame, the frame rate and VI rate once a second. The same
// tick asks the core to redraw.
//
// Threads: the tick runs on the multimedia timer's thread, alone; it reads the core's movie state,
// g_last_input and the configuration without locks. g_statusbar_dirty is set by the emulation thread
// (every frame) and by whichever thread broadcasts emu_paused_changed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "frontend/views/statusbar.h"

// A frame has ended (or the pause changed) since the texts were last refreshed.
extern std::atomic<bool> g_statusbar_dirty;

namespace Main {

// The input display of controller 1 ("(12, -40) ZA C^"), from g_last_input[0]. The text lives in a
// buffer that the next call overwrites.
const char* get_input_text();
// The movie frame counter ("120 / 500 (60 / 250) " during a playback), empty while no movie runs.
// Same buffer rule.
const char* get_movie_counter_text();

// The same texts from given values (what the two functions above format).
std::string format_input_text(uint32_t buttons);

// One tick of the timer at steady-clock time `now_ns`.
void status_timer_tick(uint64_t now_ns);
// Forgets the time of the last rate update, so that the next tick takes its time as the first.
void reset_status_timer();

// Where the status texts go: Statusbar::post unless a test replaces it (an empty function restores it).
using StatusPoster = std::function<void(const std::string&, StatusbarSection)>;
void set_status_poster(StatusPoster poster);
void post_status(const std::string& text, StatusbarSection section);

}  // namespace Main
