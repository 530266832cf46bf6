// The option pages' rules without windows: a row's image, the commit of the number editor's text, the
// context menu per item type, the folder "Show in Explorer" may open; and the plugins page's status
// line and picture pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "frontend/actions/option_prompt.h"
#include "frontend/settings/option_page.h"
#include "frontend/settings/plugin_picture.h"
#include "frontend/settings/plugins_page.h"
#include "tests/support/test_paths.h"

namespace {

// An item over a value of its own, with the initial value it had when "the sheet opened".
struct Held {
  std::shared_ptr<OptionValue> value;
  OptionItem item;
};
Held held(OptionType type, OptionValue initial) {
  Held h{std::make_shared<OptionValue>(initial), {}};
  h.item.type = type;
  h.item.name = "x";
  h.item.get = [v = h.value] { return *v; };
  h.item.set = [v = h.value](const OptionValue& x) {
    // Like the built-in setters: only the item's own alternative is taken.
    if (x.index() != v->index()) throw std::bad_variant_access();
    *v = x;
  };
  h.item.initial_value = [initial] { return initial; };
  h.item.default_value = [initial] { return initial; };
  return h;
}

TEST(OptionPage, RowImageMarksReadOnlyThenChangedElseNone) {
  Held h = held(OptionType::Enum, OptionValue(2));
  EXPECT_EQ(OptionPage::row_image(h.item), OptionPage::image_none);
  h.item.set(OptionValue(0));
  EXPECT_EQ(OptionPage::row_image(h.item), OptionPage::image_changed);
  h.item.set(OptionValue(2));  // changed back
  EXPECT_EQ(OptionPage::row_image(h.item), OptionPage::image_none);
  h.item.set(OptionValue(1));
  h.item.get_readonly_reason = [] { return OptionReadonlyReason("busy"); };
  EXPECT_EQ(OptionPage::row_image(h.item), OptionPage::image_readonly);  // read-only wins over changed

  // Hotkeys compare by trigger and modifiers: a "none" trigger ignores its value.
  Held k = held(OptionType::Hotkey, OptionValue(Hotkey{HotkeyTrigger{HotkeyTrigger::None, 5}, false, false, false}));
  k.item.set(OptionValue(Hotkey{HotkeyTrigger{HotkeyTrigger::None, 9}, false, false, false}));
  EXPECT_EQ(OptionPage::row_image(k.item), OptionPage::image_none);
  k.item.set(OptionValue(Hotkey{HotkeyTrigger::keycode(0), false, false, false}));
  EXPECT_EQ(OptionPage::row_image(k.item), OptionPage::image_changed);
}

TEST(OptionPage, CommitParsesInTheItemsOwnAlternative) {
  struct Case {
    OptionValue current;
    const char* text;
    bool stored;
    OptionValue after;
  };
  const Case cases[] = {
      {OptionValue(5), "12abc", true, OptionValue(12)},
      {OptionValue(5), "1.5", true, OptionValue(1)},
      {OptionValue(5), "  -7", true, OptionValue(-7)},
      {OptionValue(5), "1e3", true, OptionValue(1)},
      {OptionValue(5), "abc", false, OptionValue(5)},
      {OptionValue(5), "", false, OptionValue(5)},
      {OptionValue(5), "99999999999", false, OptionValue(5)},
      {OptionValue(0.5), "1e3", true, OptionValue(1000.0)},
      {OptionValue(0.5), "0.25x", true, OptionValue(0.25)},
      {OptionValue(0.5), "1e999", false, OptionValue(0.5)},
      {OptionValue(0.5), "x1", false, OptionValue(0.5)},
  };
  for (const Case& c : cases) {
    Held h = held(OptionType::Number, c.current);
    EXPECT_EQ(OptionPage::commit_text(h.item, c.text), c.stored) << c.text;
    EXPECT_EQ(*h.value, c.after) << c.text;
  }
  // Any other kind takes the text as it is; a setter that refuses stores nothing and reports false.
  Held s = held(OptionType::String, OptionValue(std::string("old")));
  EXPECT_TRUE(OptionPage::commit_text(s.item, "12abc"));
  EXPECT_EQ(*s.value, OptionValue(std::string("12abc")));
  Held b = held(OptionType::Bool, OptionValue(1));
  EXPECT_FALSE(OptionPage::commit_text(b.item, "0"));
  EXPECT_EQ(*b.value, OptionValue(1));
}

TEST(OptionPage, ParseReportsWhatTheStandardConversionsReport) {
  EXPECT_THROW(parse_number_option_value("abc", OptionValue(1)), std::invalid_argument);
  EXPECT_THROW(parse_number_option_value("1e999", OptionValue(1.0)), std::out_of_range);
  EXPECT_EQ(parse_number_option_value("3.5", OptionValue(1)), OptionValue(3));
  EXPECT_EQ(parse_number_option_value("3.5", OptionValue(1.0)), OptionValue(3.5));
}

std::string menu_text(OptionType type, bool readonly) {
  std::string out;
  for (const OptionPage::MenuEntry& e : OptionPage::menu_entries(type, readonly)) {
    out += e.id == OptionPage::menu_separator ? "-" : std::to_string(e.id) + (e.disabled ? "!" : "") + e.text;
    out += "|";
  }
  return out;
}

TEST(OptionPage, MenuPerType) {
  EXPECT_EQ(menu_text(OptionType::Bool, false), "1Reset to default|2More info...|-|3Reset all to default|");
  EXPECT_EQ(menu_text(OptionType::Number, true), "1!Reset to default|2More info...|-|3Reset all to default|");
  EXPECT_EQ(menu_text(OptionType::Folder, false),
            "1Reset to default|2More info...|-|5Show in Explorer|-|3Reset all to default|");
  EXPECT_EQ(menu_text(OptionType::Hotkey, true),
            "1!Reset to default|2More info...|-|4Clear|-|3Reset all to default|");
  EXPECT_EQ(menu_text(OptionType::String, false), menu_text(OptionType::Enum, false));
}

TEST(OptionPage, ExplorerOpensOnlyAnExistingFolder) {
  namespace fs = std::filesystem;
  const fs::path base = test_paths::scratch_dir("option-page-explorer");
  fs::create_directories(base / "save");
  std::ofstream(base / "run.bat") << "echo\n";
  const auto sub = OptionPage::explorer_folder("save", base);
  ASSERT_TRUE(sub.has_value());
  EXPECT_TRUE(fs::equivalent(*sub, base / "save"));
  EXPECT_TRUE(OptionPage::explorer_folder((base / "save").string(), fs::path("/nowhere")).has_value());
  EXPECT_FALSE(OptionPage::explorer_folder("run.bat", base).has_value());  // a file is never opened
  EXPECT_FALSE(OptionPage::explorer_folder("missing", base).has_value());
  EXPECT_TRUE(OptionPage::explorer_folder("", base).has_value());  // the executable's own folder
  fs::remove_all(base);
}

TEST(PluginsPage, StatusCountsOnlyFailures) {
  using R = std::vector<std::pair<std::filesystem::path, std::string>>;
  EXPECT_EQ(ConfigDialog::discovery_status_text(R{}), "");
  EXPECT_EQ(ConfigDialog::discovery_status_text(R{{"a.dll", ""}}), "");
  EXPECT_EQ(ConfigDialog::discovery_status_text(R{{"a.dll", "bad"}, {"b.dll", ""}, {"c.dll", "worse"}}),
            "Not all discovered plugins shown. 2 plugin(s) failed to load.");
}

TEST(PluginsPage, PicturePixelsLoseTheirWhite) {
  struct Case {
    uint8_t r, g, b;
    bool invert;
    uint32_t argb;
  };
  const Case cases[] = {
      {0, 0, 0, false, 0xFF000000},       {0, 0, 0, true, 0xFFFFFFFF},
      {255, 0, 0, false, 0xFFFF0000},     {255, 0, 0, true, 0xFF00FFFF},
      {128, 128, 128, false, 0x7F000000}, {128, 128, 128, true, 0x7F7F7F7F},
      {255, 255, 255, false, 0},          {255, 255, 255, true, 0},
      // A light pink is red blended with white: the red comes back, under its alpha.
      {255, 128, 128, false, 0x7F7F0000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PluginPicture::convert_pixel(c.r, c.g, c.b, c.invert), c.argb)
        << int(c.r) << "," << int(c.g) << "," << int(c.b) << " " << c.invert;
  const uint8_t bgrx[] = {0, 0, 255, 9, 255, 255, 255, 9};  // red, white; the fourth byte is ignored
  uint32_t out[2] = {1, 1};
  PluginPicture::convert_pixels(bgrx, 2, out, false);
  EXPECT_EQ(out[0], 0xFFFF0000u);
  EXPECT_EQ(out[1], 0u);
}

}  // namespace
