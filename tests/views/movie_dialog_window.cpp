// The movie dialog as a real modal dialog under Wine over movies written by the core's writer: the
// table as the list shows it, paths that do not read, Cancel, the "(unspecified)" texts, and the start
// type radios in both modes. One run writes a screenshot (testdata/views_movie_dialog.png).
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "config/config.h"
#include "core/vcr/movie_file.h"
#include "frontend/string_conv.h"
#include "frontend/views/file_picker.h"
#include "frontend/views/list_view.h"
#include "frontend/views/movie_dialog.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/view_host.h"
#include "tools/headless/headless_host.h"

namespace {

using view_host::Step;

// The dialog the current steps act on. run() clears it, wait_for_dialog() fills it, and the
// helpers below read it, so they are of use only after that first step has succeeded.
HWND g_dialog = nullptr;

// Looks the control up on each call instead of keeping its handle, because every run opens a new
// dialog.
HWND item(int id) {
  return GetDlgItem(g_dialog, id);
}
// A control whose text cannot be had gives "(none)", so a comparison fails with a readable text.
std::string text_of(int id) {
  return get_window_text(item(id)).value_or("(none)");
}
bool checked(int id) {
  return IsDlgButtonChecked(g_dialog, id) == BST_CHECKED;
}
// The table as the list view shows it.
std::vector<MovieDialog::Row> shown_rows() {
  // The list view answers to the id of the placeholder.
  HWND list = item(MovieDialog::placeholder_id);
  std::vector<MovieDialog::Row> rows;
  const auto n = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    std::string cells[2];
    for (int c = 0; c < 2; ++c) {
      // Zeroed for each cell, so a cell that yields no text reads as empty and not as the previous
      // cell's text.
      wchar_t buffer[512] = {};
      LVITEMW lv{};
      lv.iSubItem = c;
      lv.pszText = buffer;
      lv.cchTextMax = 512;
      // The row travels in wParam and the column in iSubItem; the list copies the text into the
      // buffer.
      SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&lv));
      cells[c] = wstring_to_string(buffer);
    }
    rows.emplace_back(cells[0], cells[1]);
  }
  return rows;
}

std::wstring wide(const std::filesystem::path& p) {
  return p.wstring();
}

// A step that returns false is tried again later, so this one holds back the rest until the dialog
// exists.
Step wait_for_dialog() {
  return [] {
    g_dialog = view_host::find_dialog(g_main_ctx.hwnd);
    return g_dialog != nullptr;
  };
}
// Replaces the path field's text by typing it, one keystroke (and one path step) at a time.
Step type_path(std::wstring text) {
  // The text is captured by value because the step runs long after type_path has returned.
  // Selecting from 0 to -1 covers the whole field, so one Delete empties it before the typing
  // starts.
  return [text] {
    SendMessageW(item(MovieDialog::path_id), EM_SETSEL, 0, -1);
    view_host::press_key(item(MovieDialog::path_id), VK_DELETE);
    view_host::type_text(item(MovieDialog::path_id), text);
    return true;
  };
}
// Returns the condition unchanged; the name marks a step that may be polled many times and so
// should have no side effects.
Step until(std::function<bool()> f) {
  return f;
}
// Turns a function without a result into a step that succeeds at once, so its expectations run
// exactly once. Put an until() before it when the state it looks at takes time to arrive.
Step check(std::function<void()> f) {
  return [f] {
    f();
    return true;
  };
}
// The click is posted, not sent: sending would hold the step until the click was fully handled,
// including a modal file picker opened by Browse. The click may thus still be pending when the
// step ends, so wait for its effect.
Step click(int id) {
  return [id] {
    PostMessageW(item(id), BM_CLICK, 0, 0);
    return true;
  };
}
// For the cases where nothing should change and there is no condition to wait for: it lets three
// polls pass and succeeds on the fourth. The counter sits behind a shared pointer so that copies
// of the step share it, and it does not start over, so use a new settle() for each wait.
Step settle() {
  auto ticks = std::make_shared<int>(0);
  return [ticks] { return ++*ticks >= 4; };
}

