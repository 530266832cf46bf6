// One ROM browser row: header reading in every byte order, the name cut and its display form, the
// cell texts, the flag image and the order of the rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/rom_name.h"
#include "tests/support/test_paths.h"
#include "tests/views/views_test_support.h"

namespace fs = std::filesystem;
using namespace views_test;

namespace {

class RomEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    ViewServices::set({.core = &core_.ctx});
    dir_ = test_paths::scratch_dir("rom-entries");
  }
  void TearDown() override {
    g_config = saved_;
    ViewServices::set({});
  }
  RomBrowserEntry entry_of(const RomSpec& spec, Order order = Order::z64, const char* file = "rom.z64") {
    auto e = RomBrowser::read_entry(write_rom(dir_ / file, spec, order));
    EXPECT_TRUE(e.has_value());
    return e.value_or(RomBrowserEntry{});
  }
  Config saved_;
  FakeCore core_;
  fs::path dir_;
};

std::string name_of(const std::vector<uint8_t>& bytes) {
  std::array<uint8_t, 20> field{};
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 20), field.begin());
  return rom_name_to_utf8(field);
}

TEST_F(RomEntries, TheDemoRomGivesOneHeaderInEveryByteOrder) {
  const fs::path roms = test_paths::data_dir() / "roms";
  std::vector<RomBrowserEntry> entries;
  for (const char* file : {"demo.z64", "demo.v64", "demo.n64"}) {
    auto e = RomBrowser::read_entry(roms / file);
    ASSERT_TRUE(e.has_value()) << file;
    entries.push_back(*e);
  }
  for (const auto& e : entries) {
    EXPECT_EQ(std::memcmp(&e.header, &entries[0].header, sizeof e.header), 0) << e.path;
    EXPECT_EQ(e.size, entries[0].size);
  }
  EXPECT_EQ(entries[0].header.pi_bsd_dom1_lat, 0x80);
  EXPECT_EQ(entries[0].header.crc1, 0x4F4D4544u);  // bytes 44 45 4D 4F ("DEMO") as a host number
  EXPECT_EQ(*RomBrowser::cell_text(entries[0], 1), "QUILLON DEMO");
  EXPECT_EQ(*RomBrowser::cell_text(entries[1], 2), "demo");
  EXPECT_EQ(RomBrowser::country_flag_index(entries[0].header.country_code), 1);  // E
}

TEST_F(RomEntries, TheNameIsCutAtItsFirstDoubleBlank) {
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {"ABC  DEF", "ABC"},
      {"AB C   ", "AB C"},
      {"ABCDEFGHIJKLMNOPQRS ", "ABCDEFGHIJKLMNOPQRS"},  // one trailing blank: kept whole, trimmed for display
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {"  LEADING", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Order order : {Order::z64, Order::v64, Order::n64}) {
      const RomBrowserEntry e = entry_of({.name = c.name}, order);
      EXPECT_EQ(*RomBrowser::cell_text(e, 1), c.shown);
    }
  }
  // The bytes from the double blank on are zero; before it they stay.
  const RomBrowserEntry e = entry_of({.name = "AB C  D"});
  const uint8_t expected[20] = {'A', 'B', ' ', 'C'};
  EXPECT_EQ(std::memcmp(e.header.name, expected, 20), 0);
}

TEST_F(RomEntries, DisplayNameDecodesShiftJisAndTrims) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {{0x83, 0x65, 0x83, 0x58, 0x83, 0x67}, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},  // テスト
      {{0xC3, 0xBD, 0xC4, ' ', ' '}, "\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84"},          // half-width ﾃｽﾄ
      {{'M', 'A', 'R', 'I', 'O', ' ', 0x82, 0x60}, "MARIO \xEF\xBC\xA1"},              // full-width Ａ
      {{' ', '\t', 'A', 'B', ' ', '\r'}, "AB"},
      {{'A', 'B', 0, 'C', 'D'}, "AB"},
      {{0, 'A'}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(name_of(c.bytes), c.utf8) << c.utf8;
}

