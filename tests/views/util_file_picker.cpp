// The file picker's memory per key, behind the system seam on every target; under Wine also a real
// open dialog driven by the view host's timer.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "frontend/fatal_error.h"
#include "frontend/main.h"
#include "frontend/string_conv.h"
#include "frontend/views/file_picker.h"

#ifdef _WIN32
#include <windows.h>

#include <fstream>

#include "tests/support/test_paths.h"
#include "tests/views/support/view_host.h"
#endif

namespace fp = FilePicker;

namespace {

// One request as it reached the dialog function of the seam, kept so that a test can check which
// folder and patterns were passed on.
struct Call {
  fp::DialogKind kind;
  std::string patterns;
  std::wstring initial;
};

#ifdef _WIN32
const wchar_t* const k_desktop = L"C:\\users\\tester\\Desktop";
const wchar_t* const k_chosen = L"C:\\games\\a.qmv";
const wchar_t* const k_chosen_folder = L"C:\\games";
#else
const wchar_t* const k_desktop = L"/home/tester/Desktop";
const wchar_t* const k_chosen = L"/games/a.qmv";
const wchar_t* const k_chosen_folder = L"/games";
#endif

// The fake's lambdas capture nothing, so they record and answer through these two globals. SetUp
// clears both before each KeyMemory test.
std::vector<Call> g_calls;
std::wstring g_answer;  // what the next dialog returns; empty: the user cancels

// A path names a folder when its last component has no extension.
bool fake_is_folder(const std::wstring& path) {
  // The search for a dot starts at the last separator, so a dot in a parent folder does not count.
  // For "/games/a.qmv" it starts at index 6 and finds the dot at 8, a file; "/games" has none, a
  // folder. Without a separator the whole string is searched.
  const size_t name = path.find_last_of(L"\\/");
  return path.find(L'.', name == std::wstring::npos ? 0 : name) == std::wstring::npos;
}

// Stands in for the system in this order: the desktop folder, the folder check, and the dialog
// itself. The dialog returns at once with g_answer, so these tests need no window and also run
// where there is no Windows.
const fp::SystemSeam k_fake{
    [] { return std::wstring(k_desktop); },
    &fake_is_folder,
    [](fp::DialogKind kind, HWND__*, const std::string& patterns, const std::wstring& initial) {
      g_calls.push_back({kind, patterns, initial});
      return g_answer;
    },
};

// Gives each test an empty memory, the fake system and a logger that writes to a string. The seam
// and the default logger are process-wide, so TearDown puts the earlier ones back for the tests
// that follow.
class KeyMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialog functions refuse calls from other threads, so the thread running the test has to
    // be registered as the GUI thread first.
    Main::set_gui_thread();
    previous_ = fp::set_system_seam(k_fake);
    g_calls.clear();
    g_answer.clear();
    g_config.persistent_folder_paths.clear();
    log_ = std::make_shared<std::ostringstream>();
    default_ = spdlog::default_logger();
    // The sink keeps a reference to the stream, not a copy. The stream therefore has to live as
    // long as this logger is in use, which log_ ensures by being a member of the fixture.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        "picker_test", std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_)));
  }
  void TearDown() override {
    fp::set_system_seam(previous_);
    spdlog::set_default_logger(default_);
  }
  std::string log() const { return log_->str(); }

  fp::SystemSeam previous_{};
  std::shared_ptr<std::ostringstream> log_;
  std::shared_ptr<spdlog::logger> default_;
};

}  // namespace

TEST_F(KeyMemory, FirstUseStartsAtTheDesktopAndLogsIt) {
  EXPECT_EQ(fp::show_open_dialog("o_movie", nullptr, "*.qmv;*.rec"), L"");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].kind, fp::DialogKind::open);
  EXPECT_EQ(g_calls[0].patterns, "*.qmv;*.rec");
  EXPECT_EQ(g_calls[0].initial, k_desktop);
  EXPECT_NE(log().find("[FilePicker] file dialog o_movie: " + wstring_to_string(k_desktop)),
            std::string::npos)
      << log();
  EXPECT_TRUE(g_config.persistent_folder_paths.empty());  // a cancel stores nothing
}

