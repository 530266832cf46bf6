// The option value prompt's rules per option kind, with scripted dialogs: enum stepping, the number
// text offered and parsed, strings, hotkeys handed on unchanged when cancelled, folders.
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/actions/option_prompt.h"

namespace {

// The value behind an option under test. The item's get and set both go through it, and sets
// counts the writes, so a test can tell a write of an equal value (0.1 typed over 0.1 gives sets
// 1) from no write at all.
struct Store {
  OptionValue value;
  int sets = 0;
};

// Both lambdas hold the store by reference, so it must outlive the item. The initial value is put
// in directly rather than through set, which leaves sets at 0 for the code under test.
OptionItem item(OptionType type, OptionValue initial, Store& store) {
  store.value = std::move(initial);
  OptionItem i;
  i.type = type;
  i.name = "Opt";
  i.get = [&store] { return store.value; };
  i.set = [&store](const OptionValue& v) {
    store.value = v;
    ++store.sets;
  };
  return i;
}

// Answers for the dialogs and a record of what they were asked. An empty text_answer or
// hotkey_answer optional means cancelled. The callbacks capture this and read the answers when
// called, so the Script must outlive them and a test may change an answer between two prompts.
struct Script {
  std::optional<std::string> text_answer;
  std::string offered, caption, folder;
  std::optional<Hotkey> hotkey_answer;
  std::vector<std::pair<std::string, Hotkey>> stored;
  OptionPromptDialogs dialogs() {
    OptionPromptDialogs d;
    d.edit_text = [this](const std::string& t, const std::string& c) {
      offered = t;
      caption = c;
      return text_answer;
    };
    d.choose_hotkey = [this](const std::string& c, Hotkey& h) {
      caption = c;
      // Cancelling leaves h as the caller passed it in, which is how the hotkey test can see the
      // current hotkey handed on.
      if (!hotkey_answer) return false;
      h = *hotkey_answer;
      return true;
    };
    d.store_hotkey = [this](const std::string& p, const Hotkey& h) { stored.emplace_back(p, h); };
    // A folder has no optional around it: the empty string is the cancelled answer.
    d.choose_folder = [this](const std::string&) { return folder; };
    return d;
  }
};

TEST(OptionPrompt, EnumStepsAndWraps) {
  struct Case {
    int from, to;
  };
  // Each prompt moves one place forward in possible_values: 0 to 1, 1 to 2, and 2 wraps to 0. The
  // value 7 is not in the list and ends at 1, the same as a step from the first entry.
  for (const Case c : {Case{2, 0}, Case{1, 2}, Case{0, 1}, Case{7, 1}}) {
    Store s;
    OptionItem i = item(OptionType::Enum, std::int32_t{c.from}, s);
    i.possible_values = {{"a", 0}, {"b", 1}, {"c", 2}};
    Script script;
    EXPECT_TRUE(edit_option_value_with(i, script.dialogs()));
    EXPECT_EQ(std::get<std::int32_t>(s.value), c.to) << c.from;
  }
}

TEST(OptionPrompt, BoolToggles) {
  Store s;
  // Any nonzero value counts as on, so 5 becomes 0, and the next toggle gives 1 rather than the
  // earlier 5.
  const OptionItem i = item(OptionType::Bool, std::int32_t{5}, s);
  Script script;
  EXPECT_TRUE(edit_option_value_with(i, script.dialogs()));
  EXPECT_EQ(std::get<std::int32_t>(s.value), 0);
  EXPECT_TRUE(edit_option_value_with(i, script.dialogs()));
  EXPECT_EQ(std::get<std::int32_t>(s.value), 1);
}

TEST(OptionPrompt, NumbersOfferedAndParsed) {
  struct Case {
    OptionValue current;
    std::string offered;
    std::optional<std::string> typed;
    bool stored;
    OptionValue after;
  };
  // The type held by the current value decides how the text is read. An integer takes the leading
  // digits and stops at the first other character, so "1e3" gives 1 and "3.5" gives 3, while a
  // double reads all of "3.5". Text with no leading digits, or a number above the int32 limit of
  // 2147483647, is refused and the old value stays.
  const Case cases[] = {
      {0.1, "0.1", "0.1", true, 0.1},
      {1e20, "1e+20", "2.5", true, 2.5},
      {std::int32_t{5}, "5", "12abc", true, std::int32_t{12}},
      {std::int32_t{5}, "5", "abc", false, std::int32_t{5}},
      {std::int32_t{5}, "5", "1e3", true, std::int32_t{1}},
      {std::int32_t{5}, "5", "3.5", true, std::int32_t{3}},
      {1.0, "1", "3.5", true, 3.5},
      {std::int32_t{5}, "5", "99999999999", false, std::int32_t{5}},
      {std::int32_t{5}, "5", std::nullopt, false, std::int32_t{5}},  // cancelled
  };
  for (const auto& c : cases) {
    Store s;
    const OptionItem i = item(OptionType::Number, c.current, s);
    Script script;
    script.text_answer = c.typed;
    EXPECT_EQ(edit_option_value_with(i, script.dialogs()), c.stored) << c.offered << " " << c.typed.value_or("-");
    EXPECT_EQ(script.offered, c.offered);
    EXPECT_EQ(script.caption, "Edit value for Opt");
    // Comparing the whole variant also checks the type held: an integer option that came back as
    // the double 12.0 would not equal int32 12.
    EXPECT_EQ(s.value, c.after) << c.typed.value_or("-");
    EXPECT_EQ(s.sets, c.stored ? 1 : 0);
  }
}

TEST(OptionPrompt, StringsStoredAsTypedEmptyIncluded) {
  Store s;
  const OptionItem i = item(OptionType::String, std::string("old"), s);
  Script script;
  // An empty string is an answer and is stored; only the reset optional below counts as cancelled.
  script.text_answer = "";
  EXPECT_TRUE(edit_option_value_with(i, script.dialogs()));
  EXPECT_EQ(std::get<std::string>(s.value), "");
  script.text_answer.reset();
  EXPECT_FALSE(edit_option_value_with(i, script.dialogs()));
  EXPECT_EQ(s.sets, 1);
}

TEST(OptionPrompt, HotkeysAreHandedOnAndNotSetThroughTheItem) {
  Store s;
  const Hotkey current{HotkeyTrigger::keycode('a'), true, false, false};
  OptionItem i = item(OptionType::Hotkey, current, s);
  i.name = "Quillon>File>Exit";
  Script script;
  // The result is true even here, because the current hotkey still goes to store_hotkey.
  EXPECT_TRUE(edit_option_value_with(i, script.dialogs()));  // cancelled: the current hotkey passed on
  const Hotkey chosen{HotkeyTrigger::keycode('b'), false, true, false};
  script.hotkey_answer = chosen;
  EXPECT_TRUE(edit_option_value_with(i, script.dialogs()));
  EXPECT_EQ(script.caption, "Choose a hotkey for Quillon>File>Exit");
  // An assert rather than an expect, since the next lines index both entries.
  ASSERT_EQ(script.stored.size(), 2u);
  EXPECT_EQ(script.stored[0], std::make_pair(std::string("Quillon>File>Exit"), current));
  EXPECT_EQ(script.stored[1], std::make_pair(std::string("Quillon>File>Exit"), chosen));
  // Hotkeys leave through store_hotkey alone; a write through the item as well would show up here.
  EXPECT_EQ(s.sets, 0);
}

TEST(OptionPrompt, FolderCancelledStoresNothing) {
  Store s;
  const OptionItem i = item(OptionType::Folder, std::string("C:/old"), s);
  Script script;
  EXPECT_FALSE(edit_option_value_with(i, script.dialogs()));
  EXPECT_EQ(s.sets, 0);
  script.folder = "C:/new";
  EXPECT_TRUE(edit_option_value_with(i, script.dialogs()));
  EXPECT_EQ(std::get<std::string>(s.value), "C:/new");
}

TEST(OptionPrompt, UnknownKindStoresNothing) {
  Store s;
  const OptionItem i = item(static_cast<OptionType>(9), std::int32_t{0}, s);
  Script script;
  EXPECT_FALSE(edit_option_value_with(i, script.dialogs()));
  EXPECT_EQ(s.sets, 0);
}

}  // namespace
