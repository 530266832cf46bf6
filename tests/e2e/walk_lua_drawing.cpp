// quillon.exe on the triangle ROM; a user opens the Lua instances window (Ctrl+N), adds a script
// through "Add Instance..." and its file dialog, and clicks Start. The script draws with wgui in
// emu.atupdatescreen and with d2d in a plain emu.atpaint function; both drawings appear over the
// game on the screen (read through a screen DC), the game stays visible around them, and a restart
// leaves one pair of overlay windows. Its d2d text, in the default family that a Wine prefix lacks,
// shows too, and d2d measures it. The main window, its text and the instances window go to the
// gallery.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "config/config.h"
#include "tests/e2e/support/e2e_harness.h"
#include "tests/e2e/support/real_input.h"
#include "tests/e2e/support/screen_pixels.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Rgb = e2e::ScreenShot::Rgb;

// The script's text is in the default family of d2d ("Segoe UI", which a Wine prefix lacks); the size
// d2d measures for it goes to the file named by the global `size_path`, or the error that measuring
// raised.
constexpr const char* k_script = R"lua(
local yellow = d2d.create_brush(1, 1, 0, 1)
local white = d2d.create_brush(1, 1, 1, 1)
local ok, size = pcall(d2d.get_text_size, "QUILLON TEXT", "Segoe UI", 40, 1000, 1000)
local f = io.open(size_path, "w")
f:write(ok and string.format("%d %d", size.width, size.height) or ("error " .. tostring(size)))
f:close()
emu.atupdatescreen(function()
  wgui.setbrush("#00ffff")
  wgui.setpen("#00ffff")
  wgui.rect(20, 20, 120, 120)
end)
emu.atpaint(function()
  d2d.fill_rectangle(200, 20, 300, 120, yellow)
  d2d.draw_text(20, 150, 500, 220, "QUILLON TEXT", "Segoe UI", 40, 700, 0, 0, 0, 0, white)
end)
)lua";

// The text's box in the client area, and how many of its pixels are white.
constexpr RECT k_text_box{20, 150, 500, 220};
int white_pixels_of_text(HWND main) {
  const e2e::ScreenShot shot = e2e::shoot_client(main);
  int n = 0;
  for (int y = k_text_box.top; y < k_text_box.bottom && y < shot.height; ++y)
    for (int x = k_text_box.left; x < k_text_box.right && x < shot.width; ++x) {
      const Rgb c = shot.at(x, y);
      n += c.r > 200 && c.g > 200 && c.b > 200;
    }
  return n;
}

// Points of the main window's client area: the overlays lie at its origin, the game picture fills
// it from the top (console pixel (x, y) at (2x + 1, 2y + 1)).
constexpr e2e::PixelProbe k_probes[] = {
    {"the wgui square (cyan)", 70, 70, [](Rgb c) { return c.r < 40 && c.g > 200 && c.b > 200; }},
    {"the d2d square (yellow)", 250, 70, [](Rgb c) { return c.r > 200 && c.g > 200 && c.b < 40; }},
    {"the game's red corner beside them", 89, 397, [](Rgb c) { return c.r > 200 && c.g + c.b < 60; }},
};

// Whether every probe shows what it should; `last` tells what the screen showed.
bool drawing_shown(HWND main, std::string& last) {
  last.clear();
  return e2e::probes_match(e2e::shoot_client(main), k_probes, 1, 0, last);
}

