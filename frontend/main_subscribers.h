#pragma once
// The main window's subscribers on the message bus and its title bar: the title follows the ROM, the
// movie and the capture; the frame loses its sizing while a ROM runs and its minimise box while a
// capture records; the recent lists, status-bar notices, the theme, the lag warning and the speed
// mode follow the emulator.
//
// Threads: each handler runs on the broadcasting thread; those that touch windows hop to the GUI
// thread through the dispatcher (directly when there is none, as in tests) and wait for it. The
// remembered launch state and task are touched by their one handler each, always on the GUI thread.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/core_types.h"

struct Config;

namespace Main {

// "Quillon 1.5.0-8", then " - Starting...", " - <ROM name>", " - <movie file>", " - <capture file>"
// for each that applies.
std::string get_window_title();
void update_titlebar();

void on_emu_launched_changed(bool launched);
void on_emu_stopping();
void on_capturing_changed(bool capturing);
void on_movie_loop_changed(bool enabled);
void on_task_changed(CoreVCRTask task);
void on_script_started(const std::filesystem::path& path);
void on_speed_modifier_changed(int32_t percent);
void on_vis_since_input_poll_exceeded();
void on_config_changed();
void on_config_sanitize(Config& config);
void on_emu_starting_changed(bool starting);

// The theme given to the windows for the `theme` setting: 0 light, 1 dark, 2 the system's; always
// light under Wine, whose themed controls draw wrongly.
int32_t theme_for(int32_t configured, bool is_wine);

// Forgets the remembered launch state and task, and the lag warning (tests).
void reset_subscriber_state();

}  // namespace Main
