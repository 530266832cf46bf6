// quillon.exe with a lone ROM path: the start-up lines, the ROM running (its name in the title), then
// the window closed as a user closes it: exit code 0, the configuration written back, no crash dump.
// A path beside an option starts nothing and is named in the log; --help shows the forms and ends.
#include <gtest/gtest.h>

#include "tests/e2e/support/e2e_harness.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

TEST(E2E, LoneRomStartsAndClosingTheWindowEndsWithZero) {
  e2e::Case c;
  c.name = "startup";
  c.args = {"demo.z64"};
  const fs::path root = e2e::prepare(c);
  fs::copy_file(e2e::demo_rom(), root / "demo.z64");
  // The ROM is running once its internal name is in the title.
  c.while_running = [](DWORD pid) { return e2e::close_when_titled(pid, L"Quillon 1.5.0-8 - QUILLON DEMO"); };
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 0u);
  EXPECT_TRUE(has(o.log, "WinMain")) << o.log;
  EXPECT_TRUE(has(o.log, "[View] Running under Wine"));
  EXPECT_TRUE(has(o.log, "Active code page: 65001"));
  EXPECT_TRUE(has(o.log, "UOI_TIMERPROC_EXCEPTION_SUPPRESSION"));
  EXPECT_TRUE(has(o.log, "cwd: " + e2e::u8(root)));
  EXPECT_TRUE(has(o.log, "  rom: demo.z64"));
  const fs::path config = o.appdata / "quillondesk" / "config.json";
  ASSERT_TRUE(fs::exists(config));
  // Written back at the close: the ROM is now the first recent ROM.
  EXPECT_TRUE(has(e2e::read_file(config), "demo.z64"));
  EXPECT_FALSE(fs::exists(root / "logs" / "quillon.dmp"));
  EXPECT_FALSE(fs::exists(root / "quillon.dmp"));
}

TEST(E2E, APathBesideAnOptionIsNamedAndHelpEnds) {
  e2e::Case c;
  c.name = "path-beside-option";
  c.args = {"demo.z64", "--lua", "x.lua"};
  const fs::path root = e2e::prepare(c);
  fs::copy_file(e2e::demo_rom(), root / "demo.z64");
  c.while_running = [](DWORD pid) { return e2e::close_when_titled(pid, L"Quillon"); };
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 0u);
  EXPECT_TRUE(has(o.log, "[CLI] The argument 'demo.z64' is ignored")) << o.log;
  EXPECT_TRUE(has(o.log, "  rom: \n") || has(o.log, "  rom: \r\n")) << o.log;

  e2e::Case help;
  help.name = "help";
  help.args = {"--help"};
  const e2e::Outcome h = e2e::run(help);
  ASSERT_TRUE(h.started);
  EXPECT_FALSE(h.timed_out);
  EXPECT_EQ(h.exit_code, 0u);
  EXPECT_TRUE(has(h.log, "A path given on its own, as the only argument, starts that ROM")) << h.log;
}

}  // namespace
