// Adding to the recent lists: order, the bound of six, equal spellings, the frozen flag, and what an
// addition asks of the menus and the ROM browser.
#include <gtest/gtest.h>

#include "config/config.h"
#include "frontend/views/recent_items.h"
#include "tests/support/test_paths.h"
#include "tests/views/views_test_support.h"

using namespace views_test;
using List = std::vector<std::string>;

namespace {

const std::string k_menu = "Quillon > File > Recent ROMs ---";

class RecentItems_ : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    // The builds the additions start read an empty folder and are pumped to their end.
    g_config.rom_directory = utf8(test_paths::scratch_dir("recent-items"));
    ViewServices::set(
        {.core = &core_.ctx,
         .dispatcher = gui_.dispatcher(),
         .notify_display_name_changed = [this](const std::string& f) { filters_.push_back(f); }});
  }
  void TearDown() override {
    EXPECT_TRUE(gui_.finish_builds());
    g_config = saved_;
    ViewServices::set({});
  }
  // The list after adding `path`, and whether the menus and the browser were asked to follow.
  List add(List list, const std::string& path, bool frozen = false) {
    filters_.clear();
    builds_before_ = RomBrowser::detail::build_requests();
    add_recent_item(k_menu, list, path, frozen);
    return list;
  }
  uint64_t builds() const { return RomBrowser::detail::build_requests() - builds_before_; }

  Config saved_;
  FakeCore core_;
  GuiThread gui_;
  std::vector<std::string> filters_;
  uint64_t builds_before_ = 0;
};

TEST_F(RecentItems_, Additions) {
  const List six = {"a", "b", "c", "d", "e", "f"};
  struct Case {
    const char* what;
    List before;
    std::string path;
    List after;
  };
  const Case cases[] = {
      {"empty list", {}, "a", {"a"}},
      {"seventh path", six, "g", {"g", "a", "b", "c", "d", "e"}},
      {"first of six again", six, "a", {"a", "b", "c", "d", "e", "f"}},
      {"last of six again", six, "f", {"f", "a", "b", "c", "d", "e"}},
      {"middle of three", {"a", "b", "c"}, "b", {"b", "a", "c"}},
      {"nine from the file",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
       "x",
       {"x", "1", "2", "3", "4", "5", "6", "7", "8"}},
      {"ascii case", {"C:\\Roms\\Game.z64", "b"}, "c:\\roms\\GAME.Z64", {"c:\\roms\\GAME.Z64", "b"}},
      {"separators", {"C:/roms/game.z64", "b"}, "C:\\roms\\\\game.z64", {"C:\\roms\\\\game.z64", "b"}},
      {"two spellings at once", {"C:/r/x.z64", "b", "c:\\R\\X.Z64"}, "C:\\r\\x.z64", {"C:\\r\\x.z64", "b"}},
      {"case and separator together", {"C:/R/x.z64"}, "c:\\r\\x.z64", {"c:\\r\\x.z64", "C:/R/x.z64"}},
      {"non-ascii case differs", {"\xC3\xA9.z64"}, "\xC3\x89.z64", {"\xC3\x89.z64", "\xC3\xA9.z64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(add(c.before, c.path), c.after);
    EXPECT_EQ(filters_, std::vector<std::string>{k_menu + " > *"});
    EXPECT_EQ(builds(), 1u);
  }
}

TEST_F(RecentItems_, FrozenChangesNothingAndAsksNothing) {
  const List six = {"a", "b", "c", "d", "e", "f"};
  for (const List& before : {List{}, six}) {
    EXPECT_EQ(add(before, "g", true), before);
    EXPECT_TRUE(filters_.empty());
    EXPECT_EQ(builds(), 0u);
  }
}

TEST_F(RecentItems_, EveryListRebuildsTheBrowser) {
  // The browser lists only recent ROMs, but a movie or script addition rebuilds it all the same.
  for (const char* menu :
       {"Quillon > Movie > Recent Movies ---", "Quillon > Lua Script > Recent Scripts ---"}) {
    List list;
    filters_.clear();
    builds_before_ = RomBrowser::detail::build_requests();
    add_recent_item(menu, list, "x.qmv", false);
    EXPECT_EQ(filters_, std::vector<std::string>{std::string(menu) + " > *"});
    EXPECT_EQ(builds(), 1u);
  }
}

TEST_F(RecentItems_, TheRomListReachesTheNextSearchAtOnce) {
  add_recent_item(k_menu, g_config.recent_rom_paths, "new.z64", false);
  ASSERT_FALSE(RomBrowser::find_available_roms().empty());
  EXPECT_EQ(RomBrowser::find_available_roms().front(), std::filesystem::path("new.z64"));
}

}  // namespace
