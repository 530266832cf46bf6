// The program's run in this process under Wine: start-up from another folder, the subscriptions and
// initial broadcasts, dropped files (the demo ROM on the real core, a savestate, a movie, several
// files), the dispatcher from the emulation thread, the unfocused pause, a refused and an accepted
// close. Then quillon.exe itself: its window opens, closing it ends the program with 0.
#include "frontend/app.h"

#include <gtest/gtest.h>

#include <atomic>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/app_path.h"
#include "frontend/dispatcher.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/main_context.h"
#include "tests/shell/support/app_run.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/support/capture_double.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using namespace shell_test;

namespace {

bool has_line(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

TEST(WinApp, RunsTheProgramDropsFilesAndClosesOnRequest) {
  const fs::path root = test_paths::scratch_dir("shell-win-app");
  prepare_config(root, false, [](Config& c) {
    c.presenter_type = 0;
    c.core.core_type = 1;
  });
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  SetCurrentDirectoryW(elsewhere.wstring().c_str());
  PresenterRecorder rec;
  BusLog bus;

  // A subscriber to message 1 that hops to the GUI thread when the emulation thread broadcasts.
  std::atomic<int> hops_ok{0}, hops_bad{0};
  auto unsub = Messenger::subscribe(Messenger::Message::emu_launched_changed, [&](bool launched) {
    if (!launched || Main::is_on_gui_thread()) return;
    bool on_gui = false;
    g_main_ctx.dispatcher->invoke([&] { on_gui = Main::is_on_gui_thread(); });
    (on_gui ? hops_ok : hops_bad)++;
  });

  std::vector<uint32_t> subscribed;
  size_t bus_at_last_subscription = 0;
  std::mutex order_mutex;
  std::vector<std::string> order;  // the savestate drop's steps, with their thread
  const auto note = [&](const std::string& what) {
    std::lock_guard lock(order_mutex);
    order.push_back(what + (Main::is_on_gui_thread() ? " gui" : " other"));
  };
  std::thread driver;

  Main::AppSeams seams;
  seams.subscribed = [&](Messenger::Message id) {
    subscribed.push_back(static_cast<uint32_t>(id));
    bus_at_last_subscription = bus.size();
  };
  seams.ready = [&] {
    // Watch the savestate drop's steps on the core's own operations.
    CoreCtx& c = *g_main_ctx.core;
    auto inc = c.vr_wait_increment;
    auto dec = c.vr_wait_decrement;
    auto st = c.st_do_file;
    c.vr_wait_increment = [=] {
      note("increment");
      inc();
    };
    c.vr_wait_decrement = [=] {
      note("decrement");
      dec();
    };
    c.st_do_file = [=](const fs::path& p, CoreSTJob job, const CoreSTCallback& cb, bool ignore) {
      if (job == CoreSTJob::Load) note("load " + u8(p.filename()));
      return st(p, job, cb, ignore);
    };
    HWND hwnd = g_main_ctx.hwnd;
    driver = std::thread([&, hwnd] {
      CoreCtx& core = *g_main_ctx.core;
      const auto drop = [hwnd](const std::vector<fs::path>& files) {
        PostMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(make_hdrop(files)), 0);
      };
      const auto step = [](const char* what) {
        Loggers::view->info("[Test] {}", what);
        Loggers::view->flush();
      };
      [&] {
        step("drop the ROM");
        // A real HDROP of the demo ROM starts it on the real core.
        drop({test_paths::data_dir() / "roms" / "demo.z64"});
        ASSERT_TRUE(wait_until([&] { return core.vr_get_launched() && core.vr_get_core_executing(); }));
        EXPECT_TRUE(wait_until([&] { return hops_ok + hops_bad > 0; }));
        EXPECT_EQ(hops_ok.load(), 1);
        EXPECT_EQ(hops_bad.load(), 0);

        // A savestate saved now and dropped: the wait counter goes up on the GUI thread before the
        // job, which lowers it and queues the load.
        const fs::path state = root / "drop.st";
        std::atomic<bool> saved{false};
        ASSERT_TRUE(core.st_do_file(
            state, CoreSTJob::Save,
            [&](const CoreSTCallbackInfo& i, const std::vector<uint8_t>&) {
              saved = i.result == CoreResult::res_ok;
            },
            false));
        ASSERT_TRUE(wait_until([&] { return saved.load(); }));
        step("drop the savestate");
        drop({state});
        ASSERT_TRUE(wait_until([&] {
          for (const auto& s : rec.statusbar())
            if (s == "Loaded drop.st") return true;
          return false;
        }));
        {
          std::lock_guard lock(order_mutex);
          EXPECT_EQ(order,
                    (std::vector<std::string>{"increment gui", "decrement other", "load drop.st other"}));
        }

        // A movie (upper-case extension) sets read-only at once and broadcasts 10; this one is no
        // movie, and its failure reaches the user.
        g_config.core.vcr_readonly = 0;
        const fs::path movie = root / "broken.QMV";
        std::ofstream(movie, std::ios::binary) << "not a movie";
        const size_t readonly_before = bus.count(10);
        step("drop the movie");
        drop({movie});
        EXPECT_TRUE(wait_until([&] { return !rec.boxes().empty(); }));
        EXPECT_EQ(g_config.core.vcr_readonly, 1);
        EXPECT_EQ(bus.count(10), readonly_before + 1);

        // Only the first of several files counts.
        g_config.core.vcr_readonly = 0;
        const fs::path script = root / "first.lua";
        step("drop two files");
        drop({script, movie});
        // The script gets an instance at the top of the Lua instances (its start fails: there is no file).
        EXPECT_TRUE(wait_until([&] {
          const auto& listed = LuaInstances::instances();
          return !listed.empty() && listed.front()->path == script;
        }));
        EXPECT_EQ(g_config.core.vcr_readonly, 0);
        EXPECT_EQ(bus.count(10), readonly_before + 1);

        // The unfocused pause keeps a paused emulator paused and pauses a running one. It is on only
        // for these steps: other programs' windows on the display take the focus at any time.
        g_config.is_unfocused_pause_enabled = 1;
        step("focus");
        // A real focus change (another program's window) can come between two of these messages and
        // pause or resume as well: a try that met one is made again; a fault fails every try.
        struct FocusTry {
          bool kept_paused = false, paused_when_inactive = false, resumed = false;
          bool all() const { return kept_paused && paused_when_inactive && resumed; }
        } focus;
        for (int attempt = 0; attempt < 3 && !focus.all(); ++attempt) {
          core.vr_pause_emu();
          SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
          SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
          focus.kept_paused = core.vr_get_paused();
          core.vr_resume_emu();
          SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
          focus.paused_when_inactive = core.vr_get_paused();
          SendMessageW(hwnd, WM_ACTIVATE, WA_CLICKACTIVE, 0);
          focus.resumed = !core.vr_get_paused();
        }
        EXPECT_TRUE(focus.kept_paused);
        EXPECT_TRUE(focus.paused_when_inactive);
        EXPECT_TRUE(focus.resumed);
        g_config.is_unfocused_pause_enabled = 0;

        // A refused close leaves everything running and saves nothing.
        step("move and size");
        // Moving stores the position; resizing while a ROM runs leaves the stored size alone.
        const int32_t width_before = g_config.window_width, height_before = g_config.window_height;
        SetWindowPos(hwnd, nullptr, 37, 41, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT r{};
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(g_config.window_x, r.left);
        EXPECT_EQ(g_config.window_y, r.top);
        SetWindowPos(hwnd, nullptr, 0, 0, width_before + 50, height_before + 30,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_EQ(g_config.window_width, width_before);
        EXPECT_EQ(g_config.window_height, height_before);
        step("refused close");
        // A capture runs and the question goes unanswered: the close is refused.
        CaptureDouble::set_capturing(true);
        const size_t saves_before = bus.count(19);
        EXPECT_EQ(SendMessageW(hwnd, WM_CLOSE, 0, 0), 0);
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_TRUE(core.vr_get_launched());
        EXPECT_EQ(bus.count(19), saves_before);
      }();
      step("close");
      // Whatever failed above, the run must end.
      CaptureDouble::set_capturing(false);
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
  };

  const int rc = Main::run(GetModuleHandleW(nullptr), SW_SHOWNORMAL, seams);
  driver.join();
  unsub();
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(g_main_ctx.core->vr_get_launched());
  EXPECT_FALSE(IsWindow(g_main_ctx.hwnd));
  EXPECT_TRUE(g_main_ctx.is_wine);

  // The main window's subscriptions in their order, then the initial broadcasts in theirs.
  EXPECT_EQ(subscribed, (std::vector<uint32_t>{1, 3, 4, 5, 9, 11, 16, 27, 28, 20, 21, 25, 14, 31, 26, 29}));
  std::vector<uint32_t> after;
  const auto entries = bus.entries();
  for (size_t i = bus_at_last_subscription; i < entries.size() && after.size() < 8; ++i)
    // Moves and sizes aside, and the registry's notifications that the actions' bridges post.
    if (entries[i].id != 7 && entries[i].id != 8 && entries[i].id < 32) after.push_back(entries[i].id);
  EXPECT_EQ(after, (std::vector<uint32_t>{6, 9, 10, 1, 2, 5, 17, 20}));

  // The log of the run.
  const std::string log = current_log();
  EXPECT_TRUE(has_line(log, "WinMain"));
  EXPECT_TRUE(has_line(log, "[View] Running under Wine"));
  EXPECT_TRUE(has_line(log, "[View] Active code page: 65001"));
  EXPECT_TRUE(has_line(log, "UOI_TIMERPROC_EXCEPTION_SUPPRESSION) failed"));
  EXPECT_TRUE(has_line(log, "cwd: " + u8(get_app_path().parent_path())));
  EXPECT_TRUE(has_line(log, "[View] Restoring window @"));

  // The close saved the configuration, with the presenter that works under Wine.
  const std::string saved = read_file(root / "config.json");
  EXPECT_NE(saved.find("\"presenter_type\": 1"), std::string::npos);
  EXPECT_EQ(g_config.presenter_type, 1);
}

// quillon.exe itself, started from another folder with its own per-user folder: its window opens, and
// closing the window ends the program with exit code 0 after the start-up lines were logged.
TEST(WinApp, QuillonExeOpensItsWindowAndExitsWithZeroOnClose) {
  const fs::path root = test_paths::scratch_dir("shell-win-app-exe");
  const fs::path exe = root / "quillon.exe";
  fs::copy_file(QUILLON_EXE, exe);
  fs::create_directories(root / "appdata");
  fs::create_directories(root / "elsewhere");
  SetEnvironmentVariableW(L"LOCALAPPDATA", (root / "appdata").wstring().c_str());

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"\"" + exe.wstring() + L"\"";
  ASSERT_TRUE(CreateProcessW(exe.wstring().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             (root / "elsewhere").wstring().c_str(), &si, &pi));
  struct Search {
    DWORD pid;
    HWND found;
  } search{pi.dwProcessId, nullptr};
  const bool opened = wait_until([&] {
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          char cls[64] = {};
          GetClassNameA(h, cls, sizeof cls);
          if (pid != s->pid || std::string(cls) != "myWindowClass" || !IsWindowVisible(h)) return TRUE;
          s->found = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  });
  EXPECT_TRUE(opened);
  if (search.found) {
    // The window shows before the start-up's initial broadcasts give it its title.
    EXPECT_TRUE(wait_until([&] {
      wchar_t title[128] = {};
      GetWindowTextW(search.found, title, 128);
      return std::wstring(title) == L"Quillon 1.5.0-8";
    }));
    PostMessageW(search.found, WM_CLOSE, 0, 0);
  } else {
    TerminateProcess(pi.hProcess, 99);
  }
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 240'000), WAIT_OBJECT_0);
  DWORD code = 1234;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  std::string log;
  for (const auto& e : fs::directory_iterator(root / "logs"))
    if (e.path().extension() == ".log") log = read_file(e.path());
  EXPECT_TRUE(has_line(log, "WinMain"));
  EXPECT_TRUE(has_line(log, "cwd: " + u8(root)));
  EXPECT_TRUE(fs::exists(root / "appdata" / "quillondesk" / "config.json"));
}

}  // namespace