// Shares one scratch directory with two movies between the tests and gives each test a fresh
// configuration. The tests leave the movies as they are, so their order does not matter.
class MovieDialogWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    view_host::init();
    headless::init();
    g_main_ctx.core = &headless::ctx();
    dir_ = test_paths::scratch_dir("movie-dialog-window");
    write(dir_ / "eeprom.qmv", 4, "author \xC3\xA9", "from the EEPROM");
    write(dir_ / "power on.qmv", 2, "someone", "");
  }
  void SetUp() override {
    // The dialog reads and writes the global configuration, so it is saved here and put back in
    // TearDown. Clearing the recent movies keeps a playing dialog from opening with one already
    // loaded.
    saved_ = g_config;
    g_config.recent_movie_paths.clear();
    g_config.last_movie_author = "last author";
    // The start types in use here are 1 for a savestate, 2 for a plain start and 4 for the EEPROM.
    g_config.last_movie_type = 1;
  }
  void TearDown() override { g_config = saved_; }

  // Writes a small movie that differs only in start type and texts. It returns void because
  // ASSERT_TRUE needs that, and a failed assertion leaves only this function, not its caller. The
  // texts are copied without a length check, so they must fit the header's fields.
  static void write(const std::filesystem::path& path, uint16_t start, const char* author,
                    const char* description) {
    CoreVCRMovieHeader h = movie_default_header();
    h.magic = movie_magic;
    h.version = movie_version;
    h.uid = 7;
    h.length_vis = 130;
    h.vis_per_second = 60;
    h.num_controllers = 1;
    h.length_samples = 4;
    h.start_flags = start;
    h.controller_flags = movie_controller_present(0) | movie_controller_mempak(0);
    h.rom_country = 'E';
    h.rom_crc1 = 0x12;
    movie_set_rerecords(h, 3);
    std::strcpy(h.rom_name, "QUILLON DEMO");
    std::strcpy(h.video_plugin_name, "Orvo Video");
    std::strcpy(h.author, author);
    std::strcpy(h.description, description);
    // A held twice, released, then pressed again with the stick moved: 2 presses and 3 changes.
    const std::vector<CoreButtons> s = {{0x80}, {0x80}, {0}, {0x00100080}};
    ASSERT_TRUE(write_movie_impl(h, s, path, true));
  }

  // Runs one dialog from opening to closing. The steps must end with something that closes it,
  // such as OK or Cancel, or show() does not return. When given, validated is set once the dialog
  // passes its result to the callback, which accepts everything.
  MovieDialog::Result run(bool play, std::vector<Step> steps, bool* validated = nullptr) {
    g_dialog = nullptr;
    steps.insert(steps.begin(), wait_for_dialog());
    view_host::Driver driver(std::move(steps));
    // The driver has to start before show(), which is modal and blocks this function until the
    // dialog closes.
    driver.start();
    const MovieDialog::Result r = MovieDialog::show(play, [validated](const MovieDialog::Result&) {
      if (validated) *validated = true;
      return true;
    });
    EXPECT_TRUE(driver.finish()) << "the steps did not all run";
    return r;
  }

  static inline std::filesystem::path dir_;
  Config saved_;
};

TEST_F(MovieDialogWindow, TypingAPathFillsTheTableAndAPathThatDoesNotReadLeavesIt) {
  // Reads the same movie without a window, so the list is checked against read_movie's rows and
  // this test need not repeat their values.
  const auto expected = MovieDialog::read_movie(headless::ctx(), dir_ / "eeprom.qmv");
  ASSERT_TRUE(expected.has_value());
  bool validated = false;
  const auto r =
      run(true,
          {
              check([] {
                EXPECT_EQ(get_window_text(g_dialog), "Play Movie");
                EXPECT_EQ(text_of(MovieDialog::author_id), "last author");
                EXPECT_EQ(SendMessageW(item(MovieDialog::placeholder_id), LVM_GETITEMCOUNT, 0, 0), 0);
                // An empty table's columns still show their headers whole.
                HWND list = item(MovieDialog::placeholder_id);
                for (int c = 0; c < 2; ++c) {
                  const wchar_t* header = c == 0 ? L"Name" : L"Value";
                  const auto text =
                      SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(header));
                  // The measured width covers the text alone; a column of just that width would
                  // cut its header off, so some room on top is required.
                  EXPECT_GE(SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0), text + 12) << c;
                }
              }),
              // Typed as ".rec": the .qmv beside it is what reads.
              type_path(wide(dir_ / "eeprom.rec")),
              until([] { return text_of(MovieDialog::author_id) == "author \xC3\xA9"; }),
              check([&expected] {
                // The author field held "last author" before, so its change shows that the movie
                // was read and the table can be compared.
                EXPECT_EQ(shown_rows(), expected->rows);
                EXPECT_EQ(text_of(MovieDialog::description_id), "from the EEPROM");
                EXPECT_TRUE(checked(MovieDialog::eeprom_radio_id));
                EXPECT_FALSE(checked(MovieDialog::savestate_radio_id));
              }),
              [] {
                EXPECT_TRUE(
                    view_host::save_screenshot(g_dialog, test_paths::data_dir() / "views_movie_dialog.png"));
                return true;
              },
              type_path(wide(dir_ / "missing.qmv")),
              until([] { return text_of(MovieDialog::path_id).ends_with("missing.qmv"); }),
              settle(),
              check([&expected] {
                // Typing went through many partial paths as well as the missing file. None of them
                // may clear the table, the texts or the radio of the last movie that did read.
                EXPECT_EQ(shown_rows(), expected->rows);
                EXPECT_EQ(text_of(MovieDialog::author_id), "author \xC3\xA9");
                EXPECT_TRUE(checked(MovieDialog::eeprom_radio_id));
              }),
              click(IDOK),
          },
          &validated);
  EXPECT_TRUE(validated);
  // A path that does not read is still the answer: starting the movie reports the error.
  EXPECT_EQ(r.path, dir_ / "missing.qmv");
  EXPECT_EQ(r.author, "author \xC3\xA9");
  EXPECT_EQ(r.description, "from the EEPROM");
  // Playing back: the start type is the remembered one, whatever the file says.
  EXPECT_EQ(r.start_flag, 1);
  // OK remembers the author shown in the field, even though it came from a file and was not typed.
  EXPECT_EQ(g_config.last_movie_author, "author \xC3\xA9");
}

