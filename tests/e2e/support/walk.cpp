#include "tests/e2e/support/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "frontend/actions/app_action_paths.h"

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/menu_tree.h"
#include "frontend/string_conv.h"
#include "tests/support/app_action_doubles.h"
#include "tests/support/screen_pixels_win32.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/png_writer.h"

namespace fs = std::filesystem;

namespace walk {

bool wait_for_quietly(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::string& what) {
  if (wait_for_quietly(done, limit)) return true;
  ADD_FAILURE() << "waited " << limit.count() << " ms for " << what;
  return false;
}

// ---- Keys -------------------------------------------------------------------------------------------

namespace {

INPUT key_input(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN || vk == VK_HOME || vk == VK_END)
    in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  return in;
}

// Says so when SendInput did not take every event.
void send_inputs(std::vector<INPUT> in) {
  const UINT sent = SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  if (sent != in.size())
    std::fprintf(stderr, "SendInput took %u of %zu events (error %lu)\n", sent, in.size(), GetLastError());
}

void send_key(WORD vk, bool up) {
  send_inputs({key_input(vk, up)});
  std::this_thread::sleep_for(60ms);
}

// Taps the keys in one SendInput: nothing comes between them in the input queue.
void taps(const std::vector<WORD>& keys) {
  std::vector<INPUT> in;
  for (WORD k : keys) {
    in.push_back(key_input(k, false));
    in.push_back(key_input(k, true));
  }
  if (!in.empty()) send_inputs(in);
  std::this_thread::sleep_for(100ms);
}

}  // namespace

void key_down(WORD vk) {
  send_key(vk, false);
}
void key_up(WORD vk) {
  send_key(vk, true);
}
void tap(WORD vk) {
  taps({vk});
}
void chord(const std::vector<WORD>& keys) {
  std::vector<INPUT> in;
  for (WORD k : keys) in.push_back(key_input(k, false));
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) in.push_back(key_input(*it, true));
  send_inputs(in);
  std::this_thread::sleep_for(100ms);
}

namespace {

std::string held_keys() {
  std::string out;
  for (int vk = 1; vk < 256; ++vk)
    if (GetAsyncKeyState(vk) & 0x8000) out += " " + std::to_string(vk);
  return out.empty() ? " none" : out;
}

}  // namespace

std::string focus_report(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (!GetGUIThreadInfo(thread, &info)) return "(no thread input)";
  const auto name = [](HWND h) {
    if (!h) return std::string("none");
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p ", static_cast<void*>(h));
    return std::string(buffer) + class_of(h) + " \"" + title_of(h) + "\"" + (IsWindow(h) ? "" : " (gone)");
  };
  HWND fg = GetForegroundWindow();
  return "foreground " + name(fg) + " (thread " + std::to_string(GetWindowThreadProcessId(fg, nullptr)) +
         "), the window's thread " + std::to_string(thread) + ": active " + name(info.hwndActive) +
         ", focus " + name(info.hwndFocus) + ", capture " + name(info.hwndCapture) + ", menu owner " +
         name(info.hwndMenuOwner) + ", flags 0x" + std::to_string(info.flags) + ", keys held:" +
         held_keys();
}

bool bring_to_front(HWND window) {
  if (GetForegroundWindow() == window) return true;
  SetForegroundWindow(window);
  return wait_for([&] { return GetForegroundWindow() == window || (SetForegroundWindow(window), false); }, 5s,
                  "the window " + title_of(window) + " to come to the front");
}

// ---- Menus ------------------------------------------------------------------------------------------

namespace {

// The window's pixels as the screen shows them (BGRA, rows top-down).
std::vector<uint8_t> grab(HWND window, int& w, int& h) {
  return test_screen::window_pixels(window, w, h);
}

// The program's action table, registered in this process on doubles: the same bar the program builds.
struct Table {
  action_doubles::Harness harness;
  MenuItem root;
  std::vector<MenuItem*> bar;
  Table() {
    AppActions::add();
    const MenuTree::Filters main_filters{std::nullopt, std::string("Quillon > Piano Roll > *"), std::nullopt};
    root = MenuTree::build_tree(ActionManager::get_actions_matching_filter("*"), main_filters);
    bar = MenuTree::bar_entries(root, false);
  }
};

Table& table() {
  static Table t;
  return t;
}

bool find(const MenuItem& item, const std::string& path, std::vector<int>& trail) {
  for (size_t i = 0; i < item.children.size(); ++i) {
    const MenuItem& child = item.children[i];
    trail.push_back(static_cast<int>(i));
    if (child.action_path == path || find(child, path, trail)) return true;
    trail.pop_back();
  }
  return false;
}

bool in_menu_mode(HWND main) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info) && (info.flags & GUI_INMENUMODE);
}

