// Binding a hotkey: the capture control's key rules, the dialog's mouse buttons and the conflict check
// with each answer.
#include "frontend/actions/hotkey_binding.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "tests/actions/registry_fixture.h"

using namespace actions_test;
namespace AM = ActionManager;
namespace HB = HotkeyBinding;

namespace {

Hotkey key(uint32_t vk, bool ctrl = false, bool shift = false, bool alt = false) {
  return {*hotkey_trigger_from_vk(vk), ctrl, shift, alt};
}

TEST(HotkeyCapture, KeySequences) {
  using S = HB::CaptureStep;
  struct Case {
    std::vector<uint32_t> keys;
    std::vector<S> steps;
    Hotkey result;
  };
  const Case cases[] = {
      {{0x11}, {S::modifier}, {HotkeyTrigger::none(), true}},
      {{0x11, 0x10, 'K'}, {S::modifier, S::modifier, S::bound}, key('K', true, true)},
      // Ctrl pressed and released before K: releases are not watched, so it still counts.
      {{0x11, 'K'}, {S::modifier, S::bound}, key('K', true)},
      {{0x12, 0x12, 0x70}, {S::modifier, S::modifier, S::bound}, key(0x70, false, false, true)},
      {{0x1B}, {S::bound}, key(0x1B)},  // Escape is a key like any other
      {{0x09}, {S::bound}, key(0x09)},
      {{0xDF}, {S::ignored}, {}},  // VK_OEM_8: no key code, keeps waiting
      {{0x10, 0xDF}, {S::modifier, S::ignored}, {HotkeyTrigger::none(), false, true}},
  };
  for (const auto& c : cases) {
    Hotkey h;
    std::vector<S> steps;
    for (uint32_t vk : c.keys) steps.push_back(HB::capture_key(h, vk));
    EXPECT_EQ(steps, c.steps) << c.keys.back();
    EXPECT_EQ(h, c.result) << c.keys.back();
  }
  Hotkey shift_ctrl;
  HB::capture_key(shift_ctrl, 0x10);
  HB::capture_key(shift_ctrl, 0x11);
  EXPECT_EQ(Hotkey::to_string(shift_ctrl), "Ctrl Shift ");
}

TEST(HotkeyCapture, MouseButtonsKeepTheModifiers) {
  for (int32_t b : {2, 4, 5}) {
    Hotkey h{HotkeyTrigger::none(), true};
    EXPECT_TRUE(HB::capture_mouse_button(h, b));
    EXPECT_EQ(h, (Hotkey{HotkeyTrigger::mouse_button(b), true}));
  }
  for (int32_t b : {0, 1, 3, 6}) {
    Hotkey h;
    EXPECT_FALSE(HB::capture_mouse_button(h, b));
    EXPECT_EQ(h, Hotkey{});
  }
}

class Conflicts : public Registry {
 protected:
  const std::string load_rom = "Quillon>File>Load ROM...";
  const std::string other = "Quillon>File>Other";
  const std::string third = "Quillon>File>Third";
  void SetUp() override {
    Registry::SetUp();
    for (const auto& p : {load_rom, other, third}) ASSERT_TRUE(AM::add(params_for(p)));
    bind_initial();
  }
  void bind_initial() {
    AM::associate_hotkey(load_rom, key('O', true), true);
    AM::associate_hotkey(other, key('P'), true);
    AM::associate_hotkey(third, key('O', true), true);
    events.clear();
    asked.clear();
  }
  // The answer given to every question; the questions asked.
  HB::AskConflict answer(int64_t a) {
    return [this, a](const std::string& text) {
      asked.push_back(text);
      return a;
    };
  }
  Hotkey at(const std::string& p) { return g_config.hotkeys.at(p); }
  Paths asked;
};

TEST_F(Conflicts, EachAnswer) {
  const Hotkey co = key('O', true), empty = HB::explicit_empty();
  struct Case {
    int64_t answer;
    Hotkey load_rom, other, third;
  };
  const Case cases[] = {
      {0, empty, co, empty},        // Keep New
      {1, co, empty, co},           // Keep Old
      {2, co, co, co},              // Proceed Anyway
      {-1, co, key('P'), co},       // the question was not answered
      {7, co, key('P'), co},
  };
  for (const auto& c : cases) {
    bind_initial();
    HB::set_with_conflict_check(other, co, true, answer(c.answer));
    EXPECT_EQ(asked, Paths{"The key combination Ctrl O is already used by:\n\n- Quillon>File>Load ROM...\n"
                           "- Quillon>File>Third\n\nHow would you like to proceed?"});
    EXPECT_EQ(at(load_rom), c.load_rom) << c.answer;
    EXPECT_EQ(at(other), c.other) << c.answer;
    EXPECT_EQ(at(third), c.third) << c.answer;
  }
}

TEST_F(Conflicts, TheExplicitEmptyHotkeyAndAnUnchangedOneNeverAsk) {
  AM::associate_hotkey(third, HB::explicit_empty(), true);
  HB::set_with_conflict_check(other, HB::explicit_empty(), true, answer(1));
  EXPECT_EQ(at(other), HB::explicit_empty());
  // A mouse trigger of value 0 is cleared too, stored as the key-code form.
  HB::set_with_conflict_check(load_rom, {HotkeyTrigger::mouse_button(0)}, true, answer(1));
  EXPECT_EQ(at(load_rom), HB::explicit_empty());
  events.clear();
  HB::set_with_conflict_check(other, HB::explicit_empty(), true, answer(1));
  EXPECT_EQ(count32(), 1);  // stored again, still without a question
  events.clear();
  AM::associate_hotkey(other, key('Q', false, false, true), true);
  events.clear();
  HB::set_with_conflict_check(other, key('Q', false, false, true), true, answer(0));
  EXPECT_EQ(count32(), 0);  // unchanged: nothing stored
  EXPECT_TRUE(asked.empty());
}

TEST_F(Conflicts, StoringOutsideTheRegistryAndPathsWithoutAnEntry) {
  HB::set_with_conflict_check(other, key('Z'), false, answer(0));
  EXPECT_EQ(at(other), key('Z'));
  EXPECT_EQ(count32(), 0);  // written into the map only
  // A path the map lacks is unassigned: stored, no exception out of a window procedure.
  EXPECT_NO_THROW(HB::set_with_conflict_check("Quillon>Gone", key('Y'), false, answer(0)));
  EXPECT_EQ(at("Quillon>Gone"), key('Y'));
  EXPECT_TRUE(asked.empty());
}

}  // namespace