TEST_F(MovieDialogWindow, CancelAndTheCloseBoxGiveNoPath) {
  // Both ways out must act alike, so the same steps run once for each.
  for (const bool close_box : {false, true}) {
    SCOPED_TRACE(close_box ? "close box" : "Cancel");
    const auto r = run(false, {
                                  type_path(wide(dir_ / "eeprom.qmv")),
                                  until([] { return text_of(MovieDialog::author_id) == "author \xC3\xA9"; }),
                                  close_box ? Step([] {
                                    // The lambda is wrapped in a Step because both branches of the
                                    // conditional need one type, and click() returns a Step.
                                    PostMessageW(g_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                                    return true;
                                  })
                                            : click(IDCANCEL),
                              });
    EXPECT_TRUE(r.path.empty());
    // The field already showed the movie's author, so this proves that cancelling does not store
    // it.
    EXPECT_EQ(g_config.last_movie_author, "last author");
  }
}

TEST_F(MovieDialogWindow, EmptyTextsBecomeUnspecified) {
  // The configuration keeps paths as UTF-8 in plain strings. u8string() yields char8_t, which does
  // not convert by itself, hence the copy through iterators.
  const std::u8string recent = (dir_ / "power on.qmv").u8string();
  g_config.recent_movie_paths = {std::string(recent.begin(), recent.end())};
  const auto clear = [](int id) { return check([id] { SetWindowTextW(item(id), L""); }); };
  auto r = run(true, {
                         // The recent movie filled the fields before the dialog showed.
                         check([] { EXPECT_EQ(text_of(MovieDialog::author_id), "someone"); }),
                         clear(MovieDialog::author_id),
                         clear(MovieDialog::description_id),
                         click(IDOK),
                     });
  // No path was typed: the recent movie supplied it.
  EXPECT_EQ(r.path, dir_ / "power on.qmv");
  EXPECT_EQ(r.author, "(unspecified)");
  EXPECT_EQ(r.description, "(unspecified)");
  // The replacement text is stored just like a typed author, which the next dialog shows.
  EXPECT_EQ(g_config.last_movie_author, "(unspecified)");
  // The next dialog starts with the remembered text (a recording, whose default names no movie).
  r = run(false, {
                     check([] { EXPECT_EQ(text_of(MovieDialog::author_id), "(unspecified)"); }),
                     click(IDCANCEL),
                 });
}

TEST_F(MovieDialogWindow, PlayModeDisablesTheRadiosAndShowsTheFilesType) {
  g_config.last_movie_type = 2;
  const auto r = run(true, {
                               check([] {
                                 // No movie has been read yet, so there is no type to show and the
                                 // radios are all clear.
                                 for (int id : {MovieDialog::start_radio_id, MovieDialog::savestate_radio_id,
                                                MovieDialog::eeprom_radio_id}) {
                                   EXPECT_FALSE(IsWindowEnabled(item(id))) << id;
                                   EXPECT_FALSE(checked(id)) << id;
                                 }
                               }),
                               type_path(wide(dir_ / "eeprom.qmv")),
                               until([] { return checked(MovieDialog::eeprom_radio_id); }),
                               click(IDOK),
                           });
  // The radio showed the EEPROM type, 4, but the answer and the configuration keep the remembered
  // 2: in play mode the radios only display.
  EXPECT_EQ(r.start_flag, 2);
  EXPECT_EQ(g_config.last_movie_type, 2);
}

TEST_F(MovieDialogWindow, RecordModeKeepsRadiosAndResultInStep) {
  g_config.last_movie_type = 1;
  const auto r = run(false, {
                                check([] {
                                  EXPECT_EQ(get_window_text(g_dialog), "Record Movie");
                                  EXPECT_TRUE(IsWindowEnabled(item(MovieDialog::eeprom_radio_id)));
                                  EXPECT_TRUE(checked(MovieDialog::savestate_radio_id));
                                }),
                                // An existing movie of another type shows its texts, not its type.
                                type_path(wide(dir_ / "eeprom.qmv")),
                                until([] { return text_of(MovieDialog::author_id) == "author \xC3\xA9"; }),
                                check([] {
                                  // The author has changed by now, so the movie was read and the
                                  // radio was left alone on purpose. In play mode the same file
                                  // would have moved it.
                                  EXPECT_TRUE(checked(MovieDialog::savestate_radio_id));
                                  EXPECT_FALSE(checked(MovieDialog::eeprom_radio_id));
                                }),
                                click(MovieDialog::start_radio_id),
                                until([] { return checked(MovieDialog::start_radio_id); }),
                                check([] { EXPECT_FALSE(checked(MovieDialog::savestate_radio_id)); }),
                                click(IDOK),
                            });
  EXPECT_EQ(r.path, dir_ / "eeprom.qmv");
  // The clicked radio decides the start type, not the movie's own 4, and OK remembers it for the
  // next dialog.
  EXPECT_EQ(r.start_flag, 2);
  EXPECT_EQ(g_config.last_movie_type, 2);
}

// What the file dialog seam was asked, and what it answers.
struct Picked {
  std::vector<std::string> asked;
  std::wstring answer;
};
// Global because the seam's functions and the steps reach it without captures.
Picked g_picked;

TEST_F(MovieDialogWindow, BrowseWritesTheChoiceIntoThePathField) {
  // Starts from the seam in place and replaces three functions, so the others keep working. No
  // system dialog opens: show() notes the request and returns the prepared answer at once.
  FilePicker::SystemSeam seam = FilePicker::system_seam();
  seam.desktop_folder = [] { return std::wstring(L"C:\\"); };
  seam.is_folder = [](const std::wstring&) { return true; };
  seam.show = [](FilePicker::DialogKind kind, HWND__*, const std::string& patterns, const std::wstring&) {
    g_picked.asked.push_back(std::to_string(int(kind)) + " " + patterns);
    return g_picked.answer;
  };
  const FilePicker::SystemSeam saved = FilePicker::set_system_seam(seam);
  for (const bool play : {true, false}) {
    SCOPED_TRACE(play ? "play" : "record");
    // Emptied for each mode, so the wait for two requests below counts this dialog's alone.
    g_picked = {};
    g_picked.answer = wide(dir_ / "eeprom.qmv");
    const auto r = run(play, {
                                 click(MovieDialog::browse_id),
                                 until([] { return text_of(MovieDialog::author_id) == "author \xC3\xA9"; }),
                                 // A cancelled choice changes nothing.
                                 check([] { g_picked.answer.clear(); }),
                                 click(MovieDialog::browse_id),
                                 until([] { return g_picked.asked.size() == 2; }),
                                 settle(),
                                 click(IDOK),
                             });
    EXPECT_EQ(r.path, dir_ / "eeprom.qmv");
    // Recording asks its own question about an existing movie: the system's is not wanted on top.
    const std::string kind =
        std::to_string(int(play ? FilePicker::DialogKind::open : FilePicker::DialogKind::save_caller_asks));
    // Both clicks, the accepted and the cancelled one, must have asked with the same kind and
    // patterns.
    EXPECT_EQ(g_picked.asked, std::vector<std::string>(2, kind + " *.qmv;*.rec"));
    // Playing and recording remember their folders under separate keys.
    EXPECT_TRUE(g_config.persistent_folder_paths.contains(play ? "o_movie" : "s_movie"));
  }
  // The seam is global too, and TearDown restores only the configuration, so it has to be put back
  // here for later tests.
  FilePicker::set_system_seam(saved);
}

}  // namespace

#endif
