// The small shared helpers: text conversions, the executable's path, the GUI thread's identity.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "frontend/app_path.h"
#include "frontend/main.h"
#include "frontend/string_conv.h"
#include "platform/paths.h"

TEST(StringConv, ValidTextConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {"plain ascii", L"plain ascii"},
      {"caf\xC3\xA9", L"caf\u00e9"},
      {"\xE2\x82\xAC 5", L"\u20ac 5"},
      {"\xF0\x9F\x98\x80!", L"\U0001F600!"},  // a surrogate pair in UTF-16
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_to_wstring(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(wstring_to_string(c.wide), c.utf8) << c.utf8;
  }
}

TEST(StringConv, InvalidInputGivesAnEmptyResult) {
  const std::string bad_utf8[] = {
      "\xC3",              // cut short
      "a\x80z",            // stray continuation byte
      "\xC0\x80",          // overlong NUL
      "\xE0\x80\xAF",      // overlong '/'
      "\xED\xA0\x80",      // a surrogate code point
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "ok \xFF",           // never valid
  };
  for (const auto& s : bad_utf8) EXPECT_EQ(string_to_wstring(s), L"") << testing::PrintToString(s);

  const std::wstring bad_wide[] = {
      std::wstring(1, static_cast<wchar_t>(0xD800)),
      std::wstring(L"x") + static_cast<wchar_t>(0xDC00) + L"y",
  };
  for (const auto& w : bad_wide) EXPECT_EQ(wstring_to_string(w), "");
}

// Each ill-formed piece becomes one U+FFFD; what is well formed is kept as it is.
TEST(StringConv, RepairReplacesIllFormedPieces) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain \xC3\xA9 \xE3\x81\x82 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xE3\x81\x82 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\x80\x80", r + r},                  // stray continuation bytes, one each
      {"\xE3\x81", r},                      // a character cut at the end
      {"\xE3\x81z", r + "z"},               // cut in the middle
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x82\xA0\x82\xA2", r + r + r + r},  // Shift-JIS bytes
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(utf8_repair(in), want) << testing::PrintToString(in);
    EXPECT_FALSE(!in.empty() && string_to_wstring_lossy(in).empty()) << testing::PrintToString(in);
  }
}

TEST(StringConv, TailStartsOnACharacterBoundary) {
  const std::string s = "ab\xE3\x81\x82\xF0\x9F\x98\x80";  // 2 + 3 + 4 bytes
  const std::pair<size_t, size_t> cases[] = {{9, 0}, {20, 0}, {7, 2}, {6, 5}, {5, 5}, {4, 5}, {3, 9}, {0, 9}};
  for (const auto& [max, start] : cases) EXPECT_EQ(utf8_tail_start(s, max), start) << max;
}

TEST(AppPath, IsThisProgramsFullPath) {
  const auto p = get_app_path();
  EXPECT_TRUE(p.is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(p)) << p;
  EXPECT_TRUE(p.filename().string().starts_with("shell_helpers")) << p;
  EXPECT_EQ(p.parent_path(), platform::exe_dir());
}

TEST(GuiThread, OnlyTheRecordedThreadIsTheGuiThread) {
  EXPECT_NE(Main::current_thread_id(), 0u);
  g_gui_thread_id = 0;
  EXPECT_FALSE(Main::is_on_gui_thread());
  Main::set_gui_thread();
  EXPECT_TRUE(Main::is_on_gui_thread());
  auto other = std::async(std::launch::async,
                          [] { return std::pair(Main::is_on_gui_thread(), Main::current_thread_id()); });
  const auto [on_gui, id] = other.get();
  EXPECT_FALSE(on_gui);
  EXPECT_NE(id, Main::current_thread_id());
}