int popups_shown(DWORD pid) {
  struct Search {
    DWORD pid;
    int count;
  } s{pid, 0};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == s->pid && IsWindowVisible(h) && class_of(h) == "#32768") ++s->count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.count;
}

// The topmost shown menu of the process: the one that opened last.
HWND newest_popup(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } s{pid, nullptr};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner != s->pid || !IsWindowVisible(h) || class_of(h) != "#32768") return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The top row of the menu's highlighted item, as the screen shows it; -1 when none is highlighted.
// Another process's menu can't be asked which item is selected, so its pixels tell.
int highlight_top(HWND popup) {
  int w = 0, h = 0;
  const std::vector<uint8_t> px = grab(popup, w, h);
  if (px.empty()) return -1;
  const COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
  const int x = std::min(6, w - 1);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = &px[(size_t(y) * w + x) * 4];
    if (std::abs(p[2] - GetRValue(c)) < 12 && std::abs(p[1] - GetGValue(c)) < 12 &&
        std::abs(p[0] - GetBValue(c)) < 12)
      return y;
  }
  return -1;
}

// After a failed choice: out of the menus, so that the next case starts from the game.
void leave_menu(HWND main) {
  for (int i = 0; i < 4 && in_menu_mode(main); ++i) {
    tap(VK_ESCAPE);
    std::this_thread::sleep_for(100ms);
  }
}

// One key that moves the highlight, sent again while the highlight stays where it was (a key the
// menu took before it was ready moves nothing).
// A key sent again may be taken late as well as the first: once the highlight has moved, a second move
// soon after is undone with the opposite key.
bool step(HWND popup, WORD key, bool undo_late = true) {
  const int before = highlight_top(popup);
  for (int attempt = 0; attempt < 4; ++attempt) {
    tap(key);
    const auto deadline = std::chrono::steady_clock::now() + 1000ms;
    while (std::chrono::steady_clock::now() < deadline) {
      const int moved = highlight_top(popup);
      if (moved != before) {
        if (attempt == 0 || !undo_late) return true;
        std::this_thread::sleep_for(500ms);
        const int settled = highlight_top(popup);
        if (settled == moved || settled < 0) return true;
        return step(popup, key == VK_DOWN ? VK_UP : VK_DOWN, false);
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  return false;
}

// Highlights the item at `index` (separators not counted): first the first item (Up until the
// highlight is at the top), then Down, each step seen on the screen.
bool move_to(HWND popup, int index) {
  if (!popup) return false;
  std::this_thread::sleep_for(150ms);
  if (highlight_top(popup) < 0 && !step(popup, VK_DOWN)) return false;
  for (int guard = 0; guard < 40 && highlight_top(popup) > 6; ++guard)
    if (!step(popup, VK_UP)) return false;
  if (highlight_top(popup) > 6) return false;
  for (int i = 0; i < index; ++i)
    if (!step(popup, VK_DOWN)) return false;
  return true;
}

POINT corner_of(HWND window) {
  RECT r{};
  if (!window || !GetWindowRect(window, &r)) return {INT32_MIN, INT32_MIN};
  return {r.left, r.top};
}

// Where each bar entry's menu opens relative to the first entry's: the program's bar (the texts of
// the action table) laid out on a window of this process as wide as the main window, in the same
// fonts. A menu opens below its entry's left edge.
std::vector<POINT> bar_offsets(HWND main) {
  RECT wr{};
  GetWindowRect(main, &wr);
  HMENU bar = CreateMenu();
  for (const MenuItem* e : table().bar)
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), MenuTree::item_text(*e).c_str());
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE)) & ~WS_VISIBLE;
  HWND probe = CreateWindowExA(0, "STATIC", "", style, wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top,
                               nullptr, bar, GetModuleHandleA(nullptr), nullptr);
  std::vector<POINT> out;
  RECT first{};
  GetMenuItemRect(probe, bar, 0, &first);
  for (int i = 0; i < GetMenuItemCount(bar); ++i) {
    RECT r{};
    GetMenuItemRect(probe, bar, i, &r);
    out.push_back({r.left - first.left, r.bottom - first.bottom});
  }
  DestroyWindow(probe);  // and the bar with it
  return out;
}

