// The piano roll as a real window under Wine over the fake movie engine (recording, paused, seek
// savestates every 100): its columns and cells, keys, mouse painting, the stick, the title, the row
// images, the Edit menu, closing while a broadcast waits for the GUI thread, and reopening.
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "frontend/actions/action_manager.h"
#include "frontend/actions/action_menu.h"
#include "frontend/messenger.h"
#include "frontend/string_conv.h"
#include "frontend/views/list_view.h"
#include "frontend/views/piano_roll.h"
#include "frontend/views/resize_anchor.h"
#include "plugins/input/joystick_control.h"
#include "tests/support/screen_pixels_win32.h"
#include "tests/support/test_paths.h"
#include "tests/views/piano_roll_fake.h"
#include "tests/views/support/png_writer.h"
#include "tests/views/support/view_host.h"

namespace {

using namespace piano_test;
using namespace std::chrono_literals;
using Messenger::Message;
namespace PR = PianoRoll;

// Runs the thread's message loop for a fixed time. Calls that other threads send to this thread's
// windows are also handled here, which is how a waiting worker gets on.
void pump_for(std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Asked for again with every message, because handling the one before may have closed the
      // window.
      HWND d2 = PR::get_hwnd();
      if (d2 != nullptr && IsDialogMessageW(d2, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Sleeps until input arrives, for at most 5 ms, so the loop neither spins nor runs far past
    // its end.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) pump_for(5ms);
  // The condition is asked once more, so one that came true during the last slice still counts.
  return done();
}

HWND list() {
  return GetDlgItem(PR::get_hwnd(), PR::list_id);
}

std::string cell(int row, int column) {
  wchar_t buffer[64]{};
  LVITEMW item{};
  // The row goes in the message's first parameter; the item carries only the column and the buffer
  // to fill.
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 64;
  SendMessageW(list(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return wstring_to_string(buffer);
}

int image(int row) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  SendMessageW(list(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}

std::string title() {
  return get_window_text(PR::get_hwnd()).value_or("(none)");
}

// The centre of a cell in the list's client coordinates.
POINT cell_point(int row, int column) {
  // The message reads its input from the rectangle it fills: the column goes in as top and the
  // wanted part as left, and both are then overwritten with the cell's bounds.
  RECT r{};
  r.top = column;
  r.left = LVIR_BOUNDS;
  SendMessageW(list(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void mouse(UINT message, WPARAM keys, POINT p) {
  // Sent straight to the list, so the real pointer plays no part and the handler has finished when
  // this returns.
  SendMessageW(list(), message, keys, MAKELPARAM(p.x, p.y));
}

void select_rows(std::vector<size_t> rows) {
  // Replaces the whole selection; the messages are then pumped so that the roll has taken it over
  // before the caller goes on.
  set_list_view_selection(list(), std::move(rows));
  pump_for(20ms);
}

// A key with Ctrl (and Shift) held as the thread's keyboard state says.
void press(WORD key, bool ctrl = false, bool shift = false) {
  BYTE state[256]{};
  GetKeyboardState(state);
  state[VK_CONTROL] = ctrl ? 0x80 : 0;
  state[VK_SHIFT] = shift ? 0x80 : 0;
  // This changes the key table of this thread only, the one GetKeyState reads, so it must be set
  // before the key message is sent.
  SetKeyboardState(state);
  SendMessageW(list(), WM_KEYDOWN, key, 1);
  // The two top bits mark a key that was down and is now released; the low part is the repeat
  // count.
  SendMessageW(list(), WM_KEYUP, key, 0xC0000001);
  // Ctrl and Shift are let go again, otherwise the next key or click would still count as a
  // combination.
  state[VK_CONTROL] = state[VK_SHIFT] = 0;
  SetKeyboardState(state);
  pump_for(20ms);
}

class PianoRollWindow : public ::testing::Test {
 protected:
  // Window classes last for the whole process, so this runs once for the suite. The stick's class
  // has to be registered before SetUp shows the window that contains such a control.
  static void SetUpTestSuite() {
    view_host::init();
    WNDCLASSEXA joystick{};
    joystick.cbSize = sizeof joystick;
    // A global class can be found by windows that other modules create, and each stick keeps a
    // device context of its own.
    joystick.style = CS_GLOBALCLASS | CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    joystick.lpfnWndProc = &joystick_wndproc;
    joystick.hInstance = GetModuleHandleW(nullptr);
    joystick.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    joystick.lpszClassName = "QuillonJoystick";
    RegisterClassExA(&joystick);
    ActionMenu::init();
    PR::init();
  }
  void SetUp() override {
    saved = g_config;
    use(engine, jobs);
    // The real hop: the dispatcher of the host's main window (at once on this thread).
    PR::Services s;
    s.core = &engine.ctx;
    s.run_async = [](const std::function<void()>& job) { job(); };
    // Replaces the services that use had set. The GUI hop is left unset here, while jobs run at
    // once on the calling thread.
    PR::set_services(s);
    PR::show();
    ASSERT_NE(PR::get_hwnd(), nullptr);
    pump_for(50ms);
  }
  void TearDown() override {
    // A test may have closed the window itself. The window goes first, then its last messages are
    // pumped, and only then is the model reset.
    if (PR::get_hwnd() != nullptr) DestroyWindow(PR::get_hwnd());
    pump_for(20ms);
    PR::reset();
    g_config = saved;
  }
  std::vector<uint32_t> engine_values() {
    std::vector<uint32_t> out;
    for (auto w : engine.buffer()) out.push_back(w.value);
    return out;
  }

  Config saved;
  FakeEngine engine{10};
  Jobs jobs;
};

TEST_F(PianoRollWindow, ColumnsCellsAndRowImages) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list(), LVM_GETHEADER, 0, 0));
  ASSERT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), PR::column_count);
  for (int c = 0; c < PR::column_count; ++c) {
    wchar_t text[32]{};
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.pszText = text;
    col.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(list(), LVM_GETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col)));
    EXPECT_EQ(wstring_to_string(text), PR::column_info(c).header) << c;
    EXPECT_EQ(col.cx, PR::column_info(c).width) << c;
    // The format holds other flags too, so only the alignment bits are compared.
    EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_CENTER) << c;
  }
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 10);
  // Every button column shows its header exactly when its bit is set.
  for (int c = PR::first_button_column; c < PR::column_count; ++c) {
    // The shift binds before the or. Besides the one button the word holds X 0x05 and Y 0xFF,
    // which the cells show as 5 and -1.
    engine.inputs[3] = CoreButtons{1u << PR::column_info(c).bit | 0xFF050000u};
    engine.changed();
    Messenger::broadcast(Message::current_sample_changed, 0);
    EXPECT_EQ(cell(3, c), PR::column_info(c).header) << c;
    // Another button column must stay empty: the last one, or the one before it when the last is
    // being tested.
    EXPECT_EQ(cell(3, c == 16 ? 15 : 16), "") << c;
  }
  EXPECT_EQ(PR::column_info(16).bit, 2);  // "Dv"
  EXPECT_EQ(cell(3, 1), "3");
  EXPECT_EQ(cell(3, 2), "5");
  EXPECT_EQ(cell(3, 3), "-1");

