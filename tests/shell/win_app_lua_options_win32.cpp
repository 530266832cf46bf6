// The settings' Lua options in the running program (a run of its own: the program runs once per
// process): editable until a script runs, read-only while it runs, editable again once it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main_context.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/settings/option_model.h"
#include "tests/shell/support/app_run.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using namespace shell_test;

namespace {

TEST(WinApp, ThePresenterOptionsAreReadOnlyWhileAScriptRuns) {
  const fs::path root = test_paths::scratch_dir("shell-win-app-lua-options");
  prepare_config(root, false, [](Config&) {});
  const fs::path script = root / "waits.lua";
  const std::vector<std::string> names = {"Presenter", "Lazy Renderer Initialization"};
  const fs::path runs = root / "runs.lua";
  std::vector<std::string> before, during, after, while_real;
  bool started = false;
  std::string console;
  const auto reasons = [&] {
    std::vector<std::string> out;
    for (const OptionGroup& group : ConfigDialog::get_option_groups())
      for (const OptionItem& item : group.items)
        if (std::find(names.begin(), names.end(), item.name) != names.end())
          out.push_back(item.get_readonly_reason().value_or("editable"));
    return out;
  };
  Main::AppSeams seams;
  seams.ready = [&] {
    before = reasons();
    // A script as the Lua host counts it: a realm in the registry from its start to its stop.
    const auto realm = LuaRealm::create(
        script, [](const LuaRealm*) {}, [](const LuaRealm*, const std::string&) {});
    LuaRealmManager::get_instance().add(realm);
    during = reasons();
    LuaRealmManager::get_instance().remove(realm.get());
    after = reasons();
    // A real script started by its path, as the command line and the instances window start one: it
    // runs the Lua host's texts, which the program's resources carry, before its own first line.
    std::ofstream(runs) << "print('running')\n";
    start_script_by_path(runs);
    for (const auto& i : LuaInstances::instances())
      if (i->path == runs) {
        started = i->realm != nullptr;
        console = i->console;
      }
    while_real = reasons();
    stop_all_instances();
    PostMessageW(g_main_ctx.hwnd, WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(Main::run(GetModuleHandleW(nullptr), SW_SHOWNORMAL, seams), 0);
  const std::string locked = "All Lua scripts need to be stopped before changing this option";
  EXPECT_EQ(before, (std::vector<std::string>{"editable", "editable"}));
  EXPECT_EQ(during, (std::vector<std::string>{locked, locked}));
  EXPECT_EQ(after, (std::vector<std::string>{"editable", "editable"}));
  EXPECT_TRUE(started) << console;
  EXPECT_NE(console.find("running"), std::string::npos) << console;
  EXPECT_EQ(while_real, (std::vector<std::string>{locked, locked}));
}

}  // namespace