// The bar entry whose menu opens nearest `at`, given where the first entry's opened.
int entry_at(POINT at, POINT first, const std::vector<POINT>& offsets) {
  int best = -1;
  long best_distance = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const long d = std::abs(at.x - first.x - offsets[i].x) + std::abs(at.y - first.y - offsets[i].y);
    if (best < 0 || d < best_distance) best = static_cast<int>(i), best_distance = d;
  }
  return best;
}

// From the bar (entered, its first entry highlighted) to the open menu of entry `index`. Down opens the
// highlighted entry's menu; where it opens tells which entry that is (a key Wine lost, or one it took
// late after it was sent again, shows there), then Escape closes it (the bar keeps the highlight) and
// Right or Left moves the highlight toward the entry, until its menu is the one open.
bool open_bar_menu(HWND main, DWORD pid, int index, std::string& trail) {
  const auto one_open = [&] { return popups_shown(pid) == 1; };
  const auto down = [&] {
    for (int attempt = 0; attempt < 3 && !one_open(); ++attempt) {
      tap(VK_DOWN);
      wait_for_quietly(one_open, 2s);
    }
    return one_open();
  };
  if (!down()) {
    trail += " no menu at Down";
    return false;
  }
  const std::vector<POINT> offsets = bar_offsets(main);
  const POINT first = corner_of(newest_popup(pid));
  for (int step = 0; step < 3 * static_cast<int>(offsets.size()); ++step) {
    const int at = entry_at(corner_of(newest_popup(pid)), first, offsets);
    trail += " " + std::to_string(at);
    if (at == index) return true;
    for (int e = 0; e < 3 && popups_shown(pid) > 0; ++e) {
      tap(VK_ESCAPE);
      wait_for_quietly([&] { return popups_shown(pid) == 0; }, 1s);
    }
    if (popups_shown(pid) > 0 || !in_menu_mode(main)) {
      trail += " left the bar";
      return false;
    }
    tap(at < index ? VK_RIGHT : VK_LEFT);
    if (!down()) {
      trail += " no menu at Down";
      return false;
    }
  }
  return false;
}

}  // namespace

std::optional<std::vector<int>> menu_positions(const std::string& action_path) {
  Table& t = table();
  const std::string path = ActionManager::normalize_path(action_path);
  for (size_t i = 0; i < t.bar.size(); ++i) {
    std::vector<int> trail{static_cast<int>(i)};
    if (find(*t.bar[i], path, trail)) return trail;
  }
  return std::nullopt;
}

