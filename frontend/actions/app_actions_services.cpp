// The real services of the program's actions; the window-bound ones come from the target's file.
#include "frontend/actions/app_actions.h"
#include "frontend/actions/app_actions_internal.h"
#include "frontend/async_executor.h"
#include "frontend/dispatcher.h"
#include "frontend/main_context.h"
#include "frontend/savestate_slots.h"
#include "frontend/update_checker.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/statusbar.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_util.h"

namespace AppActions {

// Wires each callback that the action handlers use to the part of the program that carries it out.
// The shared members are set first, and the target's own fill_platform_services then completes the
// same object. The lambdas capture nothing and look up globals when called, so the set can be
// built before the objects behind them exist.
Services default_services() {
  Services s;
  s.submit = [](const std::function<void()>& job, size_t key) { AsyncExecutor::invoke_async(job, key); };
  s.post_to_gui = [](const std::function<void()>& fn) {
    // With no dispatcher the function is dropped, neither queued nor run on the calling thread.
    if (g_main_ctx.dispatcher) g_main_ctx.dispatcher->post(fn);
  };
  s.post_status = [](const std::string& text) { Statusbar::post(text, StatusbarSection::Notification); };
  s.slot_path = [](uint64_t slot) { return Main::get_st_slot_path(slot); };
  s.rebuild_rom_list = [] { RomBrowser::build(); };
  s.check_for_updates = [](bool manual) { UpdateChecker::check(manual); };
  s.save_screenshot = [](const std::filesystem::path& folder) { PluginUtil::save_screenshot(folder); };
  s.create_plugin = [](const std::filesystem::path& path, PluginType type) {
    return PluginUtil::create_plugin(path, type);
  };
  // Six members are still empty here, movie_dialog to copy_to_clipboard; calling an empty
  // std::function throws std::bad_function_call.
  detail::fill_platform_services(s);
  return s;
}

}  // namespace AppActions
