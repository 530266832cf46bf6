// Hotkeys: binding them to actions in the configuration's two maps, locking them, and their text.
#include "tests/actions/registry_fixture.h"

using namespace actions_test;
namespace AM = ActionManager;

namespace {

// No trigger at all, which differs from the keycode 0 below: associate_hotkey may fill this one in
// without overwrite, but not the other.
const Hotkey unassigned{};
const Hotkey nothing{HotkeyTrigger::keycode(0)};  // assigned: cleared by the user
// The flags after the trigger are Ctrl, Shift and Alt, in that order, and the ones left out are
// false.
const Hotkey ctrl_s{HotkeyTrigger::keycode('s'), true};
// SDL builds the keycode of a key without a character from its scancode with bit 30 set: F1 has
// scancode 0x3A, hence 0x4000003A.
const Hotkey f1{HotkeyTrigger::keycode(0x4000003A)};
// Differs from every other binding here, so a default that was replaced by mistake shows up in the
// comparison.
const Hotkey default_p{HotkeyTrigger::keycode('p')};

}  // namespace

// The overwrite flag decides only whether an existing binding gives way. With F1 bound, false
// leaves F1 and true gives Ctrl+S, yet the default stays P both times. An unassigned binding takes
// Ctrl+S in both maps whatever the flag says.
TEST_F(Registry, AssociateHotkeyTable) {
  struct Case {
    bool overwrite;
    Hotkey before;
    Hotkey hotkeys_after, initial_after;
  };
  // The default before is default_p throughout: only a binding that was unassigned replaces it.
  const Case cases[] = {
      {false, unassigned, ctrl_s, ctrl_s},  {false, f1, f1, default_p},
      {false, nothing, nothing, default_p},  // "(nothing)" is a binding
      {true, unassigned, ctrl_s, ctrl_s},   {true, f1, ctrl_s, default_p},
      {true, nothing, ctrl_s, default_p},
  };
  ASSERT_TRUE(AM::add(params_for("H > Act")));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "overwrite " << c.overwrite << " before " << Hotkey::to_string(c.before));
    // Both entries are written afresh because the previous case changed them while the action
    // stayed registered. The keys are the normalised path; the call below passes a spaced form
    // that has to reach the same entries.
    g_config.hotkeys["H>Act"] = c.before;
    g_config.inital_hotkeys["H>Act"] = default_p;
    events.clear();
    EXPECT_TRUE(AM::associate_hotkey(" H > Act", ctrl_s, c.overwrite));
    EXPECT_EQ(g_config.hotkeys["H>Act"], c.hotkeys_after);
    EXPECT_EQ(g_config.inital_hotkeys["H>Act"], c.initial_after);
    EXPECT_EQ(count32(), 1);  // also when nothing changed
  }
  EXPECT_TRUE(error_lines().empty());
}

TEST_F(Registry, AssociateHotkeyWithoutAnAction) {
  ASSERT_TRUE(AM::add(params_for("H > Act")));
  events.clear();
  // Copied after the add, so the entries it created for H>Act are part of what must stay
  // unchanged.
  const auto hotkeys = g_config.hotkeys;
  const auto initial = g_config.inital_hotkeys;
  EXPECT_FALSE(AM::associate_hotkey("H > Other", ctrl_s, true));
  // A single segment names no action, even though H is the group that holds one. The error quotes
  // the filter as the caller wrote it, spaces included.
  EXPECT_FALSE(AM::associate_hotkey("H", ctrl_s, true));
  EXPECT_EQ(g_config.hotkeys, hotkeys);
  EXPECT_EQ(g_config.inital_hotkeys, initial);
  EXPECT_EQ(count32(), 0);
  EXPECT_EQ(error_lines(), (Paths{"ActionManager::associate_hotkey: 'H > Other' didn't resolve to an action",
                                  "ActionManager::associate_hotkey: 'H' didn't resolve to an action"}));
}

TEST_F(Registry, AssociateHotkeyRecreatesEntriesARestoredConfigurationDropped) {
  ASSERT_TRUE(AM::add(params_for("H > A")));
  ASSERT_TRUE(AM::add(params_for("H > B")));
  // Drops the entries that the two adds created, while the actions themselves stay registered. H>A
  // is left with neither entry, and H>B gets only its binding back on the next line.
  g_config = Config();  // a snapshot restored while the actions are registered
  g_config.hotkeys["H>B"] = f1;
  // A missing entry counts as unassigned, so the hotkey is stored even without overwrite and
  // becomes the default too.
  EXPECT_TRUE(AM::associate_hotkey("H > A", ctrl_s, false));
  EXPECT_EQ(g_config.hotkeys.at("H>A"), ctrl_s);
  EXPECT_EQ(g_config.inital_hotkeys.at("H>A"), ctrl_s);
  // Only the default was lost: the binding stands and the default stays unassigned.
  EXPECT_TRUE(AM::associate_hotkey("H > B", ctrl_s, true));
  EXPECT_EQ(g_config.hotkeys.at("H>B"), ctrl_s);
  EXPECT_EQ(g_config.inital_hotkeys.at("H>B"), unassigned);
  EXPECT_TRUE(log.sink().contains(spdlog::level::warn, "Action didn't have a hotkey entry."));
}

// Binding a hotkey sends the same change message as adding or removing an action, so an open batch
// holds it back in the same way.
TEST_F(Registry, AssociateHotkeyInABatchSendsOneMessageAtTheEnd) {
  ASSERT_TRUE(AM::add(params_for("H > A")));
  ASSERT_TRUE(AM::add(params_for("H > B")));
  events.clear();
  AM::begin_batch_work();
  EXPECT_TRUE(AM::associate_hotkey("H > A", ctrl_s, true));
  EXPECT_TRUE(AM::associate_hotkey("H > B", f1, false));
  EXPECT_EQ(count32(), 0);
  AM::end_batch_work();
  EXPECT_EQ(count32(), 1);
}

