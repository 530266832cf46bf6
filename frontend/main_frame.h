#pragma once
// The main window's frame as the subscribers change it: a thin seam over the window styles, its title
// and size. Natively there is no window and these do nothing.
//
// Threads: the GUI thread.
#include <cstdint>
#include <string>

namespace MainFrame {

void set_title(const std::string& text);
// Sizing border and maximise box off while a ROM runs.
void set_launched_style(bool launched);
// Minimise box off and layered while capturing; when capturing ends the window is raised first.
void set_capture_style(bool capturing);
// The outer size, without moving the window.
void restore_size(int32_t width, int32_t height);
void redraw();
// WinDarkMode::set_theme on Windows.
void apply_theme(int32_t theme);

}  // namespace MainFrame
