// The action module against the real registry and real realms.
#include <lua.hpp>

#include "frontend/actions/action_manager.h"
#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_desktop.h"
#include "frontend/messenger.h"
#include "tests/lua/support/fake_core.h"

namespace lua_test {
namespace {

// Scripts started with run() act on the registry through the Lua action module, and the tests then
// read, invoke or remove the same actions from C++ through ActionManager. The registry and the
// hotkey lock are shared by all realms, so both outlive a single script and have to be reset
// between tests. Where Lua callbacks are involved, the reference count of the realm's state shows
// whether the functions kept for an action were released along with it. Several tests also stop a
// realm by hand, to pin down what a stop may remove and what it must leave alone.
struct LuaAction : FakeCoreHost {
  void TearDown() override {
    FakeCoreHost::TearDown();
    // Takes out what no script's stop removes, such as the action that a test adds straight
    // through ActionManager::add.
    ActionManager::remove("*");
    ActionManager::lock_hotkeys(false);
  }
  static size_t action_count() { return ActionManager::get_actions_matching_filter("*").size(); }
};

TEST_F(LuaAction, ArgumentErrorsRaiseAndLeaveTheRegistryUnchanged) {
  // Each raises call gives the function to run, a piece of the message it must fail with, and a
  // label. In the first one the message speaks of argument 1 although the bad value is the string
  // entry inside params.
  auto s = run(R"(
    raises(function() action.add({path = 'A > B', params = {'x'}}) end, 'Expected a table at argument 1', 'str param')
    raises(function() action.add({path = 'A > B', params = 3}) end, "Expected 'params' field to be a table", 'params 3')
    raises(function() action.add({on_press = function() end}) end, "path", 'no path')
    raises(function() action.add() end, 'Expected a table at argument 1', 'no table')
    raises(function() action.invoke('A > B', false, true, {x = true}) end,
           'Action parameter table must contain string-to-string entries', 'bool arg')
    raises(function() action.invoke('A > B', false, true, 5) end, 'Expected a table at argument 4', 'arg 4')
    raises(function() action.lock_hotkeys(false, {{}}) end, "Expected exactly one of 'trigger' or deprecated 'key'", 'neither')
    raises(function() action.lock_hotkeys(false, {{key = 65, trigger = {type = 'none'}}}) end,
           "Expected exactly one of 'trigger' or deprecated 'key'", 'both')
    raises(function() action.lock_hotkeys(true, {{trigger = {type = 'Keycode', value = 1}}}) end,
           'Unknown hotkey trigger type: Keycode', 'Keycode')
    raises(function() action.lock_hotkeys(true, {{key = 7}}) end, 'Unknown Windows virtual keycode: 7', 'vk 7')
    raises(function() action.lock_hotkeys(1) end, 'Expected a boolean at argument 1', 'lock 1')
  )");
  expect_clean(s);
  // The path 'A > B' was valid in the adds with bad params, so this shows that no half-checked
  // action was registered.
  EXPECT_EQ(action_count(), 0u);
  // False here means that no lock is held: the refused lock_hotkeys(true, ...) calls left nothing
  // locked.
  EXPECT_FALSE(ActionManager::get_locked_hotkeys());
  // Every reference made for the refused adds went at once.
  EXPECT_EQ(LuaCore::function_ref_count(s.realm->state), 0u);
}

TEST_F(LuaAction, AddInvokeRemoveReleasesEveryReference) {
  // Spaces around '>' do not count, so 'A>B' is a duplicate of 'A > B', and a duplicate gives
  // false instead of raising. The validator returns 'no' for 'bad', so that invoke never reaches
  // on_press; otherwise pressed would end as 'f.qmvbad'. A string as on_press is accepted but is
  // no callback, and invoking an unknown path does nothing.
  auto s = run(R"(
    pressed = ''
    check(action.add({path = 'A > B', on_press = function(args) pressed = pressed .. (args.file or '-') end,
                      params = {{key = 'file', name = 'File', validator = function(v) if v == 'bad' then return 'no' end end}}}),
          true, 'add')
    check(action.add({path = 'A>B'}), false, 'duplicate')
    check(action.add({path = 'A > C', on_press = 'not a function'}), true, 'string on_press')
    action.invoke('A > C')
    action.invoke('A > B', false, true, {file = 'f.qmv'})
    action.invoke('A > B', false, true, {file = 'bad'})
    action.invoke('No > Such')
    local p = action.get_params('A>B')
    check(#p, 1, 'params'); check(p[1].key, 'file', 'key'); check(type(p[1].validator), 'function', 'own validator')
    check(p[1].get_hints, nil, 'no hints')
    check(#action.get_params('No > Such'), 0, 'no action')
    local removed = action.remove('A>B')
    check(#removed, 1, 'removed'); check(removed[1], 'A>B', 'removed path')
    check(pressed, 'f.qmv', 'pressed')
  )");
  expect_clean(s);
  // The remove also took A>B off the realm's own list, and the refused duplicate left no entry
  // behind.
  EXPECT_EQ(s.realm->action_paths, std::vector<std::string>{"A>C"});
  EXPECT_FALSE(s.realm->action_param_metas.contains("A>B"));
  // A>C is still registered but had only a string as on_press, so it holds no reference. The
  // on_press and validator of A>B went with its removal.
  EXPECT_EQ(LuaCore::function_ref_count(s.realm->state), 0u);
}

TEST_F(LuaAction, WrapperSemanticsThroughTheRegistry) {
  // Each action has a callback that returns an unusual value or raises. The script only registers
  // them; they run later, when C++ calls the wrappers stored in the registry.
  auto s = run(R"(
    presses = 0
    action.add({path = 'V > Nil', params = {{key = 'k', name = 'K', validator = function() return nil end}}})
    action.add({path = 'V > Empty', params = {{key = 'k', name = 'K', validator = function() return '' end}}})
    action.add({path = 'V > Err', params = {{key = 'k', name = 'K', validator = function() error('bad') end}}})
    action.add({path = 'V > Tab', params = {{key = 'k', name = 'K', validator = function() error({}) end,
                get_initial_value = function() return 12 end,
                get_hints = function(t) return setmetatable({}, {__len = function() error('len') end}) end}}})
    action.add({path = 'V > Hints', params = {{key = 'k', name = 'K', get_hints = function(t) return {t, 1, true, 'z'} end}}})
    action.add({path = 'V > One', get_enabled = function() return 1 end, on_press = function() presses = presses + 1 end})
    action.add({path = 'V > Raise', get_active = function() return true end,
                on_press = function() presses = presses + 1; error('boom') end, on_release = function() end})
    action.add({path = 'V > Stop', on_press = function() presses = presses + 1; stop() end})
  )");
  expect_clean(s);
  // Fetches the parameter anew and runs its validator on "v". No value means the input is
  // accepted, while a string is the reason for refusing it.
  auto validate = [](const char* path) { return ActionManager::get_params(path).at(0).validator("v"); };
  EXPECT_EQ(validate("V>Nil"), std::nullopt);
  // An empty string is still a refusal, so it must not be folded into the nil case above.
  EXPECT_EQ(validate("V>Empty"), std::optional<std::string>(""));
  const auto err = validate("V>Err");
  ASSERT_TRUE(err);
  // An error with a string becomes the refusal text. Lua's error puts the chunk name and line
  // before the message, so the two ends are looked for without fixing the line number.
  EXPECT_NE(err->find("script.lua:"), std::string::npos) << *err;
  EXPECT_NE(err->find(": bad"), std::string::npos) << *err;
  // The error value is a table and has no text to give, so the input counts as accepted.
  EXPECT_EQ(validate("V>Tab"), std::nullopt);
  const auto tab = ActionManager::get_params("V>Tab").at(0);
  // The callback returned the number 12, which is converted to text.
  EXPECT_EQ(tab.get_initial_value(), "12");
  // The returned table raises when its length is taken. The wrapper must catch that as well and
  // give an empty list.
  EXPECT_TRUE(tab.get_hints("x").empty());
  // From {t, 1, true, 'z'} with t = "x", the number becomes "1" and the boolean is skipped.
  EXPECT_EQ(ActionManager::get_params("V>Hints").at(0).get_hints("x"), (std::vector<std::string>{"x", "1", "z"}));

  // get_enabled returns 1, which is true in a Lua condition but is not the boolean true, so the
  // action counts as disabled and on_press does not run.
  ActionManager::invoke("V>One");
  EXPECT_EQ(global_int(s, "presses"), 0);
  EXPECT_FALSE(ActionManager::get_action_enabled("V>One"));
  ActionManager::invoke("V>Raise");
  // The error in on_press did not unregister the action, and its get_active still answers.
  EXPECT_TRUE(ActionManager::get_action_active("V>Raise"));
  ActionManager::invoke("V>Stop");
  // One press from V>Raise and one from V>Stop, both counted before the error or stop was raised;
  // V>One added none.
  EXPECT_EQ(global_int(s, "presses"), 2);
  // A stop() inside on_press ends only that callback, and the realm stays with the manager.
  EXPECT_TRUE(in_manager(s));
  EXPECT_EQ(s.rec->printed(), "");
  // Each wrapper must leave the stack as it found it, on the error paths too, or values would pile
  // up with each invoke.
  EXPECT_EQ(lua_gettop(s.realm->state), 0);

  // After the stop a kept copy answers neutrally without Lua.
  const auto kept = ActionManager::get_params("V>Empty").at(0);
  // While the realm ran, this validator gave an empty string, so getting no value below shows that
  // the Lua function was not called.
  s.realm->stop();
  EXPECT_EQ(kept.validator("v"), std::nullopt);
  EXPECT_EQ(action_count(), 0u);
}

TEST_F(LuaAction, StoppingRemovesOnlyActionsStillTheScriptsOwn) {
  // The first script owns both paths; the second then removes A>B and registers its own action
  // there. Going by path alone, the first script's stop would take the second's action too.
  auto s = run("action.add({path = 'A > B'}); action.add({path = 'A > Keep'})");
  auto t = run(R"(
    check(#action.remove('A > B'), 1, 'removed S')
    check(action.add({path = 'A > B', on_press = function() hit = true end}), true, 'added T')
  )");
  expect_clean(s);
  expect_clean(t);
  s.realm->stop();
  EXPECT_EQ(ActionManager::get_actions_matching_filter("*"), std::vector<std::string>{"A>B"});
  // The surviving entry must still lead to the second script's on_press, which sets hit in that
  // realm.
  ActionManager::invoke("A>B");
  lua_getglobal(t.realm->state, "hit");
  EXPECT_TRUE(lua_toboolean(t.realm->state, -1));
  lua_pop(t.realm->state, 1);
  t.realm->stop();
  EXPECT_EQ(action_count(), 0u);
}

// A script that stops with a batch open, having added nothing, must not hold back the registry's
// messages: the menus would never be rebuilt again.
TEST_F(LuaAction, AStopClosesTheBatchTheScriptLeftOpen) {
  int changes = 0;
  const auto unsubscribe =
      Messenger::subscribe(Messenger::Message::action_registry_changed, [&] { ++changes; });
  auto s = run("action.begin_batch_work()\n");
  expect_clean(s);
  s.realm->stop();
  ActionManager::ActionAddParams p;
  p.path = "Lua Test > After The Stop";
  p.on_press = [](const ActionArgumentMap&) {};
  ASSERT_TRUE(ActionManager::add(p));
  // Exactly one message: the batch and the stop announced nothing, and the add was announced at
  // once.
  EXPECT_EQ(changes, 1) << "the registry's change was held back";
  ActionManager::remove("Lua Test > After The Stop");
  EXPECT_EQ(changes, 2);
  // The callback holds `changes` by reference, so it has to go before TearDown works on the
  // registry again.
  unsubscribe();
}

// One script holds the registry's messages back in a batch while it replaces another script's
// action; that other script's stop, which then has nothing left to remove, must neither drop the
// change held back nor close the batch: the change is announced at the batch's end.
TEST_F(LuaAction, AStopKeepsAnotherScriptsHeldBackChange) {
  int changes = 0;
  const auto unsubscribe =
      Messenger::subscribe(Messenger::Message::action_registry_changed, [&] { ++changes; });
  auto other = run("action.add({path = 'Other > Two'})\n");
  expect_clean(other);
  auto batcher = run(
      "action.begin_batch_work()\n"
      "action.remove('Other > Two')\n"
      "action.add({path = 'Other > Two'})\n");
  expect_clean(batcher);
  // This one is the first script's add. The batcher's remove and add are still held back.
  EXPECT_EQ(changes, 1);
  other.realm->stop();
  EXPECT_EQ(changes, 1) << "the batch was closed by another script's stop";
  // The script's text has finished but its realm lives on, so the batch can be ended by running a
  // further chunk on the same state.
  ASSERT_EQ(luaL_dostring(batcher.realm->state, "action.end_batch_work()"), LUA_OK);
  EXPECT_EQ(changes, 2) << "the change held back was dropped";
  // The action left is the batcher's replacement, which the other script's stop did not touch.
  EXPECT_EQ(action_count(), 1u);
  unsubscribe();
}

TEST_F(LuaAction, CallbackThatStopsItsOwnScript) {
  // As "Stop All" does: the realm goes while its own on_press runs on its state.
  std::weak_ptr<LuaRealm> weak;
  {
    // If stop_all returns, the assignment to x still needs a live Lua state, so the realm may not
    // be destroyed before the callback has unwound.
    auto s = run("action.add({path = 'S > Stop', on_press = function() test.stop_all(); x = 1 end})");
    expect_clean(s);
    // A weak pointer, so that the test itself does not keep the realm alive once `s` leaves the
    // block.
    weak = s.realm;
  }
  ActionManager::invoke("S>Stop");
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(action_count(), 0u);
}

TEST_F(LuaAction, HotkeyLockAndQueries) {
  // With no list, lock_hotkeys(true) locks everything and the list reads back as an empty table;
  // nil means unlocked. Key 0 comes back as a trigger of type 'none' without a value, and ctrl = 1
  // reads back as true. In the invoke, the numeric key 1 passes as a string key, and leaving out
  // the declared 'path' raises nothing.
  auto s = run(R"(
    action.lock_hotkeys(true)
    check(action.get_hotkeys_locked(), true, 'locked')
    check(#action.get_locked_hotkeys(), 0, 'all')
    action.lock_hotkeys(true, {{key = 0}, {trigger = {type = 'mousebutton', value = 3}, ctrl = 1}})
    local l = action.get_locked_hotkeys()
    check(l[1].trigger.type, 'none', 'vk 0'); check(l[1].trigger.value, nil, 'no value')
    check(l[2].trigger.type, 'mousebutton', 'mb'); check(l[2].trigger.value, 3, 'mb value')
    check(l[2].ctrl, true, 'ctrl'); check(l[2].shift, false, 'shift')
    action.lock_hotkeys(false)
    check(action.get_locked_hotkeys(), nil, 'unlocked')
    check(action.add({path = 'Q > R', params = {{key = 'path', name = 'Path'}}}), true, 'add')
    action.invoke('Q > R', false, true, {[1] = 'one'})
    check(action.get_display_name('Q > R'), '> R', 'name')
    check(table.concat(action.get_actions_matching_filter('Q > *'), ','), 'Q>R', 'filter')
  )");
  expect_clean(s);
}

TEST_F(LuaAction, ProgramActionsGetKeyAndNameOnly) {
  ActionManager::ActionAddParams p;
  p.path = "Quillon > Movie > # Seek...";
  // No callbacks are set, so the script must see exactly two fields. Counting with pairs would
  // also catch a field under an unexpected name.
  p.params.push_back({.key = "frame", .name = "Frame"});
  ASSERT_TRUE(ActionManager::add(p));
  auto s = run(R"(
    local p = action.get_params('Quillon > Movie > # Seek...')
    check(#p, 1, 'count'); check(p[1].key, 'frame', 'key'); check(p[1].name, 'Frame', 'name')
    local n = 0; for _ in pairs(p[1]) do n = n + 1 end
    check(n, 2, 'fields')
  )");
  expect_clean(s);
}

#ifndef _WIN32
// Under Windows the real window's close is tested with the desktop modules.
TEST_F(LuaAction, OsExitAsksTheMainWindowToCloseAndTheScriptGoesOn) {
  // The fake's counter is not reset here, so only the difference is checked.
  const int before = LuaDesktop::fake().close_requests;
  auto s = run("os.exit(3); after = 1");
  expect_clean(s);
  EXPECT_EQ(LuaDesktop::fake().close_requests, before + 1);
  // os.exit returns to the script, so the statement after it still runs.
  EXPECT_EQ(global_int(s, "after"), 1);
}
#endif

}  // namespace
}  // namespace lua_test