TEST_F(RomEntries, SizesAndShortFiles) {
  EXPECT_EQ(*RomBrowser::cell_text(entry_of({.size = 4'194'303}), 3), "3 MB");
  EXPECT_EQ(*RomBrowser::cell_text(entry_of({.size = 1'048'575}), 3), "0 MB");
  // Beyond 4 GiB the size is whole (sparse file).
  const RomBrowserEntry big = entry_of({.size = (5ull << 30) + 7});
  EXPECT_EQ(big.size, (5ull << 30) + 7);
  EXPECT_EQ(*RomBrowser::cell_text(big, 3), "5120 MB");

  // 4096 bytes or fewer: a row with an all-zero header, the demo flag, its file name and size.
  for (uint64_t size : {4096ull, 100ull, 0ull}) {
    const RomBrowserEntry e = entry_of({.name = "HIDDEN", .size = size}, Order::z64, "short.z64");
    const CoreROMHeader zero{};
    EXPECT_EQ(std::memcmp(&e.header, &zero, sizeof zero), 0) << size;
    EXPECT_EQ(e.size, size);
    EXPECT_EQ(*RomBrowser::cell_text(e, 1), "");
    EXPECT_EQ(*RomBrowser::cell_text(e, 2), "short");
    EXPECT_EQ(RomBrowser::country_flag_index(e.header.country_code), 9);
  }
  EXPECT_FALSE(RomBrowser::read_entry(dir_ / "missing.z64").has_value());
  fs::create_directories(dir_ / "folder.z64");
  EXPECT_FALSE(RomBrowser::read_entry(dir_ / "folder.z64").has_value());
}

TEST_F(RomEntries, CellTexts) {
  RomBrowserEntry e{utf8(dir_ / "sub.dir" / "My Game (E).v64"), 8u << 20, {}};
  EXPECT_EQ(RomBrowser::cell_text(e, 0), std::nullopt);
  EXPECT_EQ(RomBrowser::cell_text(e, 4), std::nullopt);
  EXPECT_EQ(RomBrowser::cell_text(e, -1), std::nullopt);
  EXPECT_EQ(*RomBrowser::cell_text(e, 2), "My Game (E)");
  EXPECT_EQ(*RomBrowser::cell_text(e, 3), "8 MB");
  // A long file name is cut to 259 bytes without splitting a character.
  const std::string long_name = std::string(258, 'a') + "\xC3\xA9" + "tail";
  e.path = utf8(dir_ / (long_name + ".z64"));
  EXPECT_EQ(*RomBrowser::cell_text(e, 2), std::string(258, 'a'));
}

TEST_F(RomEntries, FlagImages) {
  const std::pair<uint16_t, int32_t> cases[] = {
      {'D', 0}, {'E', 1}, {'J', 2},  {' ', 3}, {'!', 3},  {'8', 3},          {'P', 3},
      {'X', 3}, {'p', 3}, {'U', 4},  {'I', 5}, {'F', 6},  {'S', 7},          {'A', 8},
      {'Y', 8}, {'K', 8}, {0xFF, 8}, {0, 9},   {'7', 10}, {0x4500 | 'J', 2},  // the high byte does not count
  };
  for (const auto& [code, image] : cases) EXPECT_EQ(RomBrowser::country_flag_index(code), image) << code;
}

RomBrowserEntry row(const char* path, uint64_t size, const char* name = "", uint16_t country = 'E') {
  RomBrowserEntry e{path, size, {}};
  std::memcpy(e.header.name, name, std::strlen(name));
  e.header.country_code = country;
  return e;
}

// The paths of `rows` in the order the list would show them under the configured column and direction.
std::vector<std::string> sorted_paths(std::vector<RomBrowserEntry> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const RomBrowserEntry& a, const RomBrowserEntry& b) {
    return RomBrowser::compare(a, b, g_config.rombrowser_sorted_column, g_config.rombrowser_sort_ascending) <
           0;
  });
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.path);
  return out;
}