// Two different values are at work after a choice. The full path is what gets stored and logged,
// while the dialog receives the folder part: "/games/a.qmv" is remembered and "/games" is where
// the next dialog starts.
TEST_F(KeyMemory, AChoiceStoresTheFullPathAndTheNextDialogStartsInItsFolder) {
  g_answer = k_chosen;
  EXPECT_EQ(fp::show_open_dialog("o_movie", nullptr, "*.qmv;*.rec"), k_chosen);
  EXPECT_EQ(g_config.persistent_folder_paths.at("o_movie"), wstring_to_string(k_chosen));

  g_answer.clear();  // the next one is cancelled: the entry stays
  EXPECT_EQ(fp::show_open_dialog("o_movie", nullptr, "*.qmv;*.rec"), L"");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].initial, k_chosen_folder);
  EXPECT_NE(log().find("file dialog o_movie: " + wstring_to_string(k_chosen)), std::string::npos) << log();
  EXPECT_EQ(g_config.persistent_folder_paths.at("o_movie"), wstring_to_string(k_chosen));
}

// A file chosen under s_movie must not move the starting folder of o_movie. The open dialog still
// begins at the desktop, and the save dialog afterwards begins in the folder of its own last file.
TEST_F(KeyMemory, SaveAndOpenKeysRememberApart) {
  g_answer = k_chosen;
  EXPECT_EQ(fp::show_save_dialog("s_movie", nullptr, "*.qmv;*.rec"), k_chosen);
  EXPECT_EQ(g_calls.back().kind, fp::DialogKind::save);
  EXPECT_EQ(g_config.persistent_folder_paths.count("o_movie"), 0u);

  g_answer.clear();
  fp::show_open_dialog("o_movie", nullptr, "*.qmv;*.rec");
  EXPECT_EQ(g_calls.back().initial, k_desktop);
  fp::show_save_dialog("s_movie", nullptr, "*.qmv;*.rec");
  EXPECT_EQ(g_calls.back().initial, k_chosen_folder);
}

