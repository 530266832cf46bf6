// The main window's decisions that do not need a window: pausing around dialogs, menus and focus
// changes, and what a dropped file is.
#include "frontend/main_window.h"

#include <string>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/main.h"
#include "frontend/main_context.h"

namespace Main {
namespace {

// The pause state when the window last became inactive (GUI thread only).
bool g_paused_before_deactivation = false;

CoreCtx& core() {
  return *g_main_ctx.core;
}

// The pause state a menu or dialog gives back. Between runs (a movie's restart from power-on closes
// the ROM and starts it again) the ended run's flag reads paused, but the next run starts running:
// giving that flag back would pause the new run.
bool paused_now() {
  return core().vr_get_launched() && core().vr_get_paused();
}

}  // namespace

bool pause_for_dialog() {
  if (g_main_ctx.in_menu) {
    // The menu paused the emulator and its resume is still to come. The dialog takes that resume
    // over: it keeps the pause the menu made and restores what was there before the menu, whether the
    // dialog ends before the menu's timer fires (a modeless window, a dialog that fails to open) or
    // after it (a modal dialog, whose loop runs the timer).
    g_main_ctx.in_menu = false;
    return g_main_ctx.paused_before_menu;
  }
  const bool paused = paused_now();
  core().vr_pause_emu();
  return paused;
}

void resume_after_dialog(bool was_paused) {
  if (was_paused) {
    core().vr_pause_emu();
  } else {
    core().vr_resume_emu();
  }
}

void on_enter_menu_loop() {
  // A menu opened again before the last one's resume has fired finds that menu's own pause: what was
  // there before the last menu is what the resume still owes.
  if (!g_main_ctx.in_menu) g_main_ctx.paused_before_menu = paused_now();
  g_main_ctx.in_menu = true;
  core().vr_pause_emu();
}

void on_menu_resume_timer() {
  // A dialog the menu opened has taken the resume over (pause_for_dialog).
  if (!g_main_ctx.in_menu) return;
  g_main_ctx.in_menu = false;
  if (g_main_ctx.paused_before_menu) {
    core().vr_pause_emu();
  } else {
    core().vr_resume_emu();
  }
}

void on_activate(bool active) {
  if (!g_config.is_unfocused_pause_enabled) return;
  if (!active) {
    g_paused_before_deactivation = core().vr_get_paused();
    core().vr_pause_emu();
  } else if (!g_paused_before_deactivation) {
    core().vr_resume_emu();
  }
}

DroppedFile classify_dropped_file(const std::filesystem::path& path) {
  const auto u8 = path.extension().u8string();
  std::string ext(u8.begin(), u8.end());
  // Character by character: only the ASCII letters of the extensions we know matter.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == ".n64" || ext == ".z64" || ext == ".v64" || ext == ".rom") return DroppedFile::rom;
  if (ext == ".qmv") return DroppedFile::movie;
  if (ext == ".st" || ext == ".savestate") return DroppedFile::savestate;
  if (ext.size() == 4 && ext.starts_with(".st") && ext[3] >= '0' && ext[3] <= '9')
    return DroppedFile::savestate;
  if (ext == ".lua") return DroppedFile::script;
  return DroppedFile::other;
}

}  // namespace Main