  engine.current = 4;
  engine.seek_savestates = {{4, true}, {8, true}};
  Messenger::broadcast(Message::current_sample_changed, 4);
  Messenger::broadcast(Message::seek_savestate_changed, uint64_t{8});
  // Row 4 is the current sample and has a savestate as well; the current sample's image wins.
  EXPECT_EQ(image(4), PR::image_current_sample);
  EXPECT_EQ(image(8), PR::image_seek_savestate);
  EXPECT_EQ(image(9), PR::image_none);
  EXPECT_EQ(ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(SendMessageW(list(), LVM_GETIMAGELIST, LVSIL_SMALL, 0))),
            2);

  const auto shot = test_paths::data_dir() / "views_piano_roll.png";
  EXPECT_TRUE(view_host::save_screenshot(PR::get_hwnd(), shot)) << shot.string();
}

HWND history_list() {
  HWND history = nullptr;
  EnumChildWindows(
      PR::get_hwnd(),
      [](HWND child, LPARAM out) {
        wchar_t cls[32]{};
        GetClassNameW(child, cls, 32);
        // The list is found by its class name, without regard to case. The walk goes on to the
        // end, so the last match would be the one returned.
        if (lstrcmpiW(cls, L"ListBox") == 0) *reinterpret_cast<HWND*>(out) = child;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&history));
  return history;
}