TEST_F(Registry, HotkeyLocking) {
  const Hotkey s{HotkeyTrigger::keycode('s')};
  const Hotkey rmb{HotkeyTrigger::mouse_button(3)};
  // A trigger of type None with a leftover value of 7. It must still match none() with Ctrl in the
  // locked list below.
  const Hotkey none_ctrl{HotkeyTrigger{HotkeyTrigger::None, 7}, true};
  struct Case {
    bool lock;
    std::vector<Hotkey> list;
    // No value means unlocked, while an empty list means that every hotkey is locked; the two must
    // not be confused.
    std::optional<std::vector<Hotkey>> reported;
    std::vector<std::pair<Hotkey, bool>> locked;
  };
  const Case cases[] = {
      {false, {}, std::nullopt, {{s, false}, {ctrl_s, false}, {rmb, false}}},
      {true, {}, std::vector<Hotkey>{}, {{s, true}, {ctrl_s, true}, {rmb, true}, {unassigned, true}}},
      // Ctrl+S locked leaves plain S free; equality includes the modifiers and ignores the value of none.
      {true,
       {ctrl_s, rmb, none_ctrl},
       std::vector<Hotkey>{ctrl_s, rmb, none_ctrl},
       {{s, false},
        {ctrl_s, true},
        {rmb, true},
        {Hotkey{HotkeyTrigger::mouse_button(3), false, false, true}, false},
        {Hotkey{HotkeyTrigger::none(), true}, true},
        {Hotkey{HotkeyTrigger::mouse_button(0), true}, false}}},
      // Unlocking ignores the list.
      {false, {ctrl_s}, std::nullopt, {{ctrl_s, false}}},
  };
  // The cases share one lock state and their order matters: the last one unlocks while the partial
  // lock of the case before it is still in force, so Ctrl+S goes from locked to free although it
  // is in the list passed.
  for (const auto& c : cases) {
    AM::lock_hotkeys(c.lock, c.list);
    EXPECT_EQ(AM::get_locked_hotkeys(), c.reported);
    for (const auto& [hk, locked] : c.locked) {
      SCOPED_TRACE(Hotkey::to_string(hk));
      EXPECT_EQ(AM::is_hotkey_locked(hk), locked);
    }
  }
}

// Each held modifier is written with a trailing space, in the order Ctrl, Shift, Alt, and the
// trigger's name follows. "(nothing)" appears only when no modifier is held: keycode 0 alone gives
// it, but with Ctrl and Alt the text is "Ctrl Alt ", ending in a space. A trigger of type None
// gives no name of its own, and neither does a mouse button outside 0 to 5.
TEST(HotkeyText, Table) {
  struct Case {
    Hotkey hotkey;
    const char* text;
  };
  const Case cases[] = {
      {Hotkey{}, ""},
      {Hotkey{HotkeyTrigger{HotkeyTrigger::None, 5}}, ""},
      {Hotkey{HotkeyTrigger::keycode(0)}, "(nothing)"},
      {Hotkey{HotkeyTrigger::mouse_button(0)}, "(nothing)"},
      {Hotkey{HotkeyTrigger::mouse_button(1)}, "LMB"},
      {Hotkey{HotkeyTrigger::mouse_button(2)}, "MMB"},
      {Hotkey{HotkeyTrigger::mouse_button(3)}, "RMB"},
      {Hotkey{HotkeyTrigger::mouse_button(4)}, "MX1"},
      {Hotkey{HotkeyTrigger::mouse_button(5)}, "MX2"},
      {Hotkey{HotkeyTrigger::mouse_button(6)}, ""},
      {Hotkey{HotkeyTrigger::mouse_button(-1)}, ""},
      {Hotkey{HotkeyTrigger::mouse_button(0), false, true}, "Shift "},
      {Hotkey{HotkeyTrigger::keycode(0), true, false, true}, "Ctrl Alt "},
      {Hotkey{HotkeyTrigger::mouse_button(2), false, false, true}, "Alt MMB"},
      {Hotkey{HotkeyTrigger::keycode('s'), true, true}, "Ctrl Shift S"},
      {Hotkey{HotkeyTrigger::keycode('x'), true, true, true}, "Ctrl Shift Alt X"},
      // The binding dialog while only modifiers are held.
      {Hotkey{HotkeyTrigger::none(), true, true}, "Ctrl Shift "},
      {Hotkey{HotkeyTrigger::none(), false, false, true}, "Alt "},
      // SDL's own names.
      {Hotkey{HotkeyTrigger::keycode('7')}, "7"},
      {Hotkey{HotkeyTrigger::keycode(0x4000003A)}, "F1"},
      {Hotkey{HotkeyTrigger::keycode(0x40000073)}, "F24"},
      {Hotkey{HotkeyTrigger::keycode(0x0D)}, "Return"},
      {Hotkey{HotkeyTrigger::keycode(0x20)}, "Space"},
      {Hotkey{HotkeyTrigger::keycode(0x7F)}, "Delete"},
      {Hotkey{HotkeyTrigger::keycode(0x40000048)}, "Pause"},
      {Hotkey{HotkeyTrigger::keycode(0x40000059)}, "Keypad 1"},
      {Hotkey{HotkeyTrigger::keycode(0x400000E0), false, true}, "Shift Left Ctrl"},
      {Hotkey{HotkeyTrigger::keycode(0x2C)}, ","},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Hotkey::to_string(c.hotkey), c.text);
  }
}
