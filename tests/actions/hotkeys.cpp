// The hotkey tracker's decisions: key codes of key messages, matching a key against the bindings and
// what it invokes, and the mouse-button poll. Spy actions stand in for the program's.
#include <gmock/gmock.h>

#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/actions/hotkey_tracker.h"
#include "frontend/actions/palettes.h"
#ifdef _WIN32
#include "frontend/views/dark_mode.h"
#endif
#include "tests/actions/registry_fixture.h"

using namespace actions_test;
namespace AM = ActionManager;
namespace HT = HotkeyTracker;

namespace {

constexpr int64_t k_extended = int64_t{1} << 24;
constexpr int64_t scan(uint32_t code) {
  return int64_t{code} << 16;
}

// A keyboard whose right Shift sends scan code 0x11: only a map that really is asked tells it.
uint32_t fake_scan_map(uint32_t code) {
  return code == 0x11 ? 0xA1 : code == 0x2A ? 0xA0 : 0;
}

TEST(KeycodeFromKeyMessage, TellsLeftFromRight) {
  const ScanCodeMap previous = set_scan_code_map(&fake_scan_map);
  struct Case {
    uint32_t vk;
    int64_t lparam;
    std::optional<uint32_t> keycode;
  };
  const Case cases[] = {
      {0x12, k_extended, 0x400000E6},           // right Alt
      {0x12, 0, 0x400000E2},                    // left Alt
      {0x11, k_extended, 0x400000E4},           // right Ctrl
      {0x11, 0, 0x400000E0},                    // left Ctrl
      {0x0D, k_extended, 0x40000058},           // keypad Enter
      {0x0D, 0, 0x0D},                          // main Enter
      {0x10, scan(0x2A), 0x400000E1},           // left Shift
      {0x10, scan(0x11), 0x400000E5},           // right Shift, by the map
      {0x10, scan(0x36), std::nullopt},         // a scan code the map does not know
      {0x41, scan(0x1E), 0x61},                 // A
      {0xA5, 0, 0x400000E6},                    // VK_RMENU straight from the table
      {0xDF, 0, std::nullopt},                  // VK_OEM_8: no key code
  };
  for (const auto& c : cases)
    EXPECT_EQ(keycode_from_key_message(c.vk, c.lparam | 1), c.keycode) << std::hex << c.vk << " " << c.lparam;
  set_scan_code_map(previous);
  // The default map knows the standard codes of both Shift keys.
  EXPECT_EQ(keycode_from_key_message(0x10, scan(0x36)), 0x400000E5u);
}

Hotkey key(uint32_t vk, bool ctrl = false, bool shift = false, bool alt = false) {
  return {*hotkey_trigger_from_vk(vk), ctrl, shift, alt};
}
Hotkey button(int32_t n, bool ctrl = false) {
  return {HotkeyTrigger::mouse_button(n), ctrl, false, false};
}

constexpr HT::Modifiers none{}, ctrl{true, false, false};

class Tracker : public Registry {
 protected:
  void SetUp() override {
    Registry::SetUp();
#ifndef _WIN32
    Palettes::record(true);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    Palettes::record(false);
#endif
    Registry::TearDown();
  }
  // A spy action bound to `hotkey`: its presses and releases go to `log` as "+path" and "-path".
  void spy(const std::string& path, const Hotkey& hotkey, bool with_release = true, bool enabled = true) {
    AM::ActionAddParams p = params_for(path);
    const std::string n = AM::normalize_path(path);
    p.on_press = [this, n](const ActionArgumentMap&) { log_.push_back("+" + n); };
    if (with_release) p.on_release = [this, n] { log_.push_back("-" + n); };
    if (!enabled) p.get_enabled = [] { return false; };
    ASSERT_TRUE(AM::add(p));
    ASSERT_TRUE(AM::associate_hotkey(path, hotkey, true));
  }
  Paths take() { return std::exchange(log_, {}); }
  Paths log_;
};

TEST_F(Tracker, ModifiersMatchExactly) {
  spy("Quillon > File > Load ROM...", key('O', true));
  spy("Quillon > Emulation > Pause", key(0x13));
  EXPECT_TRUE(HT::dispatch_key(false, 'O', ctrl));
  EXPECT_EQ(take(), Paths{"+Quillon>File>Load ROM..."});
  EXPECT_FALSE(HT::dispatch_key(false, 'O', none));
  EXPECT_FALSE(HT::dispatch_key(false, 'O', {true, true, false}));
  EXPECT_FALSE(HT::dispatch_key(false, 0x13, ctrl));  // a binding without modifiers, Ctrl held
  EXPECT_TRUE(take().empty());
  // Keys without a trigger, and the explicit empty hotkey's key code 0, never match.
  spy("Quillon > A > Cleared", {HotkeyTrigger::keycode(0)});
  EXPECT_FALSE(HT::dispatch_key(false, 0xDF, none));  // VK_OEM_8
  EXPECT_FALSE(HT::dispatch_key(false, 0, none));
  EXPECT_FALSE(HT::dispatch_key(false, 0x03, none));  // VK_CANCEL
  EXPECT_TRUE(take().empty());
}

TEST_F(Tracker, DisabledAndLockedBindingsPassTheKeyOn) {
  spy("Quillon > A > Off", key('D'), true, false);
  spy("Quillon > A > Locked", key('L'));
  AM::lock_hotkeys(true, {key('L')});
  EXPECT_FALSE(HT::dispatch_key(false, 'D', none));
  EXPECT_FALSE(HT::dispatch_key(false, 'L', none));
  AM::lock_hotkeys(false);
  EXPECT_TRUE(HT::dispatch_key(false, 'L', none));
  EXPECT_EQ(take(), Paths{"+Quillon>A>Locked"});
}

TEST_F(Tracker, OneKeyInvokesEveryBindingInPathOrder) {
  spy("Quillon > Z > Second", key('K'));
  spy("Quillon > B > First", key('K'));
  EXPECT_TRUE(HT::dispatch_key(false, 'K', none));
  EXPECT_TRUE(HT::dispatch_key(true, 'K', none));
  EXPECT_EQ(take(), (Paths{"+Quillon>B>First", "+Quillon>Z>Second", "-Quillon>B>First", "-Quillon>Z>Second"}));
}

TEST_F(Tracker, HeldKeysRepeatPressesOnlyForFastForwardAndTheGsButton) {
  // Two key-downs and a key-up each. An action with a release handler is released by a repeated press
  // (release_on_repress); Fast-Forward and the GS Button stay held.
  struct Case {
    std::string path;
    Paths expected;
  };
  const std::vector<Case> cases = {
      {"Quillon > Emulation > Fast-Forward", {"+", "+", "-"}},
      {"Quillon > Emulation > GS Button ---", {"+", "+", "-"}},
      {"Quillon > Emulation > Frame Advance", {"+", "-", "-"}},
  };
  for (const auto& c : cases) {
    spy(c.path, key(0x09));
    HT::dispatch_key(false, 0x09, none);
    HT::dispatch_key(false, 0x09, none);
    HT::dispatch_key(true, 0x09, none);
    Paths signs;
    for (const auto& e : take()) signs.push_back(e.substr(0, 1));
    EXPECT_EQ(signs, c.expected) << c.path;
    AM::remove(c.path);
  }
  EXPECT_FALSE(HT::releases_on_repress("Quillon>Emulation>Fast-Forward"));
  EXPECT_TRUE(HT::releases_on_repress("Quillon>Emulation>Pause"));
}

TEST_F(Tracker, AutorepeatPressesOnlyTheActionsMeantToRepeat) {
  // A key-down and two autorepeats each; the repeats are always taken (not passed on to the window).
  struct Case {
    std::string path;
    bool toggle;
    size_t presses;
  };
  const std::vector<Case> cases = {
      {"Quillon > Emulation > Save State > Save Current Slot", false, 1},
      {"Quillon > Emulation > Load State > Load Slot 10", false, 1},
      {"Quillon > Emulation > Undo Load State", false, 1},
      {"Quillon > Movie > Read-Only", true, 1},
      {"Quillon > File > Reset ROM", false, 1},
      {"Quillon > File > Recent ROMs --- > Load Recent Item 1", false, 1},
      {"Quillon > Emulation > Frame Advance", false, 3},
      {"Quillon > Emulation > Speed Up", false, 3},
      {"Script > Nudge", false, 3},      // a script's plain action keeps its repeats
      {"Script > Show Ghost", true, 1},  // a script's toggle does not
  };
  for (const auto& c : cases) {
    AM::ActionAddParams p = params_for(c.path);
    p.on_press = [this](const ActionArgumentMap&) { log_.push_back("+"); };
    if (c.toggle) p.get_active = [] { return false; };
    ASSERT_TRUE(AM::add(p));
    ASSERT_TRUE(AM::associate_hotkey(c.path, key('1', false, true), true));
    EXPECT_TRUE(HT::dispatch_key(false, '1', {false, true, false}));
    EXPECT_TRUE(HT::dispatch_key(false, '1', {false, true, false}, true));
    EXPECT_TRUE(HT::dispatch_key(false, '1', {false, true, false}, true));
    EXPECT_EQ(take().size(), c.presses) << c.path;
    AM::remove(c.path);
  }
}

TEST_F(Tracker, AnActionWithParametersOpensThePaletteOnPressOnly) {
#ifdef _WIN32
  WinDarkMode::init();  // the palette's window is themed
#endif
  AM::ActionAddParams p = params_for("Quillon > Emulation > # Multi-Frame Advance...");
  p.params.push_back({"count", "Count"});
  p.on_press = [this](const ActionArgumentMap&) { log_.push_back("invoked"); };
  ASSERT_TRUE(AM::add(p));
  AM::associate_hotkey(p.path, key('M'), true);
  EXPECT_TRUE(HT::dispatch_key(false, 'M', none));
  EXPECT_TRUE(HT::dispatch_key(true, 'M', none));
  EXPECT_TRUE(take().empty());
#ifdef _WIN32
  ASSERT_NE(ParameterPalette::get_hwnd(), nullptr);
  DestroyWindow(ParameterPalette::get_hwnd());
#else
  EXPECT_EQ(Palettes::calls(), Paths{"ParameterPalette::show Quillon>Emulation># Multi-Frame Advance..."});
#endif
}

TEST_F(Tracker, MouseButtonsFireOnTheirEdgesWithoutModifiers) {
  spy("Quillon > M > Side", button(4));
  spy("Quillon > M > Middle", button(2, true));  // Ctrl is not looked at
  HT::MouseButtons previous;
  EXPECT_TRUE(HT::poll_mouse_buttons(previous, {false, true, false}));
  EXPECT_FALSE(HT::poll_mouse_buttons(previous, {false, true, false}));  // still held: no edge
  EXPECT_TRUE(HT::poll_mouse_buttons(previous, {false, false, false}));
  EXPECT_EQ(take(), (Paths{"+Quillon>M>Side", "-Quillon>M>Side"}));
  EXPECT_TRUE(HT::poll_mouse_buttons(previous, {true, false, false}));
  EXPECT_EQ(take(), Paths{"+Quillon>M>Middle"});
  EXPECT_EQ(previous, (HT::MouseButtons{true, false, false}));
}

TEST_F(Tracker, LeftRightAndClearedBindingsNeverFireFromThePoll) {
  spy("Quillon > M > Left", button(1));
  spy("Quillon > M > Right", button(3));
  spy("Quillon > M > Cleared", {HotkeyTrigger::keycode(0)});
  spy("Quillon > M > Nine", button(9));
  HT::MouseButtons previous;
  EXPECT_FALSE(HT::poll_mouse_buttons(previous, {true, true, true}));
  EXPECT_FALSE(HT::poll_mouse_buttons(previous, {false, false, false}));
  EXPECT_TRUE(take().empty());
  // The poll still remembers the buttons without any binding using them.
  HT::poll_mouse_buttons(previous, {false, false, true});
  EXPECT_TRUE(previous.x2);
}

}  // namespace
