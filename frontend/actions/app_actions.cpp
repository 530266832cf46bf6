// Registration of the program's actions, the bus bridges and the shared texts; see app_actions.h.
#include "frontend/actions/app_actions.h"

#include <fmt/format.h>

#include <fmt/format.h>
#include <mutex>

#include "config/config.h"
#include "frontend/actions/action_params.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_actions_internal.h"
#include "frontend/actions/app_text.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/cli.h"
#include "frontend/core_utils.h"
#include "frontend/fatal_error.h"
#include "frontend/frontend_service.h"
#include "frontend/main_context.h"

namespace AppActions {
namespace {

// Builds the table of actions and connects it to the rest of the program. add() drops what an
// earlier run registered, then registers each command with its handler, a default hotkey and
// callbacks that tell whether it is enabled or active. init() subscribes the bridges, which turn
// bus messages into notices about the paths whose state may have changed, sent by post_notify
// through post_to_gui. Handlers reach jobs, dialogs and views through one shared Services set,
// which set_services can replace; this mutex guards access to its slot.
std::mutex g_services_mutex;
// What add registered (GUI thread): a second run of the program inside one process (tests run the
// start-up several times) replaces them instead of failing on duplicates.
std::vector<std::string> g_registered;
// The set is created on first use, so it does not depend on the order of static initialisation.
// Callers hold g_services_mutex.
Services& services_slot() {
  static Services s = default_services();
  return s;
}

// What a virtual key and modifiers become as a stored binding.
Hotkey hk(uint32_t vk, bool ctrl = false, bool shift = false, bool alt = false) {
  Hotkey h;
  // A key without a trigger of its own falls back to keycode 0, the same trigger the empty binding
  // uses.
  h.trigger = hotkey_trigger_from_vk(vk).value_or(HotkeyTrigger::keycode(0));
  h.ctrl = ctrl;
  h.shift = shift;
  h.alt = alt;
  return h;
}
// The explicit empty binding: shows "(nothing)", matches nothing, and is not overwritten by a default.
const Hotkey k_none = {HotkeyTrigger::keycode(0), false, false, false};

// Windows virtual-key codes. Letters and digits need no constant, because their codes equal the
// characters themselves, as in hk('O', true) for Ctrl+O.
constexpr uint32_t vk_tab = 0x09, vk_pause = 0x13, vk_f1 = 0x70, vk_f4 = 0x73, vk_f5 = 0x74, vk_f12 = 0x7B,
                   vk_oem_plus = 0xBB, vk_oem_minus = 0xBD, vk_oem_5 = 0xDC;

using Pred = std::function<bool()>;
using Name = std::function<std::string()>;

// Registers an action that takes arguments; the handler receives the map unchanged. It gets the
// empty binding, since a key press has no arguments to supply.
void add_action(const std::string& path, const std::function<void(const ActionArgumentMap&)>& on_press,
                const std::vector<ActionManager::ActionParam>& params, const Pred& enabled = {},
                const Pred& active = {}, const Name& display_name = {}) {
  ActionManager::ActionAddParams p;
  p.path = path;
  p.params = params;
  p.on_press = on_press;
  p.get_display_name = display_name;
  p.get_enabled = enabled;
  p.get_active = active;
  runtime_assert(ActionManager::add(p), fmt::format("Failed to add action for path '{}'.", path));
  // Recorded straight after the manager accepts the path, so that the next run of add() can remove
  // it.
  g_registered.push_back(path);
  runtime_assert(ActionManager::associate_hotkey(path, k_none, false),
                 fmt::format("Failed to associate hotkey for path '{}'.", path));
}

// Registers an action without arguments, with an optional handler for the key's release. Callbacks
// left out are passed on as empty functions.
void add_action_with_up(const std::string& path, const Hotkey& hotkey, const std::function<void()>& on_press,
                        const std::function<void()>& on_release = {}, const Pred& enabled = {},
                        const Pred& active = {}, const Name& display_name = {}) {
  ActionManager::ActionAddParams p;
  p.path = path;
  // The manager's press callback takes an argument map, so the plain handler is wrapped and the
  // map dropped.
  p.on_press = [on_press](const ActionArgumentMap&) { on_press(); };
  p.on_release = on_release;
  p.get_display_name = display_name;
  p.get_enabled = enabled;
  p.get_active = active;
  runtime_assert(ActionManager::add(p), fmt::format("Failed to add action for path '{}'.", path));
  g_registered.push_back(path);
  runtime_assert(ActionManager::associate_hotkey(path, hotkey, false),
                 fmt::format("Failed to associate hotkey for path '{}'.", path));
}

// Adds the reset, freeze and item actions below a recent-list root. The callbacks keep the raw
// pointers and read through them later, so list and frozen must outlive the registered actions;
// add() passes members of g_config.
void generate_path_recent_menu(const std::string& base, const Hotkey& first_hotkey, std::vector<std::string>* list,
                               int32_t* frozen, const std::function<void(uint64_t)>& loader) {
  const std::string reset = fmt::format("{} > Reset", base);
  const std::string freeze = fmt::format("{} > Freeze ---", base);
  add_action_with_up(reset, k_none, [base, list] {
    list->clear();
    // After clearing, the names of the whole submenu have to be read again, because the items now
    // have nothing to show.
    ActionManager::notify_display_name_changed(fmt::format("{} > *", base));
  });
  add_action_with_up(
      freeze, k_none,
      [freeze, frozen] {
        *frozen = *frozen == 0 ? 1 : 0;
        ActionManager::notify_active_changed(freeze);
      },
      {}, [] { return true; }, [frozen] { return *frozen != 0; });
  // Five items are registered whatever the list holds, so the menu need not be rebuilt when the
  // list changes. Labels count from 1 and indexes from 0: "Load Recent Item 1" loads index 0 and
  // is the one that gets the hotkey.
  for (uint64_t n = 1; n <= 5; ++n) {
    const uint64_t index = n - 1;
    add_action_with_up(
        fmt::format("{} > Load Recent Item {}", base, n), n == 1 ? first_hotkey : k_none,
        [loader, index] { loader(index); }, {}, {}, {},
        [list, index]() -> std::string {
          // Looked up when the name is requested, so it follows the current list; with two stored
          // paths, items 3 to 5 show this text.
          if (index >= list->size()) return "(nothing)";
          // Only the file name is shown, converted through a path so that characters outside ASCII
          // survive.
          return AppText::utf8_from_path(AppText::path_from_utf8((*list)[index]).filename());
        });
  }
}

// The template is known only at run time, so fmt::runtime is needed to get past the compile-time
// format check.
std::string fmt_path(const std::string& templ, uint64_t n) {
  return fmt::format(fmt::runtime(templ), n);
}

// The four plugin settings actions, in their menu's order.
const std::vector<std::pair<const std::string*, PluginType>>& plugin_settings_paths() {
  namespace P = AppActionPaths;
  // Used for registration and for the config_changed bridge, so both cover the same actions.
  static const std::vector<std::pair<const std::string*, PluginType>> list = {
      {&P::video_settings, PluginType::Video},
      {&P::audio_settings, PluginType::Audio},
      {&P::input_settings, PluginType::Input},
      {&P::rsp_settings, PluginType::Rsp}};
  return list;
}

// Sends the notifications through post_to_gui instead of calling the manager on the thread that
// broadcast the message. The filters are captured by value because the caller's strings may be
// gone when the closure runs.
void post_notify(void (*notify)(std::string_view), std::vector<std::string> filters) {
  detail::services().post_to_gui([notify, filters] {
    for (const auto& f : filters) notify(f);
  });
}

}  // namespace

namespace detail {

// Callers ask for the set each time they need it, also inside queued jobs, so a replacement takes
// effect for later calls.
const Services& services() {
  std::lock_guard lock(g_services_mutex);
  return services_slot();
}

// Requires g_main_ctx.core to be set. Code that can run earlier must test the pointer or call
// launched() first.
CoreCtx& core() {
  return *g_main_ctx.core;
}

// Tests the pointer, then whether the function is filled in, then calls it; a missing core or
// function counts as not launched.
bool launched() {
  return g_main_ctx.core && g_main_ctx.core->vr_get_launched && g_main_ctx.core->vr_get_launched();
}

// Goes through the action manager and not straight to the direct handler, so the interactive
// command runs the action registered under that path. The map must hold every key the direct
// handler reads with at().
void invoke_twin(const std::string& path, const ActionArgumentMap& args) {
  ActionManager::invoke(path, false, true, args);
}

}  // namespace detail

// Installs a new set and returns the previous one, so the caller can put it back later. Gaps are
// filled from the defaults and not from the set in force: passing only submit resets the other
// listed services to their defaults.
Services set_services(Services s) {
  const Services d = default_services();
  // Generic because the members have different function types. A member without a fill line below
  // would stay empty if the caller left it so.
  auto fill = [](auto& member, const auto& fallback) {
    if (!member) member = fallback;
  };
  fill(s.submit, d.submit);
  fill(s.post_to_gui, d.post_to_gui);
  fill(s.post_status, d.post_status);
  fill(s.slot_path, d.slot_path);
  fill(s.movie_dialog, d.movie_dialog);
  fill(s.show_view, d.show_view);
  fill(s.message_box, d.message_box);
  fill(s.open_url, d.open_url);
  fill(s.close_main_window, d.close_main_window);
  fill(s.copy_to_clipboard, d.copy_to_clipboard);
  fill(s.rebuild_rom_list, d.rebuild_rom_list);
  fill(s.check_for_updates, d.check_for_updates);
  fill(s.save_screenshot, d.save_screenshot);
  fill(s.create_plugin, d.create_plugin);
  // Taken only for the exchange, after the defaults have been built and the gaps filled.
  std::lock_guard lock(g_services_mutex);
  Services previous = services_slot();
  services_slot() = std::move(s);
  return previous;
}

// Pairs each message with a handler that picks the paths to refresh and the kind of refresh,
// enabled or active. The discarded any_cast results check the payload: a sender with another type
// causes std::bad_any_cast instead of passing unnoticed.
std::vector<Bridge> bridges() {
  using M = Messenger::Message;
  namespace P = AppActionPaths;
  const auto enabled = &ActionManager::notify_enabled_changed;
  const auto active = &ActionManager::notify_active_changed;
  // The filters are formatted when the notification is sent.
  return {
      {M::emu_launched_changed,
       [enabled](const std::any& p) {
         (void)std::any_cast<bool>(p);
         post_notify(enabled, {fmt::format("{} *", P::root)});
       }},
      {M::emu_paused_changed,
       [active](const std::any& p) {
         (void)std::any_cast<bool>(p);
         post_notify(active, {P::pause});
       }},
      {M::fast_forward_changed, [active](const std::any&) { post_notify(active, {P::fast_forward}); }},
      {M::capturing_changed,
       [enabled](const std::any& p) {
         (void)std::any_cast<bool>(p);
         post_notify(enabled, {fmt::format("{} *", P::video_capture)});
       }},
      {M::statusbar_visibility_changed,
       [active](const std::any& p) {
         (void)std::any_cast<bool>(p);
         post_notify(active, {P::statusbar});
       }},
      {M::movie_loop_changed,
       [active](const std::any& p) {
         (void)std::any_cast<bool>(p);
         post_notify(active, {P::loop_movie_playback});
       }},
      {M::readonly_changed,
       [active](const std::any& p) {
         (void)std::any_cast<bool>(p);
         post_notify(active, {P::readonly});
       }},
      {M::task_changed,
       [enabled](const std::any& p) {
         (void)std::any_cast<CoreVCRTask>(p);
         // These depend on the current movie task, so they are refreshed whenever it changes.
         post_notify(enabled, {P::stop_movie, P::continue_movie_recording, P::create_movie_backup, P::seek_direct,
                               P::seek});
       }},
      {M::slot_changed,
       [active](const std::any& p) {
         (void)std::any_cast<uint64_t>(p);
         post_notify(active, {fmt::format("{} *", P::select_slot)});
       }},
      // The settings may have chosen another plugin, with or without a configuration.
      {M::config_changed,
       [enabled](const std::any&) {
         std::vector<std::string> paths;
         // The paths are copied out of the shared table, since post_notify keeps its own strings.
         for (const auto& entry : plugin_settings_paths()) paths.push_back(*entry.first);
         post_notify(enabled, paths);
       }},
  };
}

// Unlike add(), this does not undo an earlier run: calling it again subscribes the handlers again.
void init() {
  for (auto& bridge : bridges()) {
    // Copied because the list of bridges is a temporary that ends with the loop, while the
    // subscription lives on.
    auto handler = bridge.handler;
    (void)Messenger::subscribe(bridge.message, [handler](std::any payload) { handler(payload); });
  }
}

// Registers the whole table. Names with P:: are path texts, and the same names without it are
// handlers from detail, as in the pair P::stop_movie and stop_movie. The predicates are stored and
// evaluated later, so they read the state of that moment.
void add() {
  namespace P = AppActionPaths;
  namespace A = ActionParams;
  using namespace detail;
  Config& c = g_config;
  const Pred is_launched = [] { return launched(); };
  const Pred movie = [] { return movie_active(); };

  // Removal and registration share one batch, which must be closed by end_batch_work below.
  ActionManager::begin_batch_work();
  for (const auto& path : g_registered) ActionManager::remove(path);
  g_registered.clear();

  add_action(P::load_rom_direct, load_rom_direct, A::load_rom_params());
  add_action_with_up(P::load_rom, hk('O', true), load_rom);
  add_action_with_up(P::close_rom, hk('W', true), close_rom, {}, is_launched);
  add_action_with_up(P::reset_rom, hk('R', true), reset_rom, {}, is_launched);
  add_action_with_up(P::refresh_rom_list, hk(vk_f5, true), refresh_rom_list);
  // The recent submenu keeps the addresses of these g_config members, so resetting or freezing it
  // changes the configuration directly.
  generate_path_recent_menu(P::recent_roms, hk('O', true, true), &c.recent_rom_paths, &c.is_recent_rom_paths_frozen,
                            load_recent_rom);
  add_action_with_up(P::exit, hk(vk_f4, false, false, true), exit_program);

  add_action_with_up(P::pause, hk(vk_pause), toggle_pause, {}, is_launched);
  add_action_with_up(P::speed_down, hk(vk_oem_minus), speed_down, {}, is_launched);
  add_action_with_up(P::speed_up, hk(vk_oem_plus), speed_up, {}, is_launched);
  add_action_with_up(P::reset_speed, hk(vk_oem_plus, true), reset_speed, {}, is_launched);
  // Works while the key is held: pressing turns it on and releasing turns it off, which is why it
  // has a release handler.
  add_action_with_up(P::fast_forward, hk(vk_tab), fast_forward_on, fast_forward_off, is_launched,
                     [] { return g_main_ctx.fast_forward; });
  add_action_with_up(P::gs_button, hk('G'), gs_button_down, gs_button_up, is_launched, gs_button_active);
  add_action_with_up(P::frame_advance, hk(vk_oem_5), frame_advance, {}, is_launched);
  add_action(P::multi_frame_advance_direct, multi_frame_advance_direct, A::multi_frame_advance_params(), is_launched);
  add_action_with_up(P::multi_frame_advance, hk(vk_oem_5, true), multi_frame_advance, {}, is_launched);
  add_action_with_up(P::multi_frame_advance_dec, hk('Q', true), multi_frame_advance_dec, {}, is_launched);
  add_action_with_up(P::multi_frame_advance_inc, hk('E', true), multi_frame_advance_inc, {}, is_launched);
  add_action_with_up(P::multi_frame_advance_reset, hk('E', true, true), multi_frame_advance_reset, {}, is_launched);
  add_action_with_up(P::save_current_slot, hk('I'), save_slot, {}, is_launched);
  add_action_with_up(P::save_state_as, k_none, save_state_as, {}, is_launched);
  add_action_with_up(P::load_current_slot, hk('P'), load_slot, {}, is_launched);
  add_action_with_up(P::load_state_as, k_none, load_state_as, {}, is_launched);
  // Indexes run from 0 to 9 and labels from 1 to 10. For i = 9 the paths end in "Slot 10", saving
  // is on Shift+0, loading on F10 (0x70 + 9 = 0x79), and the handlers receive 9.
  for (uint64_t i = 0; i < 10; ++i) {
    // The digit row ends in 0, so the tenth slot takes '0' where '1' + 9 would give ':'.
    const uint32_t digit = i == 9 ? '0' : static_cast<uint32_t>('1' + i);
    add_action_with_up(fmt_path(P::save_slot_x, i + 1), hk(digit, false, true), [i] { save_to_slot(i); }, {},
                       is_launched);
    add_action_with_up(fmt_path(P::load_slot_x, i + 1), hk(vk_f1 + static_cast<uint32_t>(i)),
                       [i] { load_from_slot(i); }, {}, is_launched);
  }
  for (uint64_t i = 0; i < 10; ++i) {
    const uint32_t digit = i == 9 ? '0' : static_cast<uint32_t>('1' + i);
    // The plain digit selects a slot; the active callback compares the zero-based index with the
    // configured slot, so one entry at most is marked.
    add_action_with_up(fmt_path(P::select_slot_x, i + 1), hk(digit), [i] { select_slot(i); }, {}, is_launched,
                       [i] { return static_cast<uint64_t>(g_config.st_slot) == i; });
  }
  add_action_with_up(P::undo_load_state, hk('Z', true), undo_load_state, {}, is_launched);

  // Not a structured binding: the fuzzing build's clang cannot capture one.
  for (const auto& entry : plugin_settings_paths()) {
    const PluginType type = entry.second;
    add_action_with_up(*entry.first, k_none, [type] { plugin_settings(type); }, {},
                       [type] { return plugin_settings_enabled(type); });
  }
  // Enabled only while nothing is launched, the reverse of the usual predicate here.
  add_action_with_up(P::statusbar, hk('S', false, false, true), toggle_statusbar, {}, [] { return !launched(); },
                     [] { return g_config.is_statusbar_enabled != 0; });
  add_action_with_up(P::settings, hk('S', true), show_settings);

  add_action(P::start_movie_recording_direct, start_movie_recording_direct, A::start_movie_recording_params(),
             is_launched);
  add_action_with_up(P::start_movie_recording, hk('R', true, true), start_movie_recording, {}, is_launched);
  // Has no launched condition, so playback can be requested before a ROM is running.
  add_action(P::start_movie_playback_direct, start_movie_playback_direct, A::start_movie_playback_params());
  add_action_with_up(P::start_movie_playback, hk('P', true, true), start_movie_playback);
  // launched() guards the call to core(). The task is compared as a number, so this relies on the
  // order of the enumerators: values 4, 5 and 6 enable the action, while 3 and 7 do not.
  add_action_with_up(P::continue_movie_recording, k_none, continue_movie_recording, {}, [] {
    if (!launched()) return false;
    const auto task = static_cast<int32_t>(core().vcr_get_task());
    return task >= 4 && task <= 6;
  });
  add_action_with_up(P::stop_movie, hk('C', true, true), stop_movie, {}, movie);
  add_action_with_up(P::create_movie_backup, hk('B', true, true), create_movie_backup, {}, movie);
  generate_path_recent_menu(P::recent_movies, hk('T', true, true), &c.recent_movie_paths,
                            &c.is_recent_movie_paths_frozen, load_recent_movie);
  const Pred always = [] { return true; };
  add_action_with_up(P::loop_movie_playback, hk('L', false, true), toggle_movie_loop, {}, always,
                     [] { return g_config.core.is_movie_loop_enabled != 0; });
  add_action_with_up(P::readonly, hk('R', false, true), toggle_readonly, {}, always,
                     [] { return g_config.core.vcr_readonly != 0; });
  add_action_with_up(P::wait_at_movie_end, k_none, toggle_wait_at_movie_end, {}, always,
                     [] { return g_config.core.wait_at_movie_end != 0; });

  add_action_with_up(P::command_palette, hk('P', true), show_command_palette);
  add_action_with_up(P::piano_roll, k_none, show_piano_roll, {}, is_launched);
  add_action_with_up(P::cheats, k_none, show_cheats, {}, is_launched);
  add_action(P::seek_direct, seek_direct, A::seek_params(), movie);
  add_action_with_up(P::seek, hk('G', true), show_seeker, {}, movie);
  add_action_with_up(P::usage_statistics, k_none, usage_statistics);
  add_action_with_up(P::core_information, k_none, core_information);
  // Needs both a launched core and the configured core type 2.
  add_action_with_up(P::start_trace_logger, k_none, start_trace_logger, {},
                     [] { return launched() && g_config.core.core_type == 2; });
  // Checks the core pointer but not launched(), so an active trace can be stopped whatever the
  // launch state.
  add_action_with_up(P::stop_trace_logger, k_none, stop_trace_logger, {},
                     [] { return g_main_ctx.core && core().core_tracelog_active(); });
  add_action(P::start_capture_direct, start_capture_direct, A::start_capture_params(), is_launched);
  add_action_with_up(P::start_capture, k_none, [] { start_capture(true); }, {}, is_launched);
  add_action_with_up(P::start_capture_from_preset, k_none, [] { start_capture(false); }, {}, is_launched);
  add_action_with_up(P::stop_capture, k_none, stop_capture, {},
                     [] { return launched() && CaptureManager::is_capturing(); });
  add_action_with_up(P::take_screenshot, hk(vk_f12), take_screenshot, {}, is_launched);

  add_action_with_up(P::check_for_updates, k_none, [] { check_for_updates(true); });
  add_action_with_up(P::about, k_none, about);

  add_action(P::load_script_direct, load_script_direct, A::load_script_params());
  add_action_with_up(P::show_instances, hk('N', true), show_lua_instances);
  generate_path_recent_menu(P::recent_scripts, hk('K', true, true), &c.recent_lua_script_paths,
                            &c.is_recent_scripts_frozen, load_recent_script);
  add_action_with_up(P::stop_all_scripts, k_none, stop_all_scripts);
  add_action_with_up(P::close_all_scripts, hk('W', true, true), close_all_scripts);

  ActionManager::end_batch_work();

  // The automatic check at start-up is queued rather than run here, and passes false where the
  // menu command passes true.
  services().submit([] { services().check_for_updates(false); }, 0);
}

// The job owns its copy of the path. A failed start is reported from the job, since the caller has
// returned by then.
void load_rom_from_path(const std::filesystem::path& path) {
  detail::services().submit(
      [path] {
        const CoreResult result = detail::core().vr_start_rom(path);
        CoreUtils::show_error_dialog_for_result(result);
      },
      0);
}

// Counts 30 frames to a second, so an hour is 108000 frames. For 200000 frames, hours are 1;
// 200000 / 30 is 6666 seconds, whose remainder of 3066 within the hour gives 51 minutes, and 6666
// % 60 gives 6: "01:51:06". Divisions round down, and hours may grow beyond two digits.
std::string usage_statistics_text(uint64_t frames, uint64_t rerecords) {
  const uint64_t hours = frames / 108000;
  const uint64_t minutes = (frames / 30 % 3600) / 60;
  const uint64_t seconds = frames / 30 % 60;
  return fmt::format("Total playtime: {:02}:{:02}:{:02}\r\nTotal rerecords: {}", hours, minutes, seconds, rerecords);
}

// The width of 18 includes the "0x", which leaves 16 zero-padded digits: 0x7ff612340000 becomes
// "0x00007ff612340000".
std::string format_ram_start(uintptr_t address) {
  return fmt::format("{:#018x}", static_cast<uint64_t>(address));
}

// Inserts both texts as they are, without XML escaping, so the process name must not contain
// quotes or markup characters.
std::string stroop_config_line(const std::string& process_name, const std::string& ram_start) {
  return fmt::format(R"(<Emulator name="Quillon 5.0 RR" processName="{}" ramStart="{}" endianness="little" autoDetect="true"/>)",
                     process_name, ram_start);
}

// Joins the names with commas: "Recording" and "Capture" give "Recording, Capture is running. ..."
// An empty list gives an empty text, not a sentence without a subject.
std::string close_rom_warning_text(const std::vector<std::string>& running) {
  if (running.empty()) return {};
  std::string text;
  for (size_t i = 0; i < running.size(); ++i) {
    if (i) text += ", ";
    text += running[i];
  }
  return text + " is running. Are you sure you want to close the ROM?";
}

}  // namespace AppActions

