// The option model on hand-made items and the built-in "Theme": value texts, descriptions byte for
// byte, reset on a read-only item, a wrong alternative, and the name of a hotkey item.
#include <gtest/gtest.h>

#include <variant>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/fatal_error.h"
#include "frontend/main.h"
#include "frontend/settings/option_model.h"

namespace {

// Checks what an option item shows and stores: value texts, descriptions, resets, type errors and
// names. Tests of pure formatting use item_holding, whose getter returns a fixed value, whose
// setter discards its argument and whose default is the int 0 for any type. Tests of storing take
// real items from get_static_option_groups through builtin and then look at g_config, which those
// items write to. The fixture puts g_config and the read-only probes back, since both are global.
OptionItem item_holding(OptionType type, OptionValue value) {
  OptionItem item;
  item.type = type;
  item.name = "x";
  item.get = [value] { return value; };
  item.set = [](const OptionValue&) {};
  item.default_value = [] { return OptionValue(0); };
  return item;
}

// The reference points into groups, so the caller has to keep that vector alive while using the
// item. A name that is not found throws and so fails the test.
const OptionItem& builtin(const std::vector<OptionGroup>& groups, std::string_view name) {
  for (const auto& g : groups)
    for (const auto& item : g.items)
      if (item.name == name) return item;
  throw std::runtime_error("no item " + std::string(name));
}

class OptionModel : public ::testing::Test {
 protected:
  void SetUp() override { g_config = Config(); }
  void TearDown() override {
    // One test installs a probe that reports a running core; left in place, it would keep items
    // read-only in later tests.
    set_readonly_probes({});
    g_config = Config();
  }
};

}  // namespace

TEST_F(OptionModel, ValueNames) {
  struct Case {
    OptionType type;
    OptionValue value;
    const char* text;
  };
  // The doubles follow the rules of %.15g: 123456789012345 just fits 15 digits, while 1e15 needs
  // 16 and turns to exponent form, as does 0.00001 for being below 1e-4. The smallest int is
  // written as a subtraction because 2147483648 does not fit an int, so its negation would have
  // another type.
  const Case cases[] = {
      {OptionType::Bool, 5, "On"},
      {OptionType::Bool, -1, "On"},
      {OptionType::Bool, 0, "Off"},
      {OptionType::Number, 100, "100"},
      {OptionType::Number, 1.0, "1"},
      {OptionType::Number, 0.25, "0.25"},
      {OptionType::Number, 1e15, "1e+15"},
      {OptionType::Number, 0.00001, "1e-05"},
      {OptionType::Number, 123456789012345.0, "123456789012345"},
      {OptionType::Number, -2147483647 - 1, "-2147483648"},
      {OptionType::String, std::string("a b"), "a b"},
      {OptionType::Folder, std::string(".\\roms\\"), ".\\roms\\"},
      {OptionType::Folder, std::string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " " << c.text);
    EXPECT_EQ(item_holding(c.type, c.value).get_value_name(), c.text);
  }

  OptionItem e = item_holding(OptionType::Enum, 7);
  e.possible_values = {{"Zero", 0}, {"One", 1}};
  EXPECT_EQ(e.get_value_name(), "Unknown (7)");
  e.get = [] { return OptionValue(1); };
  EXPECT_EQ(e.get_value_name(), "One");
  e.get = [] { return OptionValue(-3); };
  EXPECT_EQ(e.get_value_name(), "Unknown (-3)");
  // Duplicate values: the first choice that matches names it.
  e.possible_values = {{"First", 1}, {"Second", 1}};
  e.get = [] { return OptionValue(1); };
  EXPECT_EQ(e.get_value_name(), "First");
}

TEST_F(OptionModel, ValueNameOfAWrongAlternativeThrows) {
  // Nothing is converted here: a Bool has to hold an int, so 1.0 throws although it is not zero.
  EXPECT_THROW(item_holding(OptionType::Bool, 1.0).get_value_name(), std::bad_variant_access);
  EXPECT_THROW(item_holding(OptionType::Enum, std::string("1")).get_value_name(), std::bad_variant_access);
  EXPECT_THROW(item_holding(OptionType::String, 1).get_value_name(), std::bad_variant_access);
  EXPECT_THROW(item_holding(OptionType::Hotkey, 1).get_value_name(), std::bad_variant_access);
}

TEST_F(OptionModel, HotkeyValueNameIsItsText) {
  const Hotkey hk{HotkeyTrigger::keycode('a'), true, false, true};
  EXPECT_EQ(item_holding(OptionType::Hotkey, hk).get_value_name(), Hotkey::to_string(hk));
  EXPECT_EQ(item_holding(OptionType::Hotkey, Hotkey{HotkeyTrigger::keycode(0)}).get_value_name(),
            "(nothing)");
}