// The last folder name is U+1F3AE, which takes two units where wchar_t has 16 bits and one where
// it has 32. The path must survive storing as UTF-8 and reading back in either case, and its
// folder must be cut off correctly.
TEST_F(KeyMemory, ANonAsciiPathRoundTrips) {
#ifdef _WIN32
  const std::wstring folder = L"D:\\\u00e9t\u00e9 \u65e5\u672c\\\U0001F3AE";
  const std::wstring path = folder + L"\\run \u00e9.qmv";
#else
  const std::wstring folder = L"/\u00e9t\u00e9 \u65e5\u672c/\U0001F3AE";
  const std::wstring path = folder + L"/run \u00e9.qmv";
#endif
  g_answer = path;
  EXPECT_EQ(fp::show_open_dialog("o_movie", nullptr, "*.qmv"), path);
  const std::string stored = g_config.persistent_folder_paths.at("o_movie");
  EXPECT_EQ(string_to_wstring(stored), path);
  EXPECT_NE(stored.find("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos);  // UTF-8 bytes
  g_answer.clear();
  fp::show_open_dialog("o_movie", nullptr, "*.qmv");
  EXPECT_EQ(g_calls.back().initial, folder);
}

// Here the remembered value is itself a folder, so the next dialog must start in it and not in its
// parent. There are no file patterns for this kind, and the seam receives an empty string.
TEST_F(KeyMemory, TheFolderDialogRemembersTheFolderItself) {
  g_answer = k_chosen_folder;
  EXPECT_EQ(fp::show_folder_dialog("ROMs", nullptr), k_chosen_folder);
  EXPECT_EQ(g_calls.back().kind, fp::DialogKind::folder);
  EXPECT_EQ(g_calls.back().patterns, "");
  EXPECT_EQ(g_config.persistent_folder_paths.at("ROMs"), wstring_to_string(k_chosen_folder));
  g_answer.clear();
  fp::show_folder_dialog("ROMs", nullptr);
  EXPECT_EQ(g_calls.back().initial, k_chosen_folder);
  EXPECT_NE(log().find("[FilePicker] folder dialog ROMs: "), std::string::npos) << log();
}

TEST_F(KeyMemory, ACallFromAnotherThreadEndsInTheFatalPath) {
  // The replacement throws instead of showing a box, which turns the fatal path into something a
  // test can catch. Title and text are joined with "|" so that one comparison covers both.
  const MessageBoxSeam previous = set_message_box_seam(
      [](const char* title, const char* text) { throw std::runtime_error(std::string(title) + "|" + text); });
  const struct {
    const char* name;
    std::wstring (*call)();
  } cases[] = {
      {"show_open_dialog", [] { return fp::show_open_dialog("o_movie", nullptr, "*.qmv"); }},
      {"show_save_dialog", [] { return fp::show_save_dialog("s_movie", nullptr, "*.qmv"); }},
      {"show_folder_dialog", [] { return fp::show_folder_dialog("ROMs", nullptr); }},
  };
  for (const auto& c : cases) {
    std::string caught;
    // The exception has to be caught inside the worker, since one that leaves a thread's function
    // ends the process. The string is read after join(), when the worker can no longer be writing
    // to it.
    std::thread worker([&] {
      try {
        c.call();
      } catch (const std::runtime_error& e) {
        caught = e.what();
      }
    });
    worker.join();
    EXPECT_EQ(caught, "Assertion failed|" + fatal_error_text(std::string("FilePicker::") + c.name +
                                                             " called from non-GUI thread"));
  }
  set_message_box_seam(previous);
  EXPECT_TRUE(g_calls.empty());  // no dialog was shown
  EXPECT_TRUE(g_config.persistent_folder_paths.empty());
}

#ifdef _WIN32

namespace {

std::wstring current_directory() {
  // Zero-filled, so a failed call yields an empty string instead of stray characters.
  wchar_t buffer[4096] = {};
  GetCurrentDirectoryW(4096, buffer);
  return buffer;
}

// The file-name box of an open dialog: the combo box's edit (explorer style) or the plain edit.
HWND file_name_box(HWND dialog) {
  // A null result means that neither control exists yet; the steps below treat that as "not ready"
  // and try again. The combo box itself is returned when it has no edit child.
  if (HWND combo = GetDlgItem(dialog, 0x47C)) {
    if (HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr)) return edit;
    return combo;
  }
  return GetDlgItem(dialog, 0x480);
}

std::wstring text_of(HWND hwnd) {
  // Holds up to 4095 characters and the terminator. A longer text would be cut, and a step waiting
  // for an exact match would then never finish.
  wchar_t buffer[4096] = {};
  GetWindowTextW(hwnd, buffer, 4096);
  return buffer;
}

// The texts of a message box's children, joined.
std::string get_text_of_children(HWND box) {
  // Joining the texts lets a test search the question without knowing which child shows it. The
  // newline keeps neighbouring texts from running together.
  std::string all;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    all += wstring_to_string(text_of(child)) + "\n";
  }
  return all;
}

}  // namespace

