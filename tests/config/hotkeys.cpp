// Hotkeys: their JSON form, the legacy virtual-key form, the key-code table and the re-application
// to the action registry.
#include <nlohmann/json.hpp>

#include "config/config_json.h"
#include "config_test_util.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/messenger.h"

using nlohmann::json;

// The comparison is with the exact text, which works because the JSON object keeps its keys
// sorted. A trigger of type "none" has no value. Key code -1 is written as unsigned 32-bit,
// 4294967295, and must come back as -1.
TEST(ConfigHotkeys, WrittenForm) {
  HotkeyMap m{{"Quillon>A", Hotkey{}},
              {"Quillon>B", Hotkey{HotkeyTrigger::keycode(-1), true, false, true}},
              {"Quillon>C", Hotkey{HotkeyTrigger::mouse_button(4), false, true, false}}};
  json j = ConfigStore::hotkeys_to_json(m);
  EXPECT_EQ(
      j.dump(),
      R"({"Quillon>A":{"alt":false,"ctrl":false,"shift":false,"trigger":{"type":"none"}},)"
      R"("Quillon>B":{"alt":true,"ctrl":true,"shift":false,"trigger":{"type":"keycode","value":4294967295}},)"
      R"("Quillon>C":{"alt":false,"ctrl":false,"shift":true,"trigger":{"type":"mousebutton","value":4}}})");
  HotkeyMap back;
  ConfigStore::hotkeys_from_json(j, back);
  EXPECT_EQ(back, m);
  EXPECT_EQ(back["Quillon>B"].trigger.value, -1);
  EXPECT_EQ(ConfigStore::hotkeys_to_json({}).dump(), "{}");
}

