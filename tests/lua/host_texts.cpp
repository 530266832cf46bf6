// The three texts: the Quillon table and the shims of the API definition, the sandbox of untrusted
// scripts, and the definition's documentation against the registered functions.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <regex>
#include <set>

#include "frontend/lua/lua_action.h"
#include "frontend/lua/lua_desktop_modules.h"
#include "frontend/lua/lua_modules.h"
#include "frontend/lua/lua_texts.h"
#include "tests/lua/support/lua_host.h"

using namespace lua_test;

namespace {

const std::string k_warning_tail =
    "If you're sure this script is safe, you can allow it to execute with elevated permissions by enabling "
    "'Trusted Mode' from the 'Start' dropdown.\r\n";

// Builds the complete output of one warning with its line ends. The tests compare all printed text
// with it, so an additional or missing warning shows as well.
std::string warning(const std::string& name) {
  return "This Lua script called the potentially malicious function '" + name + "'.\r\n" + k_warning_tail;
}

// Pops the value it pushed, so the stack stays level. The integer helper would not do for the
// angles checked below.
double global_number(const Script& s, const char* name) {
  lua_getglobal(s.realm->state, name);
  const double v = lua_tonumber(s.realm->state, -1);
  lua_pop(s.realm->state, 1);
  return v;
}

}  // namespace

using LuaTextsTest = Host;

TEST_F(LuaTextsTest, TheQuillonTableAndTheShims) {
  // The entries of keycode and VKeycodes are counted with pairs, because the # operator does not
  // count named keys. The comparisons in same test identity: the old names must be the very same
  // functions, not wrappers.
  auto s = start(
      "shims = type(__quillon_apply_shims)\n"
      "st_not_found = Quillon.result.st_not_found\n"
      "in_missing = Quillon.result.in_missing_component\n"
      "f1 = Quillon.keycode.SDLK_F1\n"
      "rhyper = Quillon.keycode.SDLK_RHYPER\n"
      "uff = Quillon.CoreSpeedMode.UltraFastForward\n"
      "x2 = Quillon.mousebutton.SDL_BUTTON_X2MASK\n"
      "kanji = Quillon.VKeycodes.VK_KANJI\n"
      "local function size(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end\n"
      "keys, vks = size(Quillon.keycode), size(Quillon.VKeycodes)\n"
      "a1, a2, a3, a4 = math.atan2(1, 0), math.atan2(0, 0), math.atan2(0, -1), math.atan2(-1, -1)\n"
      "a5 = math.atan2(-1, 0)\n"
      "getn, pow = table.getn({1, 2, 3}), math.pow(2, 10)\n"
      "same = (unpack == table.unpack) and (printx == print) and (emu.debugview == print)\n"
      "d2d_kind = type(d2d)\n"
      "version = Quillon._VERSION\n");
  ASSERT_FALSE(s.error) << *s.error;
  // The function that installs the shims must not remain visible to scripts once it has done its
  // work.
  EXPECT_EQ(global_string(s, "shims"), "nil");
  EXPECT_EQ(global_int(s, "st_not_found"), 27);
  EXPECT_EQ(global_int(s, "in_missing"), 34);
  EXPECT_EQ(global_int(s, "f1"), 0x4000003A);
  EXPECT_EQ(global_int(s, "rhyper"), 0x20000007);
  EXPECT_EQ(global_int(s, "uff"), 2);
  EXPECT_EQ(global_int(s, "x2"), 16);
  EXPECT_EQ(global_int(s, "kanji"), 0x19);
  EXPECT_EQ(global_int(s, "keys"), 256);
  EXPECT_EQ(global_int(s, "vks"), 174);
  const double pi = std::acos(-1.0);
  EXPECT_DOUBLE_EQ(global_number(s, "a1"), pi / 2);
  EXPECT_DOUBLE_EQ(global_number(s, "a2"), 0);
  // The angle for y = 0 and x = -1 is plus pi; together with the cases around it this covers the
  // quadrant handling that a plain atan(y / x) lacks.
  EXPECT_DOUBLE_EQ(global_number(s, "a3"), pi);
  // For (-1, -1) the ratio is 1, whose arctangent is pi / 4; the third quadrant needs pi less, so
  // the result is -3 pi / 4.
  EXPECT_DOUBLE_EQ(global_number(s, "a4"), std::atan(1.0) - pi);
  EXPECT_DOUBLE_EQ(global_number(s, "a5"), -pi / 2);
  EXPECT_EQ(global_int(s, "getn"), 3);
  EXPECT_EQ(global_int(s, "pow"), 1024);
  lua_getglobal(s.realm->state, "same");
  EXPECT_TRUE(lua_toboolean(s.realm->state, -1));
  lua_pop(s.realm->state, 1);
  EXPECT_EQ(global_string(s, "d2d_kind"), "table");
  EXPECT_EQ(global_string(s, "version"), "1.5.0-8");
}