TEST_F(PianoRollWindow, DeleteKeyRemovesTheSelectedRowsInOneWarpModify) {
  select_rows({5, 6, 7});
  press(VK_DELETE);
  // One entry means one warp modify for all three rows, sent with the 7 samples that remain.
  EXPECT_EQ(engine.warp_sizes, std::vector<size_t>{7});
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 7);
  EXPECT_EQ(PR::context().selected_indices, (std::vector<size_t>{2, 3, 4}));
  HWND history = history_list();
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(SendMessageW(history, LB_GETCOUNT, 0, 0), 1);
  wchar_t text[32]{};
  SendMessageW(history, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  // The labels count from 1 while the selected index, checked next, counts from 0.
  EXPECT_EQ(wstring_to_string(text), "Snapshot 1");
  EXPECT_EQ(SendMessageW(history, LB_GETCURSEL, 0, 0), 0);
}

TEST_F(PianoRollWindow, CtrlCAndCtrlVAndCtrlZ) {
  HWND history = history_list();
  // Read before any paste, because the second paste overwrites row 2.
  const uint32_t r2 = engine.buffer()[2].value, r4 = engine.buffer()[4].value;
  select_rows({2, 4});
  press('C', true);
  ASSERT_EQ(PR::context().clipboard.size(), 3u);
  select_rows({8});
  press('V', true);
  // The entries copied from rows 2 to 4 fall on rows 8, 9 and 10: row 8 gets the first, the gap
  // leaves row 9 alone, and the last one is dropped.
  EXPECT_EQ(engine.buffer()[8].value, r2);
  EXPECT_NE(r4, r2);
  EXPECT_EQ(engine.buffer().size(), 10u);  // row 10 lies past the end
  EXPECT_EQ(PR::context().selected_indices, std::vector<size_t>{9});
  EXPECT_EQ(SendMessageW(history, LB_GETCOUNT, 0, 0), 1);

  // A second paste, then Ctrl+Z back to the first snapshot, which the engine gets again.
  select_rows({0});
  press('V', true);
  EXPECT_EQ(engine.buffer()[0].value, r2);
  press('Z', true);
  EXPECT_EQ(PR::context().history_index, 0u);
  EXPECT_EQ(engine.buffer()[0].value, word(0).value);
  // Back at the first snapshot only the second paste is gone: row 0 has its old word, and row 8
  // keeps the first paste.
  EXPECT_EQ(engine.buffer()[8].value, r2);
  // Choosing "Snapshot 2" in the History list goes forward again.
  SendMessageW(history, LB_SETCURSEL, 1, 0);
  // Setting the selection by message does not notify the parent, so the test sends the
  // notification a click would cause, with the list named by its handle.
  SendMessageW(PR::get_hwnd(), WM_COMMAND, MAKEWPARAM(0, LBN_SELCHANGE), reinterpret_cast<LPARAM>(history));
  EXPECT_EQ(PR::context().history_index, 1u);
  EXPECT_EQ(engine.buffer()[0].value, r2);
  EXPECT_EQ(SendMessageW(history, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(PianoRollWindow, ALeftDragOverAPaintsEveryRowAndReachesTheEngineAtRelease) {
  // Bit 7 is "A". It is cleared in every row so that the press finds an empty cell and the drag
  // sets the button.
  for (auto& w : engine.inputs) w.value &= ~(1u << 7);
  engine.changed();
  Messenger::broadcast(Message::current_sample_changed, 0);
  const int before = engine.warp_calls;
  mouse(WM_LBUTTONDOWN, MK_LBUTTON, cell_point(1, 4));
  mouse(WM_MOUSEMOVE, MK_LBUTTON, cell_point(2, 4));
  mouse(WM_MOUSEMOVE, MK_LBUTTON, cell_point(3, 4));
  EXPECT_EQ(engine.warp_calls, before);
  mouse(WM_LBUTTONUP, 0, cell_point(3, 4));
  pump_for(20ms);
  // The moves changed the model only; the release sends all three rows in one call.
  EXPECT_EQ(engine.warp_calls, before + 1);
  for (size_t r : {1, 2, 3}) EXPECT_EQ(PR::get_button_value(engine.buffer()[r].value, 4), 1) << r;
  EXPECT_EQ(PR::get_button_value(engine.buffer()[4].value, 4), 0);
  EXPECT_EQ(cell(2, 4), "A");
}

TEST_F(PianoRollWindow, SelectingRowsShowsTheirStickAndWritesNothing) {
  // Row 2 holds X -16 and Y 16, row 6 holds X 32 and Y 48, so the stick's position tells which row
  // it shows.
  engine.inputs[2] = CoreButtons{0x10F00000u};
  engine.inputs[6] = CoreButtons{0x30200000u};
  engine.changed();
  Messenger::broadcast(Message::current_sample_changed, 0);
  const auto before = engine_values();
  HWND joy = nullptr;
  EnumChildWindows(
      PR::get_hwnd(),
      [](HWND child, LPARAM out) {
        // Only the stick has a joystick state, so the control is recognised by that and not by an
        // id.
        if (joystick_state(child) != nullptr) *reinterpret_cast<HWND*>(out) = child;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&joy));
  ASSERT_NE(joy, nullptr);
  // Nothing is selected yet, so there is no row for the stick to write to.
  EXPECT_FALSE(IsWindowEnabled(joy));
  select_rows({6});
  // Row 6 was shown first. With both rows selected the stick has to move to row 2, and this move
  // made by the program must not be written back to the rows.
  select_rows({2, 6});
  // A release over the list applies pending edits, so this click in the frame column would bring
  // out any write the selection had caused.
  mouse(WM_LBUTTONDOWN, MK_LBUTTON, cell_point(2, 1));
  mouse(WM_LBUTTONUP, 0, cell_point(2, 1));
  pump_for(30ms);
  EXPECT_TRUE(IsWindowEnabled(joy));
  EXPECT_EQ(joystick_state(joy)->x, -16);
  EXPECT_EQ(joystick_state(joy)->y, 16);
  EXPECT_EQ(engine_values(), before);
  EXPECT_EQ(engine.warp_calls, 0);

  // The user's move writes the selected rows (applied with the next release over the list).
  select_rows({2, 6});
  // The state is set directly and then announced with the message for a move by the user, which is
  // what tells it apart from the selection's own update.
  joystick_state(joy)->x = 7;
  joystick_state(joy)->y = -3;
  SendMessageW(PR::get_hwnd(), PR::joystick_message, 0, 0);
  // Y -3 is the byte 0xFD and X 7 is 0x07; both selected rows get the same stick.
  EXPECT_EQ(PR::context().inputs[6].value, 0xFD070000u);
  EXPECT_EQ(PR::context().inputs[2].value, 0xFD070000u);
}

TEST_F(PianoRollWindow, ARecordingsNewRowsReachTheListSoonAfterAndAnyOtherCountReplacesThem) {
  const auto sample = [&](uint32_t n) {
    {
      // The lock covers only the push. It is released before the broadcast, whose handlers read
      // the engine again.
      std::lock_guard lock(engine.mutex);
      engine.inputs.push_back(word(n));
    }
    engine.current = int64_t(engine.inputs.size()) - 1;
    Messenger::broadcast(Message::current_sample_changed, 0);
  };
  for (uint32_t n = 10; n < 15; ++n) sample(n);
  // New rows may reach the list a little after the message, so the test waits for the count
  // instead of expecting it at once.
  EXPECT_TRUE(pump_until([] { return SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0) == 15; }, 2s));
  EXPECT_EQ(cell(14, 1), "14");
  // The byte is made signed before it is printed, as the cell shows it: 0xF0 gives -16 and not
  // 240.
  EXPECT_EQ(cell(14, 2), std::to_string(int(int8_t(uint8_t(word(14).value >> 16)))));

  // A sample whose row still waits, then the engine cuts the buffer: the cut wins.
  sample(15);
  sample(16);
  {
    std::lock_guard lock(engine.mutex);
    // There were 17 samples and now there are 12, so a late update from the two before would set a
    // count that is too high.
    engine.inputs.resize(12);
  }
  engine.changed();
  engine.current = 11;
  Messenger::broadcast(Message::current_sample_changed, 0);
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 12);
  // Long enough for a waiting row update to run if it were still alive; the count must not go back
  // up.
  pump_for(300ms);
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 12);
  EXPECT_EQ(PR::context().inputs.size(), 12u);
}