TEST(RealDialogs, AnOpenDialogReturnsTheTypedPathAndKeepsTheCurrentDirectory) {
  HWND main = view_host::init();
  // Puts the real system functions in place for this test; the earlier seam is restored at the
  // end.
  const fp::SystemSeam previous = fp::set_system_seam(fp::system_seam());
  g_config.persistent_folder_paths.clear();

  const std::filesystem::path root = test_paths::scratch_dir("views_util_file_picker");
  const std::filesystem::path folder = root / L"d\u00e9p\u00f4t \u65e5\u672c";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / L"run \u00e9.qmv";
  std::ofstream(file) << "movie";
  std::filesystem::create_directories(root / "elsewhere");
  // The current directory is deliberately a sibling of the folder being picked from. If the dialog
  // moved it to the chosen file's folder, the comparison with `before` would show it.
  SetCurrentDirectoryW((root / "elsewhere").c_str());
  const std::wstring before = current_directory();
  const std::wstring typed = file.wstring();

  HWND dialog = nullptr;
  HWND box = nullptr;
  // The steps hold references to the locals above. That works because they run while
  // show_open_dialog is blocking in this same function, before those locals go away.
  view_host::Driver driver({
      [&] {
        dialog = view_host::find_dialog(main);
        box = dialog ? file_name_box(dialog) : nullptr;
        // The dialog window can be found before its controls exist, so a missing file-name box
        // also means trying again.
        if (box == nullptr) return false;
        SetForegroundWindow(dialog);
        SetFocus(box);
        if (GetFocus() != nullptr) box = GetFocus();  // the edit inside a combo box
        // The box is emptied first because a later step waits for its text to equal the typed path
        // exactly; anything left in it would keep that from matching.
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        return true;
      },
      [&] {
        view_host::type_text(box, typed);
        return true;
      },
      [&] { return text_of(box) == typed; },
      [&] {
        PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        return true;
      },
  });
  driver.start();
  const std::wstring chosen = fp::show_open_dialog("o_movie", main, "*.qmv;*.rec");
  const bool driven = driver.finish();

  EXPECT_TRUE(driven) << "the dialog was not worked to its end; the box held: "
                      << wstring_to_string(text_of(box));
  EXPECT_EQ(wstring_to_string(chosen), wstring_to_string(typed));
  EXPECT_EQ(g_config.persistent_folder_paths["o_movie"], wstring_to_string(typed));
  // Choosing a file must leave the process's current directory alone, since relative paths
  // elsewhere depend on it.
  EXPECT_EQ(current_directory(), before);
  fp::set_system_seam(previous);
}

namespace {

// A step that types into the file-name box and waits for it to hold the text.
std::vector<view_host::Step> type_file_name(HWND main, HWND& dialog, HWND& box, const std::wstring& text) {
  // The returned steps refer to the caller's dialog and box, so both variables must outlive the
  // driver. They are filled in by the first step, and a caller may append steps that use them. The
  // text and main are copied into the lambdas.
  return {
      [&, main] {
        dialog = view_host::find_dialog(main);
        box = dialog ? file_name_box(dialog) : nullptr;
        if (box == nullptr) return false;
        SetForegroundWindow(dialog);
        SetFocus(box);
        if (GetFocus() != nullptr) box = GetFocus();  // the edit inside a combo box
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        return true;
      },
      [&box, text] {
        view_host::type_text(box, text);
        return true;
      },
      [&box, text] { return text_of(box) == text; },
      [&dialog] {
        PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        return true;
      },
  };
}

}  // namespace

TEST(RealDialogs, ASaveStartsInTheRememberedFilesFolderAndAddsTheExtension) {
  HWND main = view_host::init();
  const fp::SystemSeam previous = fp::set_system_seam(fp::system_seam());
  const std::filesystem::path folder =
      test_paths::scratch_dir("views_util_file_picker_save") / L"s\u00e9ances";
  std::filesystem::create_directories(folder);
  // The file is really created, so that the system's own folder check can tell the remembered path
  // is a file and the dialog starts in the folder holding it.
  std::ofstream(folder / "earlier.qmv") << "movie";
  // The remembered value is the file chosen last time; a bare name typed now lands beside it.
  g_config.persistent_folder_paths["s_movie"] = wstring_to_string((folder / "earlier.qmv").wstring());

  HWND dialog = nullptr;
  HWND box = nullptr;
  view_host::Driver driver(type_file_name(main, dialog, box, L"run"));
  driver.start();
  // Only "run" is typed. The expected result takes its folder from the remembered file and its
  // extension from the first pattern, giving run.qmv and not run.rec, and that path then replaces
  // earlier.qmv in the memory.
  const std::wstring chosen = fp::show_save_dialog("s_movie", main, "*.qmv;*.rec");
  EXPECT_TRUE(driver.finish());
  EXPECT_EQ(wstring_to_string(chosen), wstring_to_string((folder / "run.qmv").wstring()));
  EXPECT_EQ(g_config.persistent_folder_paths["s_movie"], wstring_to_string((folder / "run.qmv").wstring()));
  fp::set_system_seam(previous);
}

