// The window-bound services of the program's actions on Windows, and the clipboard text.
#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "frontend/actions/app_actions.h"
#include "frontend/actions/app_actions_internal.h"
#include "frontend/actions/palettes.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/views/cheats_dialog.h"
#include "frontend/views/piano_roll.h"
#include "frontend/views/seeker.h"

namespace AppActions::detail {

// Connects the window-bound services to the Windows dialogs, message boxes, shell and clipboard.
// The lambdas read the main window's handle from g_main_ctx at each call, so a handle set later is
// still picked up. Copying text goes through the global copy_to_clipboard below, with the main
// window as owner.
void fill_platform_services(Services& s) {
  s.movie_dialog = [](bool play) { return MovieDialog::show(play, [](const MovieDialog::Result&) { return true; }); };
  s.show_view = [](View view) {
    switch (view) {
      case View::settings: ConfigDialog::show(); break;
      case View::cheats: (void)CheatsDialog::show(); break;
      case View::seeker: Seeker::show(); break;
      case View::command_palette: CommandPalette::show(); break;
      case View::piano_roll: PianoRoll::show(); break;
    }
  };
  s.message_box = [](const std::string& text, const std::string& title, bool question) {
    const UINT type = question ? (MB_YESNO | MB_ICONQUESTION) : (MB_OK | MB_ICONINFORMATION);
    // Only a Yes answer gives true; an information box ends with IDOK and so returns false.
    return MessageBoxA(g_main_ctx.hwnd, text.c_str(), title.c_str(), type) == IDYES;
  };
  s.open_url = [](const std::string& url) {
    ShellExecuteA(nullptr, nullptr, url.c_str(), nullptr, nullptr, SW_SHOW);
  };
  // Posted, not sent, so the calling handler returns before the window processes the close.
  s.close_main_window = [] { PostMessageA(g_main_ctx.hwnd, WM_CLOSE, 0, 0); };
  s.copy_to_clipboard = [](const std::string& text) { ::copy_to_clipboard(g_main_ctx.hwnd, text); };
}

}  // namespace AppActions::detail

void copy_to_clipboard(void* owner, const std::string& text) {
  if (!OpenClipboard(static_cast<HWND>(owner))) return;
  EmptyClipboard();
  // SetClipboardData wants movable memory, and CF_TEXT ends at a null byte, hence the extra one:
  // "abc" takes 4 bytes.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!block) {
    if (Loggers::view) Loggers::view->info("Failed to copy");
    CloseClipboard();
    return;
  }
  if (void* dest = GlobalLock(block)) {
    std::memcpy(dest, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
  }
  // On success the system owns the block and it must not be freed here; only a refused block is
  // still ours.
  if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  CloseClipboard();
}