// The program's overlay windows (class "lua_overlay") and how many of them are visible.
struct Overlays {
  std::set<HWND> all;
  int visible = 0;
};
Overlays overlays_of(DWORD pid) {
  struct Search {
    DWORD pid;
    Overlays found;
  } s{pid, {}};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        char cls[64] = {};
        GetClassNameA(h, cls, sizeof cls);
        if (owner != s->pid || std::string(cls) != "lua_overlay") return TRUE;
        s->found.all.insert(h);
        if (IsWindowVisible(h)) ++s->found.visible;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

TEST(E2EWalkLuaDrawing, AScriptStartedFromTheInstancesWindowDrawsOverTheGame) {
  e2e::Case c;
  c.name = "walk-lua-drawing";
  c.timeout_ms = 100'000;
  const fs::path root = e2e::prepare(c);
  const fs::path rom = root / "triangle.z64";
  fs::copy_file(test_paths::data_dir() / "roms" / "video_triangle.z64", rom,
                fs::copy_options::overwrite_existing);
  const fs::path script = root / "draw.lua";
  const fs::path size_file = root / "text_size.txt";
  std::ofstream(script, std::ios::binary) << "size_path = [==[" << e2e::u8(size_file) << "]==]\n" << k_script;
  c.args = {"--rom", e2e::u8(rom)};
  c.edit = [](Config& cfg) { cfg.selected_video_plugin = ""; };

  std::string failure;  // the step that did not come, with what was seen
  bool drawn = false, drawn_after_restart = false, text_drawn = false;
  int text_pixels = 0;
  int overlays_after_restart = -1;
  c.while_running = [&](DWORD pid) {
    HWND main = nullptr, game = nullptr;
    const auto fail = [&](const std::string& what) {
      failure = what;
      if (main) PostMessageW(main, WM_CLOSE, 0, 0);
      return true;
    };
    std::string last;
    if (!e2e::wait_until(
            [&] {
              main = e2e::find_main_window(pid);
              game = main ? e2e::find_child_of_class(main, "game_control") : nullptr;
              return game && IsWindowVisible(game) &&
                     k_probes[2].expected(e2e::shoot_client(main).at(89, 397));
            },
            30s))
      return fail("waited 30 s for the game picture in the main window");

    SetForegroundWindow(main);
    e2e::press_chord({VK_CONTROL, 'N'});
    HWND instances = nullptr;
    if (!e2e::wait_until(
            [&] { return (instances = e2e::find_titled_window(pid, L"Lua Instances")) != nullptr; }, 10s))
      return fail("waited 10 s for the \"Lua Instances\" window after Ctrl+N");

    HWND add = e2e::find_control(instances, 10145);
    if (!add) return fail("the instances window has no \"Add Instance...\" button");
    e2e::click_window(add);
    HWND picker = nullptr;
    if (!e2e::wait_until([&] { return (picker = e2e::find_owned_dialog(pid, instances)) != nullptr; }, 10s))
      return fail("waited 10 s for the file dialog of \"Add Instance...\"");
    e2e::wait_until([&] { return GetForegroundWindow() == picker; }, 2s);
    const std::wstring typed = fs::path(script).make_preferred().wstring();
    e2e::type_text(typed);
    e2e::press_chord({VK_RETURN});
    HWND path = nullptr;
    if (!e2e::wait_until(
            [&] {
              path = e2e::find_control(instances, 10150);
              return path && e2e::text_of(path) == typed;
            },
            10s)) {
      std::string shown = path ? e2e::u8(fs::path(e2e::text_of(path))) : "no path field";
      std::string dialog = IsWindow(picker) ? " (the file dialog is still open)" : "";
      return fail("waited 10 s for the new instance's pane to show the script's path; it shows \"" + shown +
                  "\"" + dialog);
    }

    // Beside the main window, as a user keeps it to watch the game (over it, Wine would show the
    // overlays on top of it).
    RECT main_rect{};
    GetWindowRect(main, &main_rect);
    SetWindowPos(instances, nullptr, main_rect.right + 10, main_rect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND start = e2e::find_control(instances, 10154);
    if (!start) return fail("the pane has no Start button");
    // The left part of the split button (its right part opens the Trusted Mode menu).
    e2e::click_window(start, 0.3);
    drawn = e2e::wait_until([&] { return drawing_shown(main, last); }, 10s);
    text_drawn = e2e::wait_until([&] { return white_pixels_of_text(main) > 200; }, 5s);
    text_pixels = white_pixels_of_text(main);
    e2e::save_to_gallery(e2e::shoot_window(main), "walk_lua_drawing_main_window");
    e2e::save_to_gallery(e2e::shoot_client(main), "walk_lua_text");
    e2e::save_to_gallery(e2e::shoot_window(instances), "walk_lua_drawing_lua_instances");
    if (!drawn) failure = "waited 10 s for the script's drawing over the game; the screen showed" + last;

    // Restart: the old realm's overlays go, the new one's come.
    if (!e2e::wait_until([&] { return e2e::text_of(start) == L"Restart"; }, 5s))
      return fail("waited 5 s for the Start button to read \"Restart\"");
    const std::set<HWND> before = overlays_of(pid).all;
    e2e::click_window(start, 0.3);
    // The restart is done once no overlay of the first run is left and the new pair is shown.
    Overlays after;
    const bool replaced = e2e::wait_until(
        [&] {
          after = overlays_of(pid);
          for (HWND h : before)
            if (after.all.count(h)) return false;
          return after.visible == 2;
        },
        5s);
    overlays_after_restart = static_cast<int>(after.all.size());
    if (!replaced)
      failure += "; waited 5 s for the restart to replace the overlays: " + std::to_string(after.all.size()) +
                 " overlay windows, " + std::to_string(after.visible) + " of them visible";
    drawn_after_restart = e2e::wait_until([&] { return drawing_shown(main, last); }, 10s);
    if (!drawn_after_restart) failure += "; after the restart the screen showed" + last;
    PostMessageW(main, WM_CLOSE, 0, 0);
    return true;
  };
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_TRUE(drawn) << failure;
  EXPECT_TRUE(text_drawn) << "white pixels of d2d.draw_text's text: " << text_pixels;
  // What d2d.get_text_size measured: a size, not an error.
  const std::string measured = e2e::read_file(size_file);
  int w = 0, h = 0;
  EXPECT_EQ(std::sscanf(measured.c_str(), "%d %d", &w, &h), 2) << measured;
  EXPECT_GT(w, 100) << measured;
  EXPECT_GT(h, 20) << measured;
  EXPECT_EQ(overlays_after_restart, 2) << "overlay windows after a restart" << failure;
  EXPECT_TRUE(drawn_after_restart) << failure;
  EXPECT_EQ(o.log.find("must be called from"), std::string::npos) << o.log;
  EXPECT_EQ(o.exit_code, 0u);
}

}  // namespace