// `error` is a part of the expected exception text. When it is null, the object must read as
// `expect`.
TEST(ConfigHotkeys, ReadingTable) {
  struct Case {
    const char* text;   // one hotkey object
    const char* error;  // nullptr: reads as `expect`
    Hotkey expect;
  };
  // A trigger of type "none" ignores its value, and type names are case-sensitive. In the legacy
  // form "key" holds a virtual key: 65 ('A') becomes key code 0x61 ('a'), 4 becomes mouse button 2
  // and 0 means no trigger. Virtual key 3 has no counterpart, so the "trigger" object decides:
  // with one the result is key code 7, without one the error is about the absent "trigger".
  const Case cases[] = {
      {R"({"trigger":{"type":"none","value":9},"ctrl":true,"shift":false,"alt":false})", nullptr,
       Hotkey{HotkeyTrigger::none(), true, false, false}},
      {R"({"trigger":{"type":"keycode","value":true},"ctrl":false,"shift":false,"alt":false})", nullptr,
       Hotkey{HotkeyTrigger::keycode(1)}},
      {R"({"trigger":{"type":"mousebutton","value":2.0},"ctrl":false,"shift":false,"alt":false})", nullptr,
       Hotkey{HotkeyTrigger::mouse_button(2)}},
      // Legacy virtual-key form.
      {R"({"key":0,"ctrl":false,"shift":true,"alt":false})", nullptr,
       Hotkey{HotkeyTrigger::none(), false, true}},
      {R"({"key":4,"ctrl":false,"shift":false,"alt":false})", nullptr,
       Hotkey{HotkeyTrigger::mouse_button(2)}},
      {R"({"key":65,"ctrl":true,"shift":false,"alt":false})", nullptr,
       Hotkey{HotkeyTrigger::keycode(0x61), true}},
      {R"({"key":3,"trigger":{"type":"keycode","value":7},"ctrl":false,"shift":false,"alt":false})", nullptr,
       Hotkey{HotkeyTrigger::keycode(7)}},
      {R"({"key":3,"ctrl":false,"shift":false,"alt":false})", "key 'trigger' not found", {}},
      {R"({"key":"a","ctrl":false,"shift":false,"alt":false})", "type must be number, but is string", {}},
      {R"({"trigger":{"type":"keycode"},"ctrl":false,"shift":false,"alt":false})",
       "key 'value' not found",
       {}},
      {R"({"trigger":{"type":"Keycode","value":1},"ctrl":false,"shift":false,"alt":false})",
       "Unknown Trigger type: Keycode",
       {}},
      {R"({"trigger":{"type":2},"ctrl":false,"shift":false,"alt":false})",
       "type must be string, but is number",
       {}},
      {R"({"trigger":{"type":"none"},"ctrl":1,"shift":false,"alt":false})",
       "type must be boolean, but is number",
       {}},
      {R"({"trigger":{"type":"none"},"ctrl":false,"shift":false})", "key 'alt' not found", {}},
      {R"({"trigger":"none","ctrl":false,"shift":false,"alt":false})",
       "type must be object, but is string",
       {}},
      {R"(5)", "type must be object, but is number", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    json j = {{"Quillon > Odd  >Path", json::parse(c.text)}};
    // The old entry shows what happens to the target map. A good read replaces the contents,
    // leaving one entry, and a failed read leaves the map as it was.
    HotkeyMap m{{"old", Hotkey{}}};
    if (c.error) {
      try {
        ConfigStore::hotkeys_from_json(j, m);
        // Reached only if nothing was thrown. ADD_FAILURE does not throw, so the catch below is
        // not entered by mistake.
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      EXPECT_TRUE(m.contains("old"));
    } else {
      ConfigStore::hotkeys_from_json(j, m);
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(m.begin()->first, "Quillon > Odd  >Path");  // taken exactly as written
      EXPECT_EQ(m.begin()->second, c.expect);
    }
  }
  HotkeyMap keep{{"x", Hotkey{}}};
  // A value that is not an object is skipped without an error and the map is kept, unlike a
  // malformed hotkey inside an object, which throws.
  ConfigStore::hotkeys_from_json(json::array(), keep);
  EXPECT_EQ(keep.size(), 1u);
}

// One bad hotkey makes the whole file fall back to the defaults, with the original text in the
// backup. The log carries the reader's own message, which tells the user what to correct.
TEST_F(ConfigFiles, MalformedHotkeyFailsTheLoadAndKeepsTheFile) {
  const char* text = R"({"frontend":{"hotkeys":{"Quillon>A":{"trigger":{"type":"Keycode","value":1},)"
                     R"("ctrl":false,"shift":false,"alt":false}}}})";
  write_bytes(json_path, text);
  ConfigStore::load();
  EXPECT_NE(log_text().find("Unknown Trigger type: Keycode"), std::string::npos) << log_text();
  EXPECT_EQ(read_bytes(dir / "config.json.bak"), text);
  EXPECT_TRUE(g_config.hotkeys.empty());
}

TEST(ConfigHotkeys, KeyCodeTable) {
  EXPECT_EQ(vk_to_keycode_table.size(), 129u);
  struct Case {
    std::uint32_t vk;
    std::optional<HotkeyTrigger> trigger;
  };
  // Windows numbers the right button 2 and the middle one 4, while the triggers count the middle
  // as 2 and the right as 3, so the two swap places. Letters change from upper to lower case. No
  // value means that the virtual key has no counterpart, which differs from virtual key 0, a valid
  // "no trigger".
  const Case cases[] = {
      {0, HotkeyTrigger::none()},
      {1, HotkeyTrigger::mouse_button(1)},
      {2, HotkeyTrigger::mouse_button(3)},
      {3, std::nullopt},  // VK_CANCEL
      {4, HotkeyTrigger::mouse_button(2)},
      {5, HotkeyTrigger::mouse_button(4)},
      {6, HotkeyTrigger::mouse_button(5)},
      {'A', HotkeyTrigger::keycode('a')},
      {'Z', HotkeyTrigger::keycode('z')},
      {'7', HotkeyTrigger::keycode('7')},
      {0x70, HotkeyTrigger::keycode(0x4000003A)},  // F1
      {0x87, HotkeyTrigger::keycode(0x40000073)},  // F24
      {0x60, HotkeyTrigger::keycode(0x40000062)},  // keypad 0
      {0x61, HotkeyTrigger::keycode(0x40000059)},  // keypad 1
      {0x6C, HotkeyTrigger::keycode(0x4000009F)},  // separator
      {0x2E, HotkeyTrigger::keycode(0x7F)},        // delete
      {0xC0, HotkeyTrigger::keycode(0x60)},        // grave
      {0xDE, HotkeyTrigger::keycode(0x27)},        // apostrophe
      {0x09, HotkeyTrigger::keycode(0x09)},        // tab
      {0xA5, HotkeyTrigger::keycode(0x400000E6)},  // right alt
      {0x5F, HotkeyTrigger::keycode(0x40000102)},  // sleep
      {0xE2, HotkeyTrigger::keycode(0x5C)},        // VK_OEM_102
      {0xDF, std::nullopt},                        // VK_OEM_8
      {0x1000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vk);
    auto t = hotkey_trigger_from_vk(c.vk);
    // Asserted before the values are compared, since the expected optional is dereferenced once
    // `t` has a value.
    ASSERT_EQ(t.has_value(), c.trigger.has_value());
    if (t) {
      EXPECT_EQ(*t, *c.trigger);
    }
  }
  // Back again: every table key round-trips to a virtual key with the same key code.
  for (const auto& [vk, kc] : vk_to_keycode_table) {
    // Key codes are compared, not virtual keys, so the way back may pick another virtual key as
    // long as it leads to the same key code.
    auto back = vk_from_hotkey_trigger(HotkeyTrigger::keycode(static_cast<std::int32_t>(kc)));
    ASSERT_TRUE(back);
    EXPECT_EQ(hotkey_trigger_from_vk(*back), HotkeyTrigger::keycode(static_cast<std::int32_t>(kc)));
  }
  EXPECT_EQ(vk_from_hotkey_trigger(HotkeyTrigger::keycode(0x40000046)), 0x2Cu);  // print screen
  // The two kinds of failure differ: an unknown key code gives no value, while a mouse button
  // without a virtual key gives 0, the same answer as for no trigger.
  EXPECT_EQ(vk_from_hotkey_trigger(HotkeyTrigger::keycode(0)), std::nullopt);
  EXPECT_EQ(vk_from_hotkey_trigger(HotkeyTrigger::none()), 0u);
  EXPECT_EQ(vk_from_hotkey_trigger(HotkeyTrigger::mouse_button(2)), 4u);
  EXPECT_EQ(vk_from_hotkey_trigger(HotkeyTrigger::mouse_button(3)), 2u);
  EXPECT_EQ(vk_from_hotkey_trigger(HotkeyTrigger::mouse_button(9)), 0u);
}

// Spaces and tabs are trimmed around each part of the path but kept inside it, as in "Load
// ROM...". Parts that are empty after trimming are dropped, so "a >  > b" becomes "a>b".
TEST(ConfigHotkeys, NormalizePath) {
  EXPECT_EQ(ActionManager::normalize_path("Quillon > File > Load ROM..."), "Quillon>File>Load ROM...");
  EXPECT_EQ(ActionManager::normalize_path("  Quillon>\tEmulation  >Fast-Forward "),
            "Quillon>Emulation>Fast-Forward");
  EXPECT_EQ(ActionManager::normalize_path("Quillon"), "Quillon");
  EXPECT_EQ(ActionManager::normalize_path("a >  > b"), "a>b");
  EXPECT_EQ(ActionManager::normalize_path(""), "");
}

namespace {

// Sets just the path and leaves the other parameters at their defaults.
ActionManager::ActionAddParams action(const char* path) {
  ActionManager::ActionAddParams p;
  p.path = path;
  return p;
}

}  // namespace

TEST_F(ConfigFiles, ApplyHotkeysBindsInOneBatchAndSaves) {
  int notices = 0;
  auto unsubscribe = Messenger::subscribe(Messenger::Message::action_registry_changed, [&] { ++notices; });
  ASSERT_TRUE(ActionManager::add(action("Quillon > File > Load ROM...")));
  ASSERT_TRUE(ActionManager::add(action("Quillon > Emulation > Pause")));
  // The path is the same as the first one once normalised, so the action is refused as a duplicate
  // and sends no notice: three calls, two notices.
  EXPECT_FALSE(ActionManager::add(action("Quillon>File>Load ROM...")));
  EXPECT_EQ(notices, 2);
  notices = 0;

  Hotkey ctrl_o{HotkeyTrigger::keycode('o'), true};
  Hotkey pause{HotkeyTrigger::keycode(0x40000048)};
  // This action already has an initial hotkey, and applying the hotkeys must leave it alone.
  g_config.inital_hotkeys["Quillon>Emulation>Pause"] = Hotkey{HotkeyTrigger::keycode('p')};
  g_config.hotkeys["Quillon>Emulation>Pause"] = Hotkey{HotkeyTrigger::keycode('p')};
  g_config.hotkeys["Quillon>File>Load ROM..."] = ctrl_o;
  g_config.hotkeys["Quillon>Gone"] = pause;  // no such action: logged, skipped
  ConfigStore::apply_hotkeys();

  // Three entries were processed but the registry announces one change, so listeners such as menus
  // rebuild once and not once per hotkey.
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(g_config.hotkeys["Quillon>File>Load ROM..."], ctrl_o);
  EXPECT_EQ(g_config.inital_hotkeys["Quillon>Emulation>Pause"], Hotkey{HotkeyTrigger::keycode('p')});
  EXPECT_NE(log_text().find("ActionManager::associate_hotkey: 'Quillon>Gone' didn't resolve to an action"),
            std::string::npos);
  // The test never calls save() itself, so finding the binding in the file shows that
  // apply_hotkeys() wrote it.
  auto j = json::parse(read_bytes(json_path));
  EXPECT_EQ(j["frontend"]["hotkeys"]["Quillon>File>Load ROM..."]["trigger"]["value"], 'o');

  // A binding given to an action that had none becomes its initial hotkey too; a binding kept as it
  // was still counts as a change for the menus.
  ASSERT_TRUE(ActionManager::add(action("Quillon > New")));
  EXPECT_TRUE(ActionManager::associate_hotkey("Quillon>New", pause, true));
  EXPECT_EQ(g_config.inital_hotkeys["Quillon>New"], pause);
  EXPECT_TRUE(ActionManager::associate_hotkey("Quillon>New", ctrl_o, true));
  EXPECT_EQ(g_config.inital_hotkeys["Quillon>New"], pause);
  notices = 0;
  // With false as the last argument an existing binding wins: the empty hotkey does not clear
  // ctrl_o, yet the call succeeds and sends its notice.
  EXPECT_TRUE(ActionManager::associate_hotkey("Quillon>New", Hotkey{}, false));
  EXPECT_EQ(g_config.hotkeys["Quillon>New"], ctrl_o);
  EXPECT_EQ(notices, 1);
  // The action registry outlives the test, so the actions are removed for the tests that follow.
  ActionManager::remove("*");
  // The callback holds a reference to the local `notices`, so it has to be gone before the
  // function returns.
  unsubscribe();
}