bool choose_from_menu(HWND main, const std::string& action_path) {
  const auto positions = menu_positions(action_path);
  if (!positions) {
    ADD_FAILURE() << "no menu item for " << action_path;
    return false;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  if (!bring_to_front(main)) return false;
  // What the system does when Alt is released alone: the main window takes every key itself (its
  // Alt combinations are hotkeys), so the bar is entered as the system would enter it, and the rest
  // is real keys.
  // The bar's menu opens, or the walk leaves the bar and starts again (a lost key).
  bool opened = false;
  std::string trail;  // the entries whose menus opened, for the failure's message
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    trail += attempt ? "; again:" : "";
    PostMessageW(main, WM_SYSCOMMAND, SC_KEYMENU, 0);
    if (!wait_for([&] { return in_menu_mode(main); }, 5s, "the menu bar to take the keys")) return false;
    std::this_thread::sleep_for(200ms);
    opened = open_bar_menu(main, pid, (*positions)[0], trail);
    if (!opened) {
      taps({VK_ESCAPE, VK_ESCAPE});
      wait_for_quietly([&] { return !in_menu_mode(main); }, 3s);
    }
  }
  if (!opened) {
    ADD_FAILURE() << "the bar's menu of " << action_path << " (entry " << (*positions)[0]
                  << ") did not open; the menus of the entries that opened:" << trail;
    return false;
  }
  for (size_t level = 1; level < positions->size(); ++level) {
    const int shown = static_cast<int>(level);
    if (!wait_for([&] { return popups_shown(pid) >= shown; }, 5s,
                  "menu level " + std::to_string(level) + " of " + action_path + " to open; " +
                      focus_report(main))) {
      leave_menu(main);
      return false;
    }
    if (!move_to(newest_popup(pid), (*positions)[level])) {
      ADD_FAILURE() << "the keys did not move the highlight of menu level " << level << " of " << action_path;
      leave_menu(main);
      return false;
    }
    // Into the submenu: Right again while it stays shut.
    for (int attempt = 0; level + 1 < positions->size() && attempt < 3; ++attempt) {
      tap(VK_RIGHT);
      const auto deadline = std::chrono::steady_clock::now() + 1500ms;
      bool in = false;
      while (!in && std::chrono::steady_clock::now() < deadline) {
        in = popups_shown(pid) > shown;
        std::this_thread::sleep_for(20ms);
      }
      if (in) break;
    }
  }
  if (std::getenv("WALK_MENU_PICTURES")) {
    std::this_thread::sleep_for(300ms);
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          DWORD owner = 0;
          GetWindowThreadProcessId(h, &owner);
          static int n = 0;
          if (owner == static_cast<DWORD>(lp) && IsWindowVisible(h) && class_of(h) == "#32768")
            save_picture(h, "debug_menu_" + std::to_string(n++));
          return TRUE;
        },
        static_cast<LPARAM>(pid));
  }
  // Enter again while the menu stays open: a key the menu was not ready for is lost, as above.
  for (int attempt = 0; attempt < 4; ++attempt) {
    tap(VK_RETURN);
    const auto deadline = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < deadline) {
      if (popups_shown(pid) == 0) return true;
      std::this_thread::sleep_for(20ms);
    }
  }
  ADD_FAILURE() << "the menu stayed open after Enter on " << action_path;
  leave_menu(main);
  return false;
}

// ---- Windows ----------------------------------------------------------------------------------------

std::string title_of(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return wstring_to_string(text);
}

std::string class_of(HWND window) {
  char name[128] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::vector<HWND> other_windows(DWORD pid, HWND main, const std::vector<HWND>& known) {
  struct Search {
    DWORD pid;
    HWND main;
    const std::vector<HWND>& known;
    std::vector<HWND> found;
  } s{pid, main, known, {}};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner != s->pid || h == s->main || !IsWindowVisible(h)) return TRUE;
        if (std::find(s->known.begin(), s->known.end(), h) != s->known.end()) return TRUE;
        const std::string cls = class_of(h);
        // Menus, tooltips and the IME's windows come and go on their own.
        if (cls == "#32768" || cls == "tooltips_class32" || cls == "IME" || cls == "lua_overlay") return TRUE;
        s->found.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND wait_for_window(DWORD pid, HWND main, const std::string& title, std::chrono::milliseconds limit,
                     const std::vector<HWND>& known) {
  HWND found = nullptr;
  wait_for(
      [&] {
        for (HWND h : other_windows(pid, main, known))
          if (title_of(h).rfind(title, 0) == 0) {
            found = h;
            return true;
          }
        return false;
      },
      limit, "a window titled \"" + title + "\"");
  return found;
}

bool save_picture(HWND window, const std::string& name) {
  int w = 0, h = 0;
  const std::vector<uint8_t> pixels = grab(window, w, h);
  if (pixels.empty()) return false;
  const fs::path folder = fs::path(WALK_GALLERY).make_preferred();
  std::error_code ec;
  fs::create_directories(folder, ec);
  return view_host::write_png(folder / (name + ".png"), w, h, pixels);
}

bool save_settled_picture(HWND window, const std::string& name) {
  int w = 0, h = 0;
  std::vector<uint8_t> last = grab(window, w, h);
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(150ms);
    std::vector<uint8_t> now = grab(window, w, h);
    if (!now.empty() && now == last) break;
    last = std::move(now);
  }
  return save_picture(window, name);
}

// ---- Dialogs ----------------------------------------------------------------------------------------

const std::vector<WORD> k_last_button = {VK_TAB, VK_RETURN};
const std::vector<WORD> k_alt_f4 = {0};