TEST_F(OptionModel, DescriptionsByteForByte) {
  const auto groups = get_static_option_groups();
  const OptionItem& theme = builtin(groups, "Theme");
  // The choice lines end in CR LF, but the read-only prefix further down ends in two bare LFs, so
  // normalising line ends on either side would break these comparisons.
  const std::string choices = "\r\n\r\n0 - Light\r\n1 - Dark\r\n2 - System (default)\r\n";
  EXPECT_EQ(theme.get_description(), "The UI theme to use." + choices);
  // The current value does not move the mark.
  g_config.theme = 0;
  EXPECT_EQ(theme.get_description(), "The UI theme to use." + choices);

  OptionItem with_reason = theme;
  with_reason.get_readonly_reason = [] { return OptionReadonlyReason("R"); };
  EXPECT_EQ(with_reason.get_description(), "\xE2\x9A\xA0\xEF\xB8\x8F - R\n\nThe UI theme to use." + choices);

  // No choice equals the default: no line is marked.
  OptionItem unmarked = theme;
  unmarked.default_value = [] { return OptionValue(9); };
  EXPECT_EQ(unmarked.get_description(),
            "The UI theme to use.\r\n\r\n0 - Light\r\n1 - Dark\r\n2 - System\r\n");

  OptionItem bare = item_holding(OptionType::Bool, 0);
  EXPECT_EQ(bare.get_description(), "(no further information available)");
  bare.get_readonly_reason = [] { return OptionReadonlyReason("Busy"); };
  EXPECT_EQ(bare.get_description(), "\xE2\x9A\xA0\xEF\xB8\x8F - Busy\n\n(no further information available)");

  // An enum whose default is not an int32 is a broken item.
  OptionItem broken = theme;
  // 2.0 equals the choice 2 as a number but is a double, so this throws, whereas the int 9 above
  // merely left the lines unmarked.
  broken.default_value = [] { return OptionValue(2.0); };
  EXPECT_THROW(broken.get_description(), std::bad_variant_access);
}

TEST_F(OptionModel, ResetOnAReadOnlyItemStillStores) {
  set_readonly_probes({.is_core_executing = [] { return true; }});
  const auto groups = get_static_option_groups();
  const OptionItem& save_data = builtin(groups, "Save Data");
  // If the item were not read-only, the reset below would prove nothing. reset_to_default does not
  // heed the reason, so a caller that wants to respect it has to check first, as the page's menu
  // does by disabling its reset entry.
  ASSERT_TRUE(save_data.get_readonly_reason().has_value());
  g_config.saves_directory = "D:\\elsewhere\\";
  save_data.reset_to_default();
  EXPECT_EQ(g_config.saves_directory, ".\\save\\");
}

TEST_F(OptionModel, WrongAlternativeThrowsAndLeavesTheField) {
  const auto groups = get_static_option_groups();
  g_config.piano_roll_undo_stack_size = 55;
  // The setters convert in neither direction: the int option refuses 12.0 and the double option
  // refuses 1. Callers have to build the value in the option's own alternative.
  EXPECT_THROW(builtin(groups, "History size").set(OptionValue(12.0)), std::bad_variant_access);
  EXPECT_EQ(g_config.piano_roll_undo_stack_size, 55);
  g_config.core.cpu_cf = 0.5;
  EXPECT_THROW(builtin(groups, "CPU Counter Factor").set(OptionValue(1)), std::bad_variant_access);
  EXPECT_EQ(g_config.core.cpu_cf, 0.5);
  builtin(groups, "CPU Counter Factor").set(OptionValue(2.5));
  EXPECT_EQ(g_config.core.cpu_cf, 2.5);
  EXPECT_THROW(builtin(groups, "ROMs").set(OptionValue(Hotkey{})), std::bad_variant_access);
  EXPECT_EQ(g_config.rom_directory, ".\\roms\\");
}

TEST_F(OptionModel, HotkeyItemNameIsTheActionsDisplayName) {
  Main::set_gui_thread();
  ActionManager::ActionAddParams p;
  p.path = "Quillon > File > Recent ROMs --- > Load Recent Item 1";
  // This override is expected to be passed over: get_name shows the last part of the path, as
  // get_display_name does with true as its second argument.
  p.get_display_name = [] { return std::string("Overridden"); };
  ASSERT_TRUE(ActionManager::add(p));
  OptionItem item = item_holding(OptionType::Hotkey, Hotkey{});
  item.name = "Quillon>File>Recent ROMs --->Load Recent Item 1";
  EXPECT_EQ(item.get_name(), ActionManager::get_display_name(item.name, true));
  EXPECT_EQ(item.get_name(), "Load Recent Item 1");
  // Other kinds show their name as it is.
  item.type = OptionType::String;
  EXPECT_EQ(item.get_name(), item.name);
  // The fixture's TearDown does not remove actions, and a leftover would add a group to the counts
  // that OptionGroups checks.
  ActionManager::remove("*");
}

TEST_F(OptionModel, InitialValueUnsetIsFatal) {
  // A throwing message box makes the fatal path throw instead of ending the test program.
  const MessageBoxSeam previous =
      set_message_box_seam([](const char*, const char* text) { throw std::runtime_error(text); });
  // If nothing is thrown, this stays empty and the search at the end fails the test.
  std::string shown;
  try {
    OptionItem().initial_value();
  } catch (const std::runtime_error& e) {
    shown = e.what();
  }
  // The seam is global, so the previous one goes back before the result is judged; later tests
  // must not meet a throwing message box.
  set_message_box_seam(previous);
  EXPECT_NE(shown.find("Initial value not set for option"), std::string::npos) << shown;
}
