// Natively the program's windows do not exist: the window-bound services do nothing, except the
// stand-ins of views that are portable.
#include "frontend/actions/app_actions.h"
#include "frontend/actions/app_actions_internal.h"
#include "frontend/actions/palettes.h"
#include "frontend/views/piano_roll.h"

namespace AppActions::detail {

void fill_platform_services(Services& s) {
  s.movie_dialog = [](bool) { return MovieDialog::Result{}; };
  s.show_view = [](View view) {
    if (view == View::command_palette) CommandPalette::show();
    if (view == View::piano_roll) PianoRoll::show();
  };
  s.message_box = [](const std::string&, const std::string&, bool) { return false; };
  s.open_url = [](const std::string&) {};
  s.close_main_window = [] {};
  s.copy_to_clipboard = [](const std::string&) {};
}

}  // namespace AppActions::detail

void copy_to_clipboard(void*, const std::string&) {}
