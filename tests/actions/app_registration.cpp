// The program's actions as registered: the table of 110 actions, their default hotkeys, predicates
// while no ROM runs, the recent-item menus, the path constants and the bus bridges.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <fstream>
#include <functional>
#include <set>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/actions/hotkey_tracker.h"
#include "frontend/messenger.h"
#include "tests/support/app_action_doubles.h"
#include "tests/support/test_paths.h"

namespace {

namespace P = AppActionPaths;
using action_doubles::Harness;

// Dereferences the optional that `hotkey_trigger_from_vk` returns, so `vk` must be a key that has
// a trigger; an empty optional here would be undefined behaviour. The flags come in the order
// Ctrl, Shift, Alt: `hk('O', true, true)` is Ctrl+Shift+O, and `hk(0x73, false, false, true)` is
// Alt+F4.
Hotkey hk(uint32_t vk, bool ctrl = false, bool shift = false, bool alt = false) {
  return {*hotkey_trigger_from_vk(vk), ctrl, shift, alt};
}
// The explicit empty binding: its trigger is of the key code kind with code 0, so it is a stored
// value in its own right and differs from a trigger of kind `None`.
const Hotkey k_nothing = {HotkeyTrigger::keycode(0), false, false, false};

// The registry lists its actions, and the hotkey maps are keyed, by the normalised path, in which
// "Quillon > File > Load ROM..." reads "Quillon>File>Load ROM...". A constant has to pass through
// here before it is compared with a listed path or used as a key.
std::string norm(const std::string& path) {
  return ActionManager::normalize_path(path);
}

TEST(AppActionPaths, TheSeventyFiveTextsInOrder) {
  // Spelled out as literals instead of built from the constants, so that a change to a constant
  // shows up as a difference. The order is that of `P::all()`, not of registration: here "+1"
  // stands before "-1", while the menu has them the other way round. Three entries are bare
  // prefixes ending in "> ", and "{}" stands for a slot number.
  const std::vector<std::string> golden = {
    "Quillon > File > # Load ROM...",
    "Quillon > File > Load ROM...",
    "Quillon > File > Close ROM",
    "Quillon > File > Reset ROM",
    "Quillon > File > Refresh ROM List ---",
    "Quillon > File > Recent ROMs ---",
    "Quillon > File > Exit",
    "Quillon > Emulation > Pause",
    "Quillon > Emulation > Speed Down",
    "Quillon > Emulation > Speed Up",
    "Quillon > Emulation > Reset Speed",
    "Quillon > Emulation > Fast-Forward",
    "Quillon > Emulation > GS Button ---",
    "Quillon > Emulation > Frame Advance",
    "Quillon > Emulation > # Multi-Frame Advance...",
    "Quillon > Emulation > Multi-Frame Advance",
    "Quillon > Emulation > Multi-Frame Advance +1",
    "Quillon > Emulation > Multi-Frame Advance -1",
    "Quillon > Emulation > Multi-Frame Advance Reset ---",
    "Quillon > Emulation > Save State > Save Current Slot",
    "Quillon > Emulation > Save State > Save as File... ---",
    "Quillon > Emulation > Load State > Load Current Slot",
    "Quillon > Emulation > Load State > Load from File... ---",
    "Quillon > Emulation > Save State > Save Slot {}",
    "Quillon > Emulation > Load State > Load Slot {}",
    "Quillon > Emulation > Current State Slot > ",
    "Quillon > Emulation > Current State Slot > Slot {}",
    "Quillon > Emulation > Undo Load State",
    "Quillon > Options > Plugin Settings --- > Video Settings",
    "Quillon > Options > Plugin Settings --- > Audio Settings",
    "Quillon > Options > Plugin Settings --- > Input Settings",
    "Quillon > Options > Plugin Settings --- > RSP Settings",
    "Quillon > Options > Statusbar ---",
    "Quillon > Options > Settings",
    "Quillon > Movie > # Start Movie Recording...",
    "Quillon > Movie > Start Movie Recording",
    "Quillon > Movie > # Start Movie Playback...",
    "Quillon > Movie > Start Movie Playback",
    "Quillon > Movie > Continue Movie Recording ---",
    "Quillon > Movie > Stop Movie",
    "Quillon > Movie > Create Movie Backup ---",
    "Quillon > Movie > Recent Movies ---",
    "Quillon > Movie > Loop Movie Playback",
    "Quillon > Movie > Read-Only",
    "Quillon > Movie > Wait at Movie End",
    "Quillon > Utilities > Command Palette ---",
    "Quillon > Utilities > Piano Roll",
    "Quillon > Utilities > Cheats",
    "Quillon > Utilities > # Seek...",
    "Quillon > Utilities > Seek...",
    "Quillon > Utilities > Usage Statistics ---",
    "Quillon > Utilities > Core Information",
    "Quillon > Utilities > Start Trace Logger...",
    "Quillon > Utilities > Stop Trace Logger ---",
    "Quillon > Utilities > Video Capture > ",
    "Quillon > Utilities > Video Capture > # Start Capture...",
    "Quillon > Utilities > Video Capture > Start Capture...",
    "Quillon > Utilities > Video Capture > Start Capture from Preset... ---",
    "Quillon > Utilities > Video Capture > Stop Capture ---",
    "Quillon > Utilities > Video Capture > Take Screenshot",
    "Quillon > Help > Check for Updates",
    "Quillon > Help > About",
    "Quillon > Lua Script > # Load Script...",
    "Quillon > Lua Script > Show Instances ---",
    "Quillon > Lua Script > Recent Scripts ---",
    "Quillon > Lua Script > Stop All",
    "Quillon > Lua Script > Close All",
    "Quillon > Piano Roll > ",
    "Quillon > Piano Roll > Edit > Copy",
    "Quillon > Piano Roll > Edit > Paste ---",
    "Quillon > Piano Roll > Edit > Undo",
    "Quillon > Piano Roll > Edit > Redo ---",
    "Quillon > Piano Roll > Edit > Insert Frame",
    "Quillon > Piano Roll > Edit > Clear",
    "Quillon > Piano Roll > Edit > Delete",
  };
  std::vector<std::string> texts;
  // `all()` yields pointers; the strings are copied out so that the comparison is by text and not
  // by address.
  for (const auto* t : P::all()) texts.push_back(*t);
  EXPECT_EQ(texts, golden);
  // Prefixes end with one blank; normalising leaves no blank around '>'.
  EXPECT_EQ(P::select_slot_x, "Quillon > Emulation > Current State Slot > Slot {}");
  // The prefixes are the telling case: "Quillon > Piano Roll > " ends in a blank with nothing
  // after it, and that blank has to go as well, or the search for "> " finds it.
  for (const auto& t : texts) {
    const std::string n = norm(t);
    EXPECT_EQ(n.find(" >"), std::string::npos) << t;
    EXPECT_EQ(n.find("> "), std::string::npos) << t;
  }
}

// GoogleTest builds a new fixture, and so a new `Harness`, for each test. Registration is left to
// an explicit `add()` because several tests must first put bindings, recent paths or the core's
// state in place, and registering in the constructor would come too early for them.
class AppRegistration : public ::testing::Test {
 protected:
  Harness h;
  void add() { AppActions::add(); }
  // `at()` makes a path without an entry fail the test, where `operator[]` would quietly insert a
  // default binding and compare that.
  Hotkey bound(const std::string& path) { return g_config.hotkeys.at(norm(path)); }
};

TEST_F(AppRegistration, OneHundredTenActionsInMenuOrderAndTheUpdateCheck) {
  add();
  const auto all = ActionManager::get_actions_matching_filter("*");
  // An assertion that stops the test, since `front()` and `back()` below need a list that is not
  // empty.
  ASSERT_EQ(all.size(), 110u);
  EXPECT_EQ(all.front(), norm(P::load_rom_direct));
  EXPECT_EQ(all.back(), norm(P::close_all_scripts));
  // Gives an action's index in registration order. A path that is not registered yields
  // `all.size()`, one past the last valid index.
  const auto pos = [&](const std::string& p) { return std::find(all.begin(), all.end(), norm(p)) - all.begin(); };
  // -1 before +1; the slot families alternate Save/Load, then the ten selections follow.
  EXPECT_LT(pos(P::multi_frame_advance_dec), pos(P::multi_frame_advance_inc));
  // With Save Slot 1 at index k, Load Slot 1 is at k+1 and Save Slot 2 at k+2, which puts Load
  // Slot 10 at k+19 and the first selection at k+20. The three checks pin the joints of that run
  // of thirty.
  EXPECT_EQ(pos("Quillon > Emulation > Load State > Load Slot 1"), pos("Quillon > Emulation > Save State > Save Slot 1") + 1);
  EXPECT_EQ(pos("Quillon > Emulation > Save State > Save Slot 2"), pos("Quillon > Emulation > Load State > Load Slot 1") + 1);
  EXPECT_EQ(pos("Quillon > Emulation > Current State Slot > Slot 1"), pos("Quillon > Emulation > Load State > Load Slot 10") + 1);
  EXPECT_EQ(pos(P::recent_roms + " > Reset") + 1, pos(P::recent_roms + " > Freeze ---"));
  // The Piano Roll constants exist in the path table, but `add()` registers no action for them.
  EXPECT_EQ(ActionManager::get_actions_matching_filter("Quillon > Piano Roll > *").size(), 0u);
  // The automatic update check is queued once, after the batch.
  EXPECT_TRUE(h.update_checks.empty());
  h.executor.run_all();
  // The braces make a list of one element, so this checks two things at once: the check ran
  // exactly once, and it was passed `false`.
  EXPECT_EQ(h.update_checks, std::vector<bool>{false});
  // A second start-up in the same process (the shell's tests) registers them afresh.
  add();
  // Equal lists mean that the second registration neither duplicates an action nor changes the
  // order.
  EXPECT_EQ(ActionManager::get_actions_matching_filter("*"), all);
}

TEST_F(AppRegistration, DefaultHotkeysOnAFreshConfiguration) {
  add();
  // The whole action table, one row per line. A path with "{}" is a family of ten (N = 1 to 10, the
  // key given for N); a recent-item menu's key is its first item's, the other items and its Reset and
  // Freeze are unbound.
  enum Kind { single, family, recent };
  // `key` receives the slot number for a family. For the other two kinds it is called with 0, and
  // their functions ignore the argument.
  struct Row {
    Kind kind;
    std::string path;
    std::function<Hotkey(int)> key;
  };
  // Captures the hotkey by value, because the returned function is called long after the parameter
  // `k` has gone.
  const auto is = [](Hotkey k) { return [k](int) { return k; }; };
  const auto none = is(k_nothing);
  // The tenth slot sits on the 0 key, to the right of 9: n = 3 gives '3' and n = 10 gives '0'.
  // Plain `'0' + n` would give ':' for 10, which is not a digit key.
  const auto digit = [](int n) -> uint32_t { return n == 10 ? '0' : '0' + n; };
  // The slot families share their keys by modifier: a digit alone selects a slot and Shift with
  // the digit saves to it. Loading uses the function keys, 0x70 + n - 1, so slot 1 is 0x70 (F1)
  // and slot 10 is 0x79 (F10). The `[&]` lambdas refer to the local `digit`, so `rows` must not
  // outlive this scope.
  const std::vector<Row> rows = {
      {single, "Quillon > File > # Load ROM...", none},
      {single, "Quillon > File > Load ROM...", is(hk('O', true))},
      {single, "Quillon > File > Close ROM", is(hk('W', true))},
      {single, "Quillon > File > Reset ROM", is(hk('R', true))},
      {single, "Quillon > File > Refresh ROM List ---", is(hk(0x74, true))},
      {recent, "Quillon > File > Recent ROMs ---", is(hk('O', true, true))},
      {single, "Quillon > File > Exit", is(hk(0x73, false, false, true))},
      {single, "Quillon > Emulation > Pause", is(hk(0x13))},
      {single, "Quillon > Emulation > Speed Down", is(hk(0xBD))},
      {single, "Quillon > Emulation > Speed Up", is(hk(0xBB))},
      {single, "Quillon > Emulation > Reset Speed", is(hk(0xBB, true))},
      {single, "Quillon > Emulation > Fast-Forward", is(hk(0x09))},
      {single, "Quillon > Emulation > GS Button ---", is(hk('G'))},
      {single, "Quillon > Emulation > Frame Advance", is(hk(0xDC))},
      {single, "Quillon > Emulation > # Multi-Frame Advance...", none},
      {single, "Quillon > Emulation > Multi-Frame Advance", is(hk(0xDC, true))},
      {single, "Quillon > Emulation > Multi-Frame Advance -1", is(hk('Q', true))},
      {single, "Quillon > Emulation > Multi-Frame Advance +1", is(hk('E', true))},
      {single, "Quillon > Emulation > Multi-Frame Advance Reset ---", is(hk('E', true, true))},
      {single, "Quillon > Emulation > Save State > Save Current Slot", is(hk('I'))},
      {single, "Quillon > Emulation > Save State > Save as File... ---", none},
      {single, "Quillon > Emulation > Load State > Load Current Slot", is(hk('P'))},
      {single, "Quillon > Emulation > Load State > Load from File... ---", none},
      {family, "Quillon > Emulation > Save State > Save Slot {}",
       [&](int n) { return hk(digit(n), false, true); }},
      {family, "Quillon > Emulation > Load State > Load Slot {}", [](int n) { return hk(0x70 + n - 1); }},
      {family, "Quillon > Emulation > Current State Slot > Slot {}", [&](int n) { return hk(digit(n)); }},
      {single, "Quillon > Emulation > Undo Load State", is(hk('Z', true))},
      {single, "Quillon > Options > Plugin Settings --- > Video Settings", none},
      {single, "Quillon > Options > Plugin Settings --- > Audio Settings", none},
      {single, "Quillon > Options > Plugin Settings --- > Input Settings", none},
      {single, "Quillon > Options > Plugin Settings --- > RSP Settings", none},
      {single, "Quillon > Options > Statusbar ---", is(hk('S', false, false, true))},
      {single, "Quillon > Options > Settings", is(hk('S', true))},
      {single, "Quillon > Movie > # Start Movie Recording...", none},
      {single, "Quillon > Movie > Start Movie Recording", is(hk('R', true, true))},
      {single, "Quillon > Movie > # Start Movie Playback...", none},
      {single, "Quillon > Movie > Start Movie Playback", is(hk('P', true, true))},
      {single, "Quillon > Movie > Continue Movie Recording ---", none},
      {single, "Quillon > Movie > Stop Movie", is(hk('C', true, true))},
      {single, "Quillon > Movie > Create Movie Backup ---", is(hk('B', true, true))},
      {recent, "Quillon > Movie > Recent Movies ---", is(hk('T', true, true))},
      {single, "Quillon > Movie > Loop Movie Playback", is(hk('L', false, true))},
      {single, "Quillon > Movie > Read-Only", is(hk('R', false, true))},
      {single, "Quillon > Movie > Wait at Movie End", none},
      {single, "Quillon > Utilities > Command Palette ---", is(hk('P', true))},
      {single, "Quillon > Utilities > Piano Roll", none},
      {single, "Quillon > Utilities > Cheats", none},
      {single, "Quillon > Utilities > # Seek...", none},
      {single, "Quillon > Utilities > Seek...", is(hk('G', true))},
      {single, "Quillon > Utilities > Usage Statistics ---", none},
      {single, "Quillon > Utilities > Core Information", none},
      {single, "Quillon > Utilities > Start Trace Logger...", none},
      {single, "Quillon > Utilities > Stop Trace Logger ---", none},
      {single, "Quillon > Utilities > Video Capture > # Start Capture...", none},
      {single, "Quillon > Utilities > Video Capture > Start Capture...", none},
      {single, "Quillon > Utilities > Video Capture > Start Capture from Preset... ---", none},
      {single, "Quillon > Utilities > Video Capture > Stop Capture ---", none},
      {single, "Quillon > Utilities > Video Capture > Take Screenshot", is(hk(0x7B))},
      {single, "Quillon > Help > Check for Updates", none},
      {single, "Quillon > Help > About", none},
      {single, "Quillon > Lua Script > # Load Script...", none},
      {single, "Quillon > Lua Script > Show Instances ---", is(hk('N', true))},
      {recent, "Quillon > Lua Script > Recent Scripts ---", is(hk('K', true, true))},
      {single, "Quillon > Lua Script > Stop All", none},
      {single, "Quillon > Lua Script > Close All", is(hk('W', true, true))},
  };
  // 59 single rows, 3 families of ten and 3 recent menus of seven (five items, Reset, Freeze)
  // expand to 59 + 30 + 21 = 110 expected bindings. An action added to the program needs a row
  // here and a new count.
  ASSERT_EQ(rows.size(), 65u);
  std::vector<std::pair<std::string, Hotkey>> expected;
  for (const Row& r : rows) {
    switch (r.kind) {
      case single:
        expected.emplace_back(r.path, r.key(0));
        break;
      case family:
        // The pattern is known at run time only, so `fmt::runtime` is needed to get past the
        // compile-time check of format strings. The same n fills the "{}" and picks the key, which
        // keeps path and hotkey in step.
        for (int n = 1; n <= 10; ++n) expected.emplace_back(fmt::format(fmt::runtime(r.path), n), r.key(n));
        break;
      case recent:
        // For Recent ROMs this gives Ctrl+Shift+O to "Load Recent Item 1" and the empty binding to
        // items 2 to 5.
        for (int n = 1; n <= 5; ++n)
          expected.emplace_back(r.path + " > Load Recent Item " + std::to_string(n),
                                n == 1 ? r.key(0) : k_nothing);
        expected.emplace_back(r.path + " > Reset", k_nothing);
        expected.emplace_back(r.path + " > Freeze ---", k_nothing);
        break;
    }
  }
  // The table covers every registered action, and each has its default in both maps.
  ASSERT_EQ(expected.size(), ActionManager::get_actions_matching_filter("*").size());
  // `hotkeys` holds the bindings in force and `inital_hotkeys` the defaults. They agree here
  // because nothing was stored before registration; `StoredBindingsSurviveRegistration` covers the
  // case where a stored binding wins.
  for (const auto& [path, hotkey] : expected) {
    EXPECT_EQ(bound(path), hotkey) << path;
    EXPECT_EQ(g_config.inital_hotkeys.at(norm(path)), hotkey) << path;
  }
  // Every '#' action carries the explicit empty binding, and every action some binding.
  int hashes = 0;
  for (const auto& path : ActionManager::get_actions_matching_filter("*")) {
    // An action without a default must still end up with `k_nothing`, whose trigger is a key code
    // of 0 and therefore passes this check.
    EXPECT_NE(g_config.hotkeys.at(path).trigger.kind, HotkeyTrigger::None) << path;
    // The listed paths are normalised, so the mark follows the separator directly, as in
    // "Quillon>File># Load ROM...". Searching for "> #" would find nothing.
    if (path.find(">#") != std::string::npos) {
      ++hashes;
      EXPECT_EQ(g_config.hotkeys.at(path), k_nothing) << path;
    }
  }
  // Load ROM, Multi-Frame Advance, Start Movie Recording, Start Movie Playback, Seek, Start
  // Capture and Load Script. The count also proves that the branch above was taken at all.
  EXPECT_EQ(hashes, 7);
  EXPECT_EQ(Hotkey::to_string(bound(P::save_state_as)), "(nothing)");
}

TEST_F(AppRegistration, AHeldKeyRepeatsOnlyTheStepAndHoldActions) {
  add();
  // Of the 110 actions only these take autorepeated key-downs; every toggle, every savestate, ROM,
  // movie and dialog action runs once per key press.
  const std::set<std::string> repeating = {norm(P::speed_down),
                                           norm(P::speed_up),
                                           norm(P::fast_forward),
                                           norm(P::gs_button),
                                           norm(P::frame_advance),
                                           norm(P::multi_frame_advance),
                                           norm(P::multi_frame_advance_dec),
                                           norm(P::multi_frame_advance_inc)};
  // Comparing with `contains` tests both directions: the eight in the set must accept repeats and
  // the other 102 must refuse them, so a newly registered action counts as non-repeating until it
  // is added to the set.
  for (const auto& path : ActionManager::get_actions_matching_filter("*"))
    EXPECT_EQ(HotkeyTracker::takes_key_repeats(path), repeating.contains(path)) << path;
  // The piano roll's edits, registered while its window is open, repeat as in an editor; Copy does not.
  EXPECT_TRUE(HotkeyTracker::takes_key_repeats(norm(P::piano_roll_undo)));
  // Neither Piano Roll path is registered at this point, so the tracker has to give both answers
  // without a registered action to look at.
  EXPECT_FALSE(HotkeyTracker::takes_key_repeats(norm(P::piano_roll_copy)));
}

TEST_F(AppRegistration, StoredBindingsSurviveRegistration) {
  // Stored under the normalised path and before `add()`, as a loaded configuration would be. Under
  // the path as written, registration would find no entry for the action and apply its default.
  g_config.hotkeys[norm(P::close_rom)] = hk('K', true);
  g_config.hotkeys[norm(P::pause)] = k_nothing;
  add();
  EXPECT_EQ(bound(P::close_rom), hk('K', true));
  // A binding the user has cleared is a stored choice too. Were `k_nothing` taken for a missing
  // entry, Pause would get its default key back at each start.
  EXPECT_EQ(bound(P::pause), k_nothing);
  // No entry was stored for this action, so it still receives its default beside the two that were
  // kept.
  EXPECT_EQ(bound(P::load_rom), hk('O', true));
}

TEST_F(AppRegistration, PredicatesWhileNotLaunched) {
  h.core.launched = false;
  add();
  // Pointers to the constants avoid copying the strings. The paths are passed as written, while
  // the loop below passes normalised ones; `get_action_enabled` has to accept both forms.
  for (const auto* path : {&P::close_rom, &P::reset_rom, &P::pause, &P::fast_forward, &P::frame_advance,
                           &P::multi_frame_advance_direct, &P::save_current_slot, &P::load_state_as,
                           &P::undo_load_state, &P::start_movie_recording, &P::stop_movie, &P::seek,
                           &P::piano_roll, &P::cheats, &P::start_trace_logger, &P::start_capture, &P::stop_capture,
                           &P::take_screenshot})
    EXPECT_FALSE(ActionManager::get_action_enabled(*path)) << *path;
  // The filter picks up twelve actions: the current slot, save as file and the ten numbered slots.
  for (const auto& p : ActionManager::get_actions_matching_filter("Quillon > Emulation > Save State > *"))
    EXPECT_FALSE(ActionManager::get_action_enabled(p)) << p;
  // These do not depend on a running ROM: they are how one gets started, or they change settings
  // that apply without one.
  for (const auto* path : {&P::statusbar, &P::start_movie_playback, &P::load_rom, &P::settings, &P::readonly,
                           &P::loop_movie_playback, &P::about, &P::load_script_direct})
    EXPECT_TRUE(ActionManager::get_action_enabled(*path)) << *path;
  EXPECT_TRUE(ActionManager::get_action_active(P::statusbar));
  // The slot selections act as a radio group: the chosen slot is the active one and its neighbour
  // is not.
  EXPECT_TRUE(ActionManager::get_action_active("Quillon > Emulation > Current State Slot > Slot 1"));
  EXPECT_FALSE(ActionManager::get_action_active("Quillon > Emulation > Current State Slot > Slot 2"));
  EXPECT_FALSE(ActionManager::get_action_activatability(P::pause));
}

TEST_F(AppRegistration, EnabledStatesFollowTheMovieTask) {
  add();
  // `stop` is also the expectation for Seek, which is available under the same tasks as Stop
  // Movie. `resume` is for Continue Movie Recording.
  struct Case {
    CoreVCRTask task;
    bool stop, resume;
  };
  // Recording can be stopped but not continued, as it is already under way. Playback that starts
  // from a snapshot counts as playback from the start, before the task reaches `task_playback`.
  for (const auto& c : {Case{CoreVCRTask::task_idle, false, false}, Case{CoreVCRTask::task_recording, true, false},
                        Case{CoreVCRTask::task_start_playback_from_snapshot, true, true},
                        Case{CoreVCRTask::task_playback, true, true}}) {
    h.core.task = c.task;
    // The task changes after registration, so the change is announced and the enabled states are
    // notified before they are queried.
    Messenger::broadcast(Messenger::Message::task_changed, c.task);
    ActionManager::notify_enabled_changed("*");
    EXPECT_EQ(ActionManager::get_action_enabled(P::stop_movie), c.stop) << int(c.task);
    EXPECT_EQ(ActionManager::get_action_enabled(P::seek_direct), c.stop) << int(c.task);
    EXPECT_EQ(ActionManager::get_action_enabled(P::continue_movie_recording), c.resume) << int(c.task);
  }
}

TEST_F(AppRegistration, RecentListsShowNamesResetAndFreeze) {
  // Two paths for a menu of five items: the first two show a bare file name without its directory,
  // and the remaining three show the placeholder.
  g_config.recent_rom_paths = {"/games/dir/first.z64", "/other/second.n64"};
  add();
  const std::string item = P::recent_roms + " > Load Recent Item ";
  EXPECT_EQ(ActionManager::get_display_name(item + "1"), "first.z64");
  EXPECT_EQ(ActionManager::get_display_name(item + "2"), "second.n64");
  for (int n = 3; n <= 5; ++n) EXPECT_EQ(ActionManager::get_display_name(item + std::to_string(n)), "(nothing)");
  // Item 4 has no path behind it, so invoking it must queue no work.
  ActionManager::invoke(item + "4");
  EXPECT_EQ(h.executor.held(), 1u);  // only the update check

  // Freeze twice returns the flag to 0; Reset empties even a frozen list.
  ActionManager::invoke(P::recent_roms + " > Freeze ---");
  EXPECT_EQ(g_config.is_recent_rom_paths_frozen, 1);
  EXPECT_TRUE(ActionManager::get_action_active(P::recent_roms + " > Freeze ---"));
  ActionManager::invoke(P::recent_roms + " > Freeze ---");
  EXPECT_EQ(g_config.is_recent_rom_paths_frozen, 0);
  // Frozen again on purpose, so that Reset meets a frozen list. It has to empty the list and leave
  // the flag at 1.
  ActionManager::invoke(P::recent_roms + " > Freeze ---");
  ActionManager::invoke(P::recent_roms + " > Reset");
  EXPECT_TRUE(g_config.recent_rom_paths.empty());
  EXPECT_EQ(g_config.is_recent_rom_paths_frozen, 1);
  // The name is read from the list as it is now: after Reset the item shows the placeholder
  // without a new registration.
  EXPECT_EQ(ActionManager::get_display_name(item + "1"), "(nothing)");
}

TEST_F(AppRegistration, RecentItemsInvokeTheirTwins) {
  const auto dir = test_paths::scratch_dir("actions-app-recent");
  const std::string movie = (dir / "a.qmv").string();
  // A real file stands behind the movie path, whereas the script path below leads nowhere on
  // purpose.
  std::ofstream(dir / "a.qmv") << "m";
  g_config.recent_movie_paths = {movie};
  g_config.recent_lua_script_paths = {"/nonexistent/s.lua"};
  add();
  // Runs the queued update check and then forgets the recorded core calls. Without both steps the
  // exact comparison of `calls()` and the final check for an empty executor could pick up
  // leftovers from registration.
  h.executor.run_all();
  h.core.clear();
  std::vector<bool> readonly_seen;
  auto unsub = Messenger::subscribe(Messenger::Message::readonly_changed, [&](bool v) { readonly_seen.push_back(v); });
  ActionManager::invoke(P::recent_movies + " > Load Recent Item 1");
  // The handler refers to the local `readonly_seen`, so the subscription has to end before that
  // vector goes out of scope.
  unsub();
  // Read-only goes on before the playback; empty author and description leave the file's fields.
  EXPECT_EQ(g_config.core.vcr_readonly, 1);
  EXPECT_EQ(readonly_seen, std::vector<bool>{true});
  // Only the author info has been touched so far. The playback itself waits in the executor and
  // shows up after `run_all()`.
  EXPECT_EQ(h.core.calls(), std::vector<std::string>{"vcr_replace_author_info " + movie + " - -"});
  h.executor.run_all();
  EXPECT_EQ(h.core.calls_of("vcr_start_playback"), std::vector<std::string>{"vcr_start_playback " + movie});
  // A missing script is refused by the path validator.
  ActionManager::invoke(P::recent_scripts + " > Load Recent Item 1");
  // Just one movie was stored, so item 2 is empty. Together with the refused script it must leave
  // the executor with nothing to run.
  ActionManager::invoke(P::recent_movies + " > Load Recent Item 2");
  EXPECT_EQ(h.executor.held(), 0u);
}

// --- Bridges ---

struct Spy {
  // Each event pairs a message number with the paths it carried: 34 for `action_enabled_changed`,
  // 35 for `action_active_changed`. They are kept in order of arrival.
  std::vector<std::pair<int, std::vector<std::string>>> events;
  std::vector<std::function<void()>> unsubs;
  // Both handlers capture `this`, so a `Spy` has to stay where it was built; copying or moving it
  // would leave the handlers pointing at the old object.
  Spy() {
    using M = Messenger::Message;
    unsubs.push_back(Messenger::subscribe(M::action_enabled_changed, [this](const std::vector<std::string>& p) {
      events.push_back({34, p});
    }));
    unsubs.push_back(Messenger::subscribe(M::action_active_changed, [this](const std::vector<std::string>& p) {
      events.push_back({35, p});
    }));
  }
  // Unsubscribing here keeps the bus from calling into a destroyed object, and lets each loop pass
  // below see its own events only.
  ~Spy() {
    for (auto& u : unsubs) u();
  }
};

TEST_F(AppRegistration, BridgesPostTheirNotificationsToTheGuiThread) {
  add();
  using M = Messenger::Message;
  // `bridges`, `payloads` and `expected` are read by the same index, so a bridge that is added or
  // moved needs the same change in all three. The order check comes first because the later
  // indices 0, 2 and 8 rely on it.
  const auto bridges = AppActions::bridges();
  std::vector<M> order;
  for (const auto& b : bridges) order.push_back(b.message);
  EXPECT_EQ(order, (std::vector<M>{M::emu_launched_changed, M::emu_paused_changed, M::fast_forward_changed,
                                   M::capturing_changed, M::statusbar_visibility_changed, M::movie_loop_changed,
                                   M::readonly_changed, M::task_changed, M::slot_changed, M::config_changed}));
  // `std::any_cast` needs the exact type and converts nothing: a plain `3` would be an `int` and
  // make the slot bridge throw, hence `uint64_t{3}`. The two empty values go to the bridges that
  // do not look at their payload.
  const std::vector<std::any> payloads = {true, false, std::any{}, true, true, false, true,
                                          CoreVCRTask::task_playback, uint64_t{3}, std::any{}};
  struct Expect {
    int message;
    std::vector<std::string> first;  // the first path of each notification
    size_t notifications;
  };
  // Only the first path of each notification is compared. The first bridge, for instance, reports
  // a list that begins with the first registered action; its full length is checked further down.
  const std::vector<Expect> expected = {
      {34, {norm(P::load_rom_direct)}, 1},
      {35, {norm(P::pause)}, 1},
      {35, {norm(P::fast_forward)}, 1},
      {34, {norm(P::start_capture_direct)}, 1},
      {35, {norm(P::statusbar)}, 1},
      {35, {norm(P::loop_movie_playback)}, 1},
      {35, {norm(P::readonly)}, 1},
      {34,
       {norm(P::stop_movie), norm(P::continue_movie_recording), norm(P::create_movie_backup), norm(P::seek_direct),
        norm(P::seek)},
       5},
      {35, {norm("Quillon > Emulation > Current State Slot > Slot 1")}, 1},
      // Another plugin may have been chosen: the four plugin settings.
      {34, {norm(P::video_settings), norm(P::audio_settings), norm(P::input_settings), norm(P::rsp_settings)}, 4},
  };
  for (size_t i = 0; i < bridges.size(); ++i) {
    Spy spy;
    bridges[i].handler(payloads[i]);
    EXPECT_TRUE(spy.events.empty()) << i;  // nothing before the GUI thread runs it
    // One queue entry per broadcast, even where it later yields several notifications: the task
    // bridge posts once and produces five.
    ASSERT_EQ(h.gui_queue.size(), 1u) << i;
    h.drain_gui();
    // Has to stop the test on a mismatch, since the loop below uses the same count to index
    // `expected[i].first`.
    ASSERT_EQ(spy.events.size(), expected[i].notifications) << i;
    for (size_t n = 0; n < spy.events.size(); ++n) {
      EXPECT_EQ(spy.events[n].first, expected[i].message) << i;
      ASSERT_FALSE(spy.events[n].second.empty()) << i;
      EXPECT_EQ(spy.events[n].second.front(), expected[i].first[n]) << i;
    }
  }
  // Message 1 refreshes every action; message 23 the ten selections.
  {
    Spy spy;
    bridges[0].handler(true);
    // Both handlers run before the queue is drained once, so the event order also shows that the
    // GUI queue keeps the order of posting.
    bridges[8].handler(uint64_t{0});
    h.drain_gui();
    EXPECT_EQ(spy.events[0].second.size(), 110u);
    EXPECT_EQ(spy.events[1].second.size(), 10u);
  }
  // A payload of the wrong type throws on the broadcasting thread and posts nothing (31 and 20 take any).
  for (size_t i = 0; i < bridges.size(); ++i) {
    // These two bridges ignore their payload, so a string is no error for them.
    if (bridges[i].message == M::fast_forward_changed || bridges[i].message == M::config_changed) continue;
    EXPECT_THROW(bridges[i].handler(std::string("wrong")), std::bad_any_cast) << i;
  }
  bridges[2].handler(std::string("anything"));
  // The queue was empty before the throwing calls, so a single entry proves both that they posted
  // nothing and that the fast-forward bridge accepted a string.
  EXPECT_EQ(h.gui_queue.size(), 1u);
}

TEST_F(AppRegistration, InitSubscribesTheBridgesToTheBus) {
  add();
  AppActions::init();
  Messenger::broadcast(Messenger::Message::emu_paused_changed, true);
  // A wrong payload sent over the bus must not let the exception out of `broadcast`, or the test
  // would end here. The one entry in the queue comes from the valid message before it.
  Messenger::broadcast(Messenger::Message::emu_paused_changed, std::string("wrong"));
  EXPECT_EQ(h.gui_queue.size(), 1u);
}

}  // namespace