// Returns true when closing may go ahead. The user is asked only if something would be
// interrupted, and one question names all of it.
bool confirm_close_rom() {
  // Silent mode answers yes before the core is touched, so no dialog can block an unattended run.
  if (g_config.silent_mode) return true;
  CoreCtx& core = AppActions::detail::core();
  std::vector<std::string> running;
  // Read once, so both comparisons see the same task and at most one of the two names is added.
  const CoreVCRTask task = core.vcr_get_task();
  if (task == CoreVCRTask::task_recording) running.emplace_back("Recording");
  if (task == CoreVCRTask::task_playback) running.emplace_back("Playback");
  if (CaptureManager::is_capturing()) running.emplace_back("Capture");
  if (core.core_tracelog_active()) running.emplace_back("Trace logging");
  if (running.empty()) return true;
  return FrontendService::show_ask_dialog("VIEW_DLG_CLOSE_ROM_WARNING", AppActions::close_rom_warning_text(running),
                                          "Close ROM", true, nullptr);
}

// Call this after fast_forward changes, since the core learns of the flag only through the mode
// set here.
void update_core_speed_mode() {
  int32_t mode = Cli::get_batch_mode();
  // A non-zero batch mode takes priority; with 0 the fast-forward flag decides between 1 and 0.
  if (mode == 0) mode = g_main_ctx.fast_forward ? 1 : 0;
  // Without a core the mode is dropped, not stored, so it has to be applied again once a core
  // exists.
  if (g_main_ctx.core) g_main_ctx.core->vr_set_speed_mode(static_cast<CoreSpeedMode>(mode));
}