TEST_F(PianoRollWindow, TitlesFollowTheSelectionAndTheEngine) {
  EXPECT_EQ(title(), "Piano Roll");
  select_rows({3});
  EXPECT_EQ(title(), "Piano Roll - Frame 3");
  select_rows({0, 5, 6});
  // The list's selection has to reach the model complete and in ascending order, since the title
  // counts it.
  EXPECT_EQ(PR::context().selected_indices, (std::vector<size_t>{0, 5, 6}));
  EXPECT_EQ(title(), "Piano Roll - 3 frames selected");
  engine.paused = false;
  Messenger::broadcast(Message::emu_paused_changed, false);
  pump_for(20ms);
  EXPECT_EQ(title(), "Piano Roll - Resumed (readonly)");
  engine.warping = true;
  Messenger::broadcast(Message::warp_modify_status_changed, true);
  pump_for(20ms);
  // The emulator is still running, so this also shows that a warp comes before the resumed title.
  EXPECT_EQ(title(), "Piano Roll - Warping...");
}

TEST_F(PianoRollWindow, TheEditMenuHoldsTheSevenActionsWithTwoSeparators) {
  // Earlier tests left the registry's cache of the enabled state at "not allowed".
  ActionManager::notify_enabled_changed("Quillon > Piano Roll > *");
  HMENU bar = GetMenu(PR::get_hwnd());
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 1);
  wchar_t text[64]{};
  GetMenuStringW(bar, 0, text, 64, MF_BYPOSITION);
  EXPECT_EQ(wstring_to_string(text), "Edit");
  HMENU edit = GetSubMenu(bar, 0);
  ASSERT_NE(edit, nullptr);
  // The menu brings its enabled states up to date when it is opened.
  SendMessageW(PR::get_hwnd(), WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  std::vector<std::string> items;
  for (int i = 0; i < GetMenuItemCount(edit); ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
    wchar_t buf[64]{};
    info.dwTypeData = buf;
    // Set anew for every item, because the call replaces it with the length of the text it found.
    info.cch = 64;
    GetMenuItemInfoW(edit, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      items.push_back("---");
      continue;
    }
    std::string name = wstring_to_string(buf);
    // A hotkey follows the name after a tab. Without a tab find returns npos, and the whole text
    // is kept.
    name = name.substr(0, name.find('\t'));
    EXPECT_FALSE(info.fState & MFS_DISABLED) << name;
    items.push_back(name);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Copy", "Paste", "---", "Undo", "Redo", "---", "Clear", "Delete",
                                             "Insert Frame"}));
}