TEST_F(RomEntries, ColumnClicksChooseTheOrderAndKeepTheDirection) {
  const std::vector<RomBrowserEntry> rows = {
      row("/z/small.z64", 1u << 20, "BETA", 'J'),
      row("/a/huge.z64", (5ull << 30), "ALPHA", 'E'),  // low 32 bits as small as 1 GiB's
      row("/m/mid.z64", 1ull << 30, "GAMMA", 'P'),
  };
  g_config.rombrowser_sorted_column = 0;
  g_config.rombrowser_sort_ascending = 1;
  EXPECT_EQ(sorted_paths(rows), (std::vector<std::string>{"/a/huge.z64", "/z/small.z64", "/m/mid.z64"}));

  struct Step {
    int32_t click;
    int32_t column, ascending;
    std::vector<std::string> order;
  };
  const Step steps[] = {
      {3, 3, 1, {"/z/small.z64", "/m/mid.z64", "/a/huge.z64"}},
      {3, 3, 0, {"/a/huge.z64", "/m/mid.z64", "/z/small.z64"}},
      {1, 1, 0, {"/m/mid.z64", "/z/small.z64", "/a/huge.z64"}},  // descending kept
      {1, 1, 1, {"/a/huge.z64", "/z/small.z64", "/m/mid.z64"}},
      // By the file name, not the folder it lies in.
      {2, 2, 1, {"/a/huge.z64", "/m/mid.z64", "/z/small.z64"}},
  };
  for (const Step& s : steps) {
    RomBrowser::on_column_click(s.click);
    EXPECT_EQ(g_config.rombrowser_sorted_column, s.column);
    EXPECT_EQ(g_config.rombrowser_sort_ascending, s.ascending);
    EXPECT_EQ(sorted_paths(rows), s.order) << "click " << s.click;
  }

  // A stored 2 flips to 3 and back to 2: ascending both times.
  g_config.rombrowser_sorted_column = 3;
  g_config.rombrowser_sort_ascending = 2;
  RomBrowser::on_column_click(3);
  EXPECT_EQ(g_config.rombrowser_sort_ascending, 3);
  EXPECT_EQ(sorted_paths(rows).front(), "/z/small.z64");
  RomBrowser::on_column_click(3);
  EXPECT_EQ(g_config.rombrowser_sort_ascending, 2);
  EXPECT_EQ(sorted_paths(rows).front(), "/z/small.z64");
}

TEST_F(RomEntries, CompareDetails) {
  using RomBrowser::compare;
  // Country: the whole 16-bit code, its high byte first.
  EXPECT_EQ(compare(row("a", 0, "", 0x0100 | 'E'), row("b", 0, "", 'J'), 0, 1), 1);
  // Name: unsigned bytes, zeros included; a shorter cut name comes first.
  EXPECT_EQ(compare(row("a", 0, "\xE0"), row("b", 0, "Z"), 1, 1), 1);
  EXPECT_EQ(compare(row("a", 0, "AB"), row("b", 0, "AB C"), 1, 1), -1);
  // File name: same name in two folders falls back to the whole path; equal rows compare equal.
  EXPECT_EQ(compare(row("/b/x.z64", 0), row("/a/x.z64", 0), 2, 1), 1);
  EXPECT_EQ(compare(row("/b/x.z64", 0), row("/b/x.z64", 0), 2, 1), 0);
  EXPECT_EQ(compare(row("/b/x.z64", 1), row("/b/x.z64", 2), 3, 0), 1);
  // Any other column: equal.
  EXPECT_EQ(compare(row("a", 1), row("b", 2), 4, 1), 0);
  EXPECT_EQ(compare(row("a", 1), row("b", 2), -1, 1), 0);
}

}  // namespace
