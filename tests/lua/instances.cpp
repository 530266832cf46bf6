// The Lua instances: the list and its saved form, starting by path, the console, the suspension around
// an emulator stop, and trust. Real scripts run in real realms (the host fixture's GUI thread and
// dispatcher); the windows are a fake notifier that records what was sent to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/string_conv.h"
#include "tests/lua/support/lua_host.h"

namespace {

namespace fs = std::filesystem;
using LuaInstances::InstancePtr;
using V = std::vector<std::string>;

struct Sent {
  V lines;  // "post 0x418", "send 0x419", "show", "select 0", "pane <text>"
};
Sent g_sent;

HWND__* const k_window = reinterpret_cast<HWND__*>(0x100);

LuaInstances::Notifier fake_notifier() {
  return LuaInstances::Notifier{
      [](HWND__* to, uint32_t m) { g_sent.lines.push_back((to == k_window ? "post window " : "post pane ") + std::to_string(m)); },
      [](HWND__* to, uint32_t m) { g_sent.lines.push_back((to == k_window ? "send window " : "send pane ") + std::to_string(m)); },
      [] {
        // The window exists from its first showing on.
        LuaInstances::window_handles().window = k_window;
        g_sent.lines.push_back("show");
      },
      [](const std::vector<size_t>& rows) {
        std::string line = "select";
        for (size_t r : rows) line += " " + std::to_string(r);
        g_sent.lines.push_back(line);
      },
      [](HWND__*, const std::string& text) { g_sent.lines.push_back("pane " + text); },
  };
}

struct Instances : lua_test::Host {
  LuaInstances::Notifier previous{};

  void SetUp() override {
    lua_test::Host::SetUp();
    previous = LuaInstances::set_notifier(fake_notifier());
    g_sent = {};
    g_config.lua_paths.clear();
    g_config.trusted_lua_paths.clear();
    g_config.recent_lua_script_paths.clear();
    g_main_ctx.exiting = false;
  }
  void TearDown() override {
    LuaInstances::reset();
    LuaInstances::set_notifier(previous);
    g_main_ctx.exiting = false;
    lua_test::Host::TearDown();
  }