// The window's pixels as the screen shows them (BGRA, rows top-down), without asking it to paint.
std::vector<uint8_t> screen_pixels(HWND window, int& width, int& height) {
  return test_screen::window_pixels(window, width, height);
}

// The registry changes while the window is shown (a script adds an action, a hotkey is bound): its
// menu bar is built again, and the screen shows what a fresh paint of the window shows, one "Edit"
// line and the controls where they are.
TEST_F(PianoRollWindow, AMenuRebuiltWhileShownLeavesTheScreenAsAFreshPaintShowsIt) {
  HWND w = PR::get_hwnd();
  // Brought to the front and to a fixed place, because the pixels are read from the screen and
  // another window on top would be read instead. The size given as 0 is ignored.
  SetWindowPos(w, HWND_TOP, 20, 20, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  pump_for(100ms);
  POINT origin{0, 0};
  // The client area's origin on the screen. A menu bar that wrapped to a second line would push it
  // down, which the comparison after the rebuilds would show.
  ClientToScreen(w, &origin);
  for (int i = 0; i < 3; ++i) {
    Messenger::broadcast(Message::action_registry_changed);
    pump_for(100ms);
  }
  EXPECT_EQ(GetMenuItemCount(GetMenu(w)), 1);
  POINT after{0, 0};
  ClientToScreen(w, &after);
  EXPECT_EQ(after.y, origin.y) << "the client area stays below one menu line";
  int width = 0, height = 0;
  // Taken before the forced repaint, which would wipe out any leftovers the rebuilds had left on
  // the screen.
  const std::vector<uint8_t> shown = screen_pixels(w, width, height);
  view_host::write_png(test_paths::data_dir() / "views_piano_roll_rebuilt_menu.png", width, height, shown);
  // Repaints the frame with its menu bar, the client area and the child controls at once, which
  // gives the picture to compare with.
  RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  pump_for(100ms);
  const std::vector<uint8_t> repainted = screen_pixels(w, width, height);
  size_t differing = 0;
  // Each pixel has four bytes, and only the three colour bytes are compared.
  for (size_t i = 0; i < shown.size() && i < repainted.size(); i += 4)
    differing += std::memcmp(&shown[i], &repainted[i], 3) != 0;
  EXPECT_EQ(differing, 0u)
      << "pixels that a fresh paint changes (picture: views_piano_roll_rebuilt_menu.png)";
}

TEST_F(PianoRollWindow, ClosingWhileABroadcastWaitsForTheGuiThreadAndReopening) {
  select_rows({1});
  press(VK_BACK);
  // This one history entry is what has to survive the closing and reopening below.
  ASSERT_EQ(PR::context().undo_stack.size(), 1u);

  // A worker's message 12 is inside its handler, waiting for this thread, when the window closes.
  std::atomic<bool> in_handler{false}, done{false};
  auto seek_info = engine.ctx.vcr_get_seek_info;
  // Wrapped so that the test learns when the worker has entered the handler; the answer is still
  // the engine's own.
  engine.ctx.vcr_get_seek_info = [&, seek_info] {
    in_handler = true;
    return seek_info();
  };
  {
    std::lock_guard lock(engine.mutex);
    engine.inputs.push_back(word(77));
  }
  // The broadcast runs on a second thread, so its hop has to wait until this thread handles
  // messages, which it deliberately does not do yet.
  std::thread worker([&] {
    Messenger::broadcast(Message::current_sample_changed, 0);
    done = true;
  });
  while (!in_handler) std::this_thread::sleep_for(1ms);
  // The flag is set early in the handler; the short sleep lets the worker get from there to its
  // wait for this thread.
  std::this_thread::sleep_for(20ms);
  DestroyWindow(PR::get_hwnd());
  EXPECT_EQ(PR::get_hwnd(), nullptr);
  // The messages have to be pumped until the worker is through; joining it straight away would
  // leave both threads waiting for each other.
  EXPECT_TRUE(pump_until([&] { return done.load(); }, 10s));
  worker.join();
  EXPECT_EQ(PR::context().inputs.size(), 10u);  // the late hop pulled nothing
  EXPECT_EQ(PR::subscription_count(), 0u);
  // The wrapper refers to variables of this test, so the engine gets its own function back before
  // they go out of scope.
  engine.ctx.vcr_get_seek_info = seek_info;

  PR::show();
  pump_for(30ms);
  ASSERT_NE(PR::get_hwnd(), nullptr);
  EXPECT_EQ(PR::subscription_count(), 7u);
  EXPECT_EQ(PR::context().undo_stack.size(), 1u);
  // Reopening pulls the recording again, now with the sample that the late hop had left out.
  EXPECT_EQ(PR::context().inputs.size(), 11u);
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 11);
}

}  // namespace

#endif