TEST(RealDialogs, SavingOverAnExistingFileAsksFirst) {
  HWND main = view_host::init();
  const fp::SystemSeam previous = fp::set_system_seam(fp::system_seam());
  const std::filesystem::path folder = test_paths::scratch_dir("views_util_file_picker_overwrite");
  const std::filesystem::path existing = folder / "state.st";
  std::ofstream(existing) << "savestate";

  const struct {
    int answer;
    bool chosen;
  } cases[] = {{IDNO, false}, {IDYES, true}};
  for (const auto& c : cases) {
    HWND dialog = nullptr;
    HWND box = nullptr;
    std::string question;
    std::vector<view_host::Step> steps = type_file_name(main, dialog, box, existing.wstring());
    steps.push_back([&] {
      // The question belongs to the file dialog, not to the main window, so the search uses
      // `dialog` as the owner.
      HWND ask = view_host::find_dialog(dialog);
      if (ask == nullptr) return false;
      question = get_text_of_children(ask);
      // Posts the command that the chosen button would send, so the button itself need not be
      // located.
      PostMessageW(ask, WM_COMMAND, c.answer, 0);
      return true;
    });
    if (!c.chosen) {
      steps.push_back([&] {  // answered No: the file dialog is still there, cancelled now
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return true;
      });
    }
    view_host::Driver driver(std::move(steps));
    driver.start();
    const std::wstring chosen = fp::show_save_dialog("s_savestate", main, "*.st;*.savestate");
    EXPECT_TRUE(driver.finish()) << "no question was asked";
    // The check relies on the English wording of the system's question.
    EXPECT_NE(question.find("already exists"), std::string::npos) << question;
    EXPECT_EQ(chosen.empty(), !c.chosen) << c.answer;
  }
  fp::set_system_seam(previous);
}

TEST(RealDialogs, AMovieSavedOverAnExistingFileIsReturnedWithoutTheSystemsQuestion) {
  // Recording asks its own question about an existing movie; the dialog must not ask first.
  HWND main = view_host::init();
  const fp::SystemSeam previous = fp::set_system_seam(fp::system_seam());
  const std::filesystem::path folder = test_paths::scratch_dir("views_util_file_picker_movie_replace");
  const std::filesystem::path existing = folder / "run.qmv";
  std::ofstream(existing) << "movie";
  HWND dialog = nullptr;
  HWND box = nullptr;
  bool asked = false;
  std::vector<view_host::Step> steps = type_file_name(main, dialog, box, existing.wstring());
  // Were a question to come up, it is answered, so that the dialog returns and the test says so.
  steps.push_back([&] {
    // With no question the file dialog closes after the click on OK, and a dead handle counts as
    // done. While it is still open without a question, the step keeps waiting, since one might yet
    // appear.
    if (!IsWindow(dialog)) return true;
    HWND ask = view_host::find_dialog(dialog);
    if (ask == nullptr) return false;
    asked = true;
    PostMessageW(ask, WM_COMMAND, IDYES, 0);
    return true;
  });
  view_host::Driver driver(std::move(steps));
  driver.start();
  // caller_asks is the difference from the savestate test above, where the same kind of existing
  // file makes the system ask.
  const std::wstring chosen = fp::show_save_dialog("s_movie", main, "*.qmv;*.rec", fp::Replace::caller_asks);
  driver.finish();  // the last step may not have run: the dialog was gone at once
  EXPECT_FALSE(asked) << "the system asked before replacing the movie";
  EXPECT_EQ(wstring_to_string(chosen), wstring_to_string(existing.wstring()))
      << "the typed name was not taken";
  fp::set_system_seam(previous);
}

#endif