  static V paths() {
    V out;
    for (const auto& i : LuaInstances::instances()) out.push_back(i->path.filename().string());
    return out;
  }
  static V saved() {
    V out;
    for (const auto& p : g_config.lua_paths) out.push_back(fs::path(p).filename().string());
    return out;
  }
  static bool running(size_t row) { return LuaInstances::instances().at(row)->realm != nullptr; }
};

TEST_F(Instances, ListIsSavedBottomFirstAndRestoredInOrder) {
  // A, B, C top to bottom: each new instance lands at the top.
  LuaInstances::make_instance_context(dir / "C.lua");
  LuaInstances::make_instance_context(dir / "B.lua");
  LuaInstances::make_instance_context(dir / "A.lua");
  EXPECT_EQ(paths(), (V{"A.lua", "B.lua", "C.lua"}));
  EXPECT_EQ(saved(), (V{"C.lua", "B.lua", "A.lua"}));

  // The next program start lists them as they were.
  LuaInstances::reset();
  restore_instances_from_config();
  EXPECT_EQ(paths(), (V{"A.lua", "B.lua", "C.lua"}));
  EXPECT_EQ(saved(), (V{"C.lua", "B.lua", "A.lua"}));

  // Dragging the bottom row onto the top one; indexes outside the list do nothing.
  LuaInstances::move_instance(2, 0);
  EXPECT_EQ(paths(), (V{"C.lua", "A.lua", "B.lua"}));
  EXPECT_EQ(saved(), (V{"B.lua", "A.lua", "C.lua"}));
  LuaInstances::move_instance(3, 0);
  LuaInstances::move_instance(0, 3);
  EXPECT_EQ(paths(), (V{"C.lua", "A.lua", "B.lua"}));

  // The program's final close keeps the saved list; "Close All" from the menu empties it.
  g_main_ctx.exiting = true;
  close_all_instances();
  EXPECT_TRUE(LuaInstances::instances().empty());
  EXPECT_EQ(saved(), (V{"B.lua", "A.lua", "C.lua"}));
  g_main_ctx.exiting = false;
  restore_instances_from_config();
  close_all_instances();
  EXPECT_TRUE(LuaInstances::instances().empty());
  EXPECT_TRUE(g_config.lua_paths.empty());

  // "Add Recent Scripts" skips listed paths; the added ones end up in reverse order of the list.
  LuaInstances::make_instance_context(dir / "B.lua");
  g_config.recent_lua_script_paths = {(dir / "A.lua").string(), (dir / "B.lua").string(), (dir / "D.lua").string()};
  LuaInstances::add_recent_scripts();
  EXPECT_EQ(paths(), (V{"D.lua", "A.lua", "B.lua"}));
  LuaInstances::add_recent_scripts();
  EXPECT_EQ(paths().size(), 3u);
}

TEST_F(Instances, StartByPathReusesAStoppedInstanceElseAddsOne) {
  const fs::path a = write("a.lua", "print('a runs')\n");
  const fs::path other = write("other.lua", "\n");
  LuaInstances::make_instance_context(a);
  LuaInstances::make_instance_context(other);
  LuaInstances::make_instance_context(other);
  const V before = saved();
  g_sent = {};

  // The stopped instance of the path in row 3 runs; nothing is added.
  start_script_by_path(a);
  ASSERT_EQ(paths().size(), 3u);
  EXPECT_TRUE(running(2));
  EXPECT_EQ(saved(), before);
  EXPECT_EQ(LuaInstances::instances()[2]->console, "a runs\r\n");
  ASSERT_GE(g_sent.lines.size(), 2u);
  EXPECT_EQ(g_sent.lines[0], "show");
  EXPECT_EQ(g_sent.lines[1], "select 2");

  // Its only instance runs: a new top instance runs a second copy.
  start_script_by_path(a);
  ASSERT_EQ(paths(), (V{"a.lua", "other.lua", "other.lua", "a.lua"}));
  EXPECT_TRUE(running(0));
  EXPECT_TRUE(running(3));
  EXPECT_EQ(LuaInstances::row_text(0), "* " + a.string());
  EXPECT_EQ(LuaInstances::row_text(1), other.string());
  EXPECT_EQ(LuaInstances::row_text(9), "");

  // A script that fails to load: the error text is in the console unchanged, the instance stopped.
  const fs::path broken = write("broken.lua", "this is not lua\n");
  start_script_by_path(broken);
  ASSERT_EQ(paths().front(), "broken.lua");
  EXPECT_FALSE(running(0));
  const std::string& console = LuaInstances::instances()[0]->console;
  EXPECT_NE(console.find("broken.lua"), std::string::npos) << console;
  EXPECT_NE(console.back(), '\n') << "the error text gets no line break of its own";
  EXPECT_EQ(LuaInstances::row_text(0), broken.string());
}

TEST_F(Instances, ScriptStopsAndStartsAreSeenByTheWindowAndPane) {
  const fs::path p = write("self_stop.lua", "emu.atvi(function() error('boom') end)\n");
  InstancePtr i = LuaInstances::make_instance_context(p);
  LuaInstances::window_handles().window = k_window;
  i->hwnd = reinterpret_cast<HWND__*>(0x200);
  g_sent = {};
  LuaInstances::start(i, i->path);
  ASSERT_TRUE(i->realm);
  EXPECT_EQ(g_sent.lines, (V{"post pane 1048", "post window 1049"}));

  // An error in a callback stops the script: the pane and the window hear of it.
  g_sent = {};
  on_worker([] { lua_test::manager().call_vi(); });
  EXPECT_FALSE(i->realm);
  EXPECT_NE(i->console.find("boom"), std::string::npos);
  EXPECT_NE(std::find(g_sent.lines.begin(), g_sent.lines.end(), "post pane 1048"), g_sent.lines.end());
  EXPECT_EQ(g_sent.lines.back(), "post window 1049");
}

// The user stops a script while its top level waits (here: inside an action it invoked) and starts
// the instance again; the first script then goes on, fails at its next module call, and its failed
// start must leave the new run alone.
TEST_F(Instances, AScriptStoppedDuringItsStartLeavesTheNewRunInPlace) {
  const fs::path first =
      write("first.lua", "action.invoke('Lua Test > Restart')\nemu.atvi(function() end)\n");
  const fs::path second = write("second.lua", "emu.atvi(function() end)\n");
  InstancePtr i = LuaInstances::make_instance_context(first);
  ActionManager::ActionAddParams p;
  p.path = "Lua Test > Restart";
  p.on_press = [&](const ActionArgumentMap&) { LuaInstances::start(i, second); };
  ASSERT_TRUE(ActionManager::add(p));
  LuaInstances::start(i, first);
  ActionManager::remove("Lua Test > Restart");
  ASSERT_TRUE(i->realm) << i->console;
  EXPECT_EQ(i->realm->path, second);
  EXPECT_FALSE(i->realm->is_stopped());
  EXPECT_NE(i->console.find("emu.atvi called after the script was stopped"), std::string::npos) << i->console;
}

// The error of a module call made after the script was stopped names the line of that call, at the
// top level as inside a function (not the line of the function's caller).
TEST_F(Instances, ACallAfterTheStopNamesItsOwnLine) {
  struct Case {
    const char* script;
    const char* where;
  };
  for (const Case& c : {Case{"action.invoke('Lua Test > Stop')\nemu.atvi(function() end)\n", ":2: emu.atvi"},
                        Case{"local function f()\n  emu.atinput(function() end)\nend\n"
                             "action.invoke('Lua Test > Stop')\nf()\n",
                             ":2: emu.atinput"}}) {
    const fs::path path = write("late.lua", c.script);
    InstancePtr i = LuaInstances::make_instance_context(path);
    ActionManager::ActionAddParams p;
    p.path = "Lua Test > Stop";
    p.on_press = [&](const ActionArgumentMap&) { LuaInstances::stop_instance(i); };
    ASSERT_TRUE(ActionManager::add(p));
    LuaInstances::start(i, path);
    ActionManager::remove("Lua Test > Stop");
    EXPECT_NE(i->console.find(std::string("late.lua") + c.where + " called after the script was stopped"),
              std::string::npos)
        << i->console;
  }
}

// Text that is not UTF-8 is kept with U+FFFD in its place, and the trim never cuts a character: the
// console stays text the window's conversion accepts.
TEST_F(Instances, ConsoleStaysUtf8) {
  InstancePtr i = LuaInstances::make_instance_context("u.lua");
  LuaInstances::append_console(i,
                               "a\xFF"
                               "b\xE3\x81"
                               "c");
  EXPECT_EQ(i->console,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c");
  i->console.clear();
  // NUL padding of game text (printed with emu.console) is left out: no control could show what
  // follows it.
  LuaInstances::append_console(i, std::string("ab\0\0cd\r\n", 8));
  EXPECT_EQ(i->console, "abcd\r\n");
  i->console.clear();
  start_script_by_path(write("padded.lua", "emu.console('ab\\0\\0cd')\n"));
  EXPECT_EQ(LuaInstances::instances()[0]->console, "abcd\r\n");
  // Three-byte characters past the limit: what stays begins with a whole one.
  std::string text;
  while (text.size() <= LuaInstances::k_console_limit) text += "\xE3\x81\x82";
  LuaInstances::append_console(i, "x" + text);
  EXPECT_LE(i->console.size(), LuaInstances::k_console_limit);
  EXPECT_GE(i->console.size(), LuaInstances::k_console_limit - 2);
  EXPECT_EQ(i->console.substr(0, 3), "\xE3\x81\x82");
  EXPECT_EQ(utf8_repair(i->console), i->console);
}

TEST_F(Instances, ConsoleKeepsItsLastBytes) {
  InstancePtr i = LuaInstances::make_instance_context("c.lua");
  std::string text(LuaInstances::k_console_limit + 1, 'x');
  text.front() = 'F';
  text.back() = 'L';
  LuaInstances::append_console(i, text);
  ASSERT_EQ(i->console.size(), LuaInstances::k_console_limit);
  EXPECT_EQ(i->console.front(), 'x');
  EXPECT_EQ(i->console.back(), 'L');
  LuaInstances::append_console(i, "more");
  EXPECT_EQ(i->console.size(), LuaInstances::k_console_limit);
  EXPECT_EQ(i->console.substr(i->console.size() - 5), "Lmore");

  // Without a pane nothing reaches a control; with one the text goes there too.
  EXPECT_TRUE(g_sent.lines.empty());
  i->hwnd = reinterpret_cast<HWND__*>(0x200);
  LuaInstances::append_console(i, "p");
  EXPECT_EQ(g_sent.lines, V{"pane p"});
}

TEST_F(Instances, EmulatorStopSuspendsAndLaunchResumes) {
  // Both count their starts in a file so a restart shows; atstop prints to the console.
  const auto script = [&](const std::string& name, const std::string& hint) {
    const fs::path count = dir / (name + ".count");
    return write(name + ".lua",
                 "local f = io.open([[" + count.string() + "]], 'a') f:write('s') f:close()\n"
                 "emu.set_hint('restart_with_emu', '" + hint + "')\n"
                 "emu.atstop(function() print('atstop " + name + "') end)\n");
  };
  const auto starts = [&](const std::string& name) {
    std::ifstream in(dir / (name + ".count"));
    std::string s;
    in >> s;
    return s.size();
  };
  const fs::path keep = script("keep", "0");
  const fs::path again = script("again", "1");
  const fs::path gone = script("gone", "1");
  start_script_by_path(gone);
  start_script_by_path(keep);
  start_script_by_path(again);
  ASSERT_EQ(paths(), (V{"again.lua", "keep.lua", "gone.lua"}));
  const InstancePtr gone_instance = LuaInstances::instances()[2];

  suspend_instances_for_emu_stop();
  EXPECT_FALSE(running(0));
  EXPECT_TRUE(running(1));
  EXPECT_FALSE(running(2));
  EXPECT_EQ(LuaInstances::instances()[0]->console, "atstop again\r\n");
  EXPECT_EQ(LuaInstances::suspended_instances().size(), 2u);

  // Removed while suspended: it is not started again without a row.
  LuaInstances::remove_instance(gone_instance);
  EXPECT_EQ(LuaInstances::suspended_instances().size(), 1u);

  resume_instances_after_emu_start();
  EXPECT_TRUE(running(0));
  EXPECT_TRUE(running(1));
  EXPECT_EQ(starts("again"), 2u);
  EXPECT_EQ(starts("keep"), 1u);
  EXPECT_EQ(starts("gone"), 1u);
  EXPECT_FALSE(gone_instance->realm);
  EXPECT_TRUE(LuaInstances::suspended_instances().empty());

  // "Close All" while suspended forgets the suspended ones too.
  suspend_instances_for_emu_stop();
  close_all_instances();
  resume_instances_after_emu_start();
  EXPECT_EQ(starts("again"), 2u);
  EXPECT_TRUE(lua_test::manager().get_realms().empty());
}

TEST_F(Instances, TrustMarksTheRowAtOnceAndTheSandboxAtTheNextStart) {
  // os.remove is a guarded no-op in the sandbox: the file survives an untrusted run.
  const fs::path victim = dir / "victim.txt";
  const fs::path p = write("trust.lua", "os.remove([[" + victim.string() + "]])\n");
  std::ofstream(victim) << "x";
  start_script_by_path(p);
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_EQ(LuaInstances::row_text(0), "* " + p.string());

  LuaInstances::toggle_trusted(*LuaInstances::instances()[0]);
  EXPECT_EQ(LuaInstances::row_text(0), "* " + p.string() + " (trusted)");
  EXPECT_TRUE(fs::exists(victim));
  LuaInstances::stop_instance(LuaInstances::instances()[0]);
  EXPECT_EQ(LuaInstances::row_text(0), p.string() + " (trusted)");

  start_script_by_path(p);
  EXPECT_FALSE(fs::exists(victim));
  LuaInstances::toggle_trusted(*LuaInstances::instances()[0]);
  EXPECT_TRUE(g_config.trusted_lua_paths.empty());
}

}  // namespace