namespace {

// The window takes keys: its thread has put the keyboard focus inside it and answers messages, and the
// focus stays where it is for a moment. A file dialog shows before it has finished browsing to its
// folder, and a key sent meanwhile went to a control that was then replaced and was lost.
bool ready_for_keys(HWND window) {
  HWND last = nullptr;
  int same = 0;
  return wait_for_quietly(
      [&] {
        DWORD_PTR ignored = 0;
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored)) return false;
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return false;
        HWND focus = info.hwndFocus;
        if (!focus || (focus != window && !IsChild(window, focus))) {
          same = 0;
          return false;
        }
        same = focus == last ? same + 1 : 0;
        last = focus;
        return same >= 5;  // about 100 ms
      },
      5s);
}

}  // namespace

bool close_windows(DWORD pid, HWND main, const std::vector<HWND>& known, const std::vector<WORD>& keys,
                   const std::string& what) {
  const auto opened = [&] { return other_windows(pid, main, known); };
  // Under Wine a key now and then does nothing in a dialog that has the foreground and its focus in
  // a control, with no key held and every event taken by SendInput (seen in the system's file
  // dialogs and the settings): the keys are sent again, as a user presses again, then Alt+F4.
  std::string tried;
  for (int attempt = 0; attempt < 4 && !opened().empty(); ++attempt) {
    HWND front = opened().front();
    bring_to_front(front);
    ready_for_keys(front);
    if (attempt < 3 && keys != k_alt_f4) {
      taps(keys);
    } else {
      chord({VK_MENU, VK_F4});
    }
    // A loaded machine takes seconds to close a dialog with its pictures (the settings' pages).
    if (wait_for_quietly([&] { return opened().empty(); }, attempt < 3 ? 6s : 10s)) break;
    tried += "\n  after attempt " + std::to_string(attempt + 1) + ": " + focus_report(front);
  }
  if (!tried.empty()) std::fprintf(stderr, "closing %s took again:%s\n", what.c_str(), tried.c_str());
  if (opened().empty()) return true;
  ADD_FAILURE() << "the keys and Alt+F4 leave the window of " << what << " open: " << title_of(opened().front())
                << tried;
  PostMessageW(opened().front(), WM_CLOSE, 0, 0);  // not a user's way: only so that the next case starts clean
  wait_for_quietly([&] { return opened().empty(); }, 10s);
  return false;
}

void open_and_close(DWORD pid, HWND main, const std::filesystem::path& state, const Dialog& d, bool paused) {
  SCOPED_TRACE(*d.action + (paused ? " (paused)" : " (running)"));
  const auto before = fresh_state(state);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->paused, paused);
  const std::vector<HWND> known = other_windows(pid, main);
  ASSERT_TRUE(choose_from_menu(main, *d.action));
  HWND window = wait_for_window(pid, main, d.title, 10s, known);
  ASSERT_NE(window, nullptr);
  // The menu's resume has had its time (60 ms) while the window is open: a modal dialog keeps the
  // emulation paused, a modeless window gets it back as it was.
  std::this_thread::sleep_for(200ms);
  save_picture(window, "walk_" + d.picture + (paused ? "_paused" : ""));
  ASSERT_TRUE(close_windows(pid, main, known, d.close_keys, *d.action));
  const auto after = fresh_state(state);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->paused, paused) << "the pause state after " << *d.action;
  if (!paused) EXPECT_TRUE(frames_advance(state)) << "the game runs again after " << *d.action;
}

// ---- The probe --------------------------------------------------------------------------------------

std::string probe_script(const fs::path& state_path, uint32_t ram_address) {
  std::ostringstream s;
  s << "local path = [==[" << e2e::u8(state_path) << "]==]\n"
    << "local address = " << (0x80000000u | ram_address) << "\n"
    << "local serial = 0\n"
    << "emu.atinterval(function()\n"
    << "  serial = serial + 1\n"
    << "  local f = io.open(path, 'w')\n"
    << "  if not f then return end\n"
    << "  local ok, name = pcall(movie.get_filename)\n"
    << "  local playing = ok and type(name) == 'string' and name ~= '' and 1 or 0\n"
    << "  local rok, ro = pcall(movie.get_readonly)\n"
    << "  local readonly = rok and ro and 1 or 0\n"
    << "  f:write(string.format('%d %d %d %d %d %d %d end\\n', emu.getpause() and 1 or 0, "
       "memory.readdword(0x80100000),\n"
    << "                        memory.readdword(address), serial, emu.framecount(), playing, readonly))\n"
    << "  f:close()\n"
    << "end)\n";
  return s.str();
}