TEST_F(LuaTextsTest, TheSandboxGuardsFilesProgramsAndNativeCode) {
  const auto victim = write("victim.txt", "keep me");
  // The path stands in long brackets, where Lua does not treat backslashes as escapes, so Windows
  // paths come through unchanged.
  const std::string code = "r1, r2 = os.remove([[" + victim.string() + "]])\n";

  auto untrusted = start(code, false, "untrusted.lua");
  ASSERT_FALSE(untrusted.error) << *untrusted.error;
  EXPECT_EQ(untrusted.rec->printed(), warning("os.remove"));
  lua_getglobal(untrusted.realm->state, "r1");
  // The first result has to be a real false. lua_toboolean alone would accept nil too, hence the
  // type check.
  EXPECT_TRUE(lua_isboolean(untrusted.realm->state, -1) && !lua_toboolean(untrusted.realm->state, -1));
  lua_pop(untrusted.realm->state, 1);
  EXPECT_TRUE(std::filesystem::exists(victim));

  // The same code again, now with trust. It has to come second, because this run really deletes
  // the file whose survival was checked above.
  auto trusted = start(code, true, "trusted.lua");
  ASSERT_FALSE(trusted.error) << *trusted.error;
  EXPECT_EQ(trusted.rec->printed(), "");
  EXPECT_FALSE(std::filesystem::exists(victim));

  // The other guarded functions, each with its fixed results.
  auto others = start(
      "local function n(...) return select('#', ...) .. ':' .. tostring((...)) end\n"
      "r = n(os.execute('x')) .. ' ' .. n(io.popen('x')) .. ' ' .. n(os.rename('a', 'b')) .. ' ' ..\n"
      "    n(package.loadlib('x', 'y'))\n",
      false, "others.lua");
  ASSERT_FALSE(others.error) << *others.error;
  // n writes the number of results and the first of them, so '3:false' stands for three results
  // beginning with false. Counting with select also sees trailing nils, which a table length could
  // miss.
  EXPECT_EQ(global_string(others, "r"), "3:false 2:nil 2:false 1:nil");
  // The operands of the concatenation are evaluated from left to right, so the warnings appear in
  // the order of the calls.
  EXPECT_EQ(others.rec->printed(),
            warning("os.execute") + warning("io.popen") + warning("os.rename") + warning("package.loadlib"));
}

TEST_F(LuaTextsTest, UntrustedRequireLoadsNoNativeModule) {
  // Something a native searcher would find (not a real library: nothing may be loaded at all).
  write("native_mod.so", "not a library");
  write("native_mod.dll", "not a library");
  write("pure.lua", "return { answer = 42 }");
  // Both search paths point into the test directory, so the two names can only resolve to the
  // files written above.
  const std::string setup = "package.cpath = [[" + (dir / "?.so").string() + ";" + (dir / "?.dll").string() +
                            "]]\npackage.path = [[" + (dir / "?.lua").string() + "]]\n";
  // For 'native_mod.sub' Lua also looks for a library under the root name native_mod, a separate
  // way to native code. It is tried on its own for that reason.
  auto s = start(setup +
                 "ok, err = pcall(require, 'native_mod')\n"
                 "sub_ok = pcall(require, 'native_mod.sub')\n"
                 "answer = require('pure').answer\n");
  ASSERT_FALSE(s.error) << *s.error;
  lua_getglobal(s.realm->state, "ok");
  EXPECT_FALSE(lua_toboolean(s.realm->state, -1));
  lua_pop(s.realm->state, 1);
  EXPECT_NE(global_string(s, "err").find("not loaded"), std::string::npos) << global_string(s, "err");
  // One warning for each of the two native attempts. The require of pure.lua, which runs before
  // this check, must not add a third.
  EXPECT_EQ(s.rec->printed(), warning("require") + warning("require"));
  EXPECT_EQ(global_int(s, "answer"), 42);
}

TEST_F(LuaTextsTest, EveryRegisteredFunctionIsDocumentedAndTheOtherWayRound) {
  const std::string& text = LuaTexts::get(LuaTexts::k_definition);
  ASSERT_FALSE(text.empty());
  ASSERT_FALSE(LuaTexts::get(LuaTexts::k_inspect).empty());
  ASSERT_FALSE(LuaTexts::get(LuaTexts::k_sandbox).empty());
  EXPECT_EQ(text.rfind("---@meta", 0), 0u);

  // The definition also describes functions outside these modules, such as os.exit, which have no
  // entry in the arrays below. Only names from this set are compared; a new module has to be added
  // here and to the arrays.
  const std::set<std::string> modules = {"emu",      "memory",    "debugger", "wgui", "painter",
                                         "input",    "joypad",    "movie",    "savestate", "iohelper",
                                         "avi",      "hotkey",    "action",   "clipboard", "dialogs"};
  std::set<std::string> documented;
  // With multiline, ^ matches at the start of each line, so a declaration counts only when nothing
  // precedes it. The groups give module and function name; digits are accepted in the second
  // alone.
  const std::regex def(R"(^function ([A-Za-z_]+)\.([A-Za-z_0-9]+)\()", std::regex::multiline);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), def); it != std::sregex_iterator(); ++it)
    if (modules.contains((*it)[1].str())) documented.insert((*it)[1].str() + "." + (*it)[2].str());

  std::set<std::string> registered;
  using namespace LuaCore::Modules;
  const std::pair<const char*, const luaL_Reg*> arrays[] = {
      {"emu", emu},         {"memory", memory},     {"debugger", debugger}, {"wgui", wgui},
      {"painter", painter}, {"input", input},       {"joypad", joypad},     {"movie", movie},
      {"savestate", savestate}, {"iohelper", iohelper}, {"avi", avi},       {"hotkey", hotkey},
      {"action", action},   {"clipboard", clipboard}, {"dialogs", dialogs}};
  for (const auto& [name, funcs] : arrays)
    for (const luaL_Reg* f = funcs; f->name; ++f) registered.insert(std::string(name) + "." + f->name);
  // Comparing the sets for equality covers both directions: a function without documentation
  // fails, and so does a documented one that is not registered.
  EXPECT_EQ(documented, registered);

  // And the global functions are documented.
  for (const char* g : {"function print(", "function tostringex(", "function stop(", "function os.exit("})
    EXPECT_NE(text.find(g), std::string::npos) << g;
}