std::optional<State> read_state(const fs::path& state_path) {
  std::ifstream in(state_path);
  State s;
  int paused = 0;
  int64_t ram = 0;
  int movie = 0, readonly = 0;
  std::string end;
  // Read while the probe rewrites it, a file may be cut short: its last word tells.
  if (!(in >> paused >> s.frame >> ram >> s.serial >> s.movie_frame >> movie >> readonly >> end) ||
      end != "end")
    return std::nullopt;
  s.movie = movie != 0;
  s.readonly = readonly != 0;
  s.paused = paused != 0;
  s.ram = static_cast<uint32_t>(ram);
  return s;
}

std::optional<State> fresh_state(const fs::path& state_path) {
  const auto first = read_state(state_path);
  const int64_t after = first ? first->serial : -1;
  std::optional<State> now;
  wait_for(
      [&] {
        now = read_state(state_path);
        return now && now->serial > after + 1;
      },
      10s, "the probe to write a new state");
  return now;
}

bool frames_advance(const fs::path& state_path) {
  const auto before = fresh_state(state_path);
  if (!before) return false;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto now = read_state(state_path);
    if (now && now->frame > before->frame + 5) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// ---- The case ---------------------------------------------------------------------------------------

fs::path rom(const std::string& name) {
  return test_paths::data_dir() / "roms" / name;
}

e2e::Outcome run(const Walk& w) {
  e2e::Case c;
  c.name = w.name;
  const fs::path root = e2e::prepare(c);
  const fs::path state = root / "probe_state.txt";
  std::error_code ec;
  fs::remove(state, ec);
  std::ofstream(root / "probe.lua") << probe_script(state, w.ram_address) << w.script;
  c.args = {"--rom", e2e::u8(w.rom), "--lua", e2e::u8(root / "probe.lua")};
  c.args.insert(c.args.end(), w.extra_args.begin(), w.extra_args.end());
  c.timeout_ms = w.timeout_ms;
  c.audio_driver = w.audio_driver;
  c.edit = [&](Config& cfg) {
    cfg.silent_mode = 0;
    cfg.selected_video_plugin = "";
    cfg.selected_audio_plugin = "";
    cfg.selected_input_plugin = "";
    cfg.selected_rsp_plugin = "";
    cfg.is_unfocused_pause_enabled = 0;
    if (w.edit) w.edit(cfg);
  };
  c.while_running = [&](DWORD pid) {
    HWND main = e2e::find_main_window(pid);
    if (!main) return false;
    if (!read_state(state)) return false;  // the game and the probe run
    // The script from the command line opened the Lua instances window: closed as a user closes it,
    // so that the walk's windows are the only ones it opens.
    for (HWND h : other_windows(pid, main))
      if (title_of(h) == "Lua Instances") {
        // Alt+F4 again while it stays open: a chord the window was not ready for is lost.
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
          bring_to_front(h);
          chord({VK_MENU, VK_F4});
          closed = wait_for_quietly([&] { return !IsWindowVisible(h); }, 3s);
        }
        if (!closed) ADD_FAILURE() << "three Alt+F4 and the Lua instances window stays open";
      }
    w.body(pid, main, state);
    save_picture(main, w.name + "_main");
    const std::vector<HWND> before_close = other_windows(pid, main);
    PostMessageW(main, WM_CLOSE, 0, 0);
    if (!wait_for([&] { return !IsWindow(main); }, 10s, "the main window to close")) {
      for (HWND h : other_windows(pid, main, before_close)) {
        ADD_FAILURE() << "open at the close: \"" << title_of(h) << "\"";
        save_picture(h, w.name + "_at_close");
      }
    }
    return true;
  };
  return e2e::run(c);
}

bool press_until(HWND main, WORD key, const std::function<bool(const State&)>& done, const std::filesystem::path& state,
                 const std::string& what) {
  return chord_until(main, {key}, done, state, what);
}

bool chord_until(HWND main, const std::vector<WORD>& keys, const std::function<bool(const State&)>& done,
                 const std::filesystem::path& state, const std::string& what) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    bring_to_front(main);
    chord(keys);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto s = read_state(state);
      if (s && done(*s)) return true;
      std::this_thread::sleep_for(20ms);
    }
    std::fprintf(stderr, "no sign of %s after a press; %s\n", what.c_str(), focus_report(main).c_str());
  }
  ADD_FAILURE() << "three presses and no sign of " << what;
  return false;
}

}  // namespace walk
