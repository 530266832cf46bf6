// The texts of every core result, the error dialog, and the three ways out of a plugin-load failure.
#include "frontend/core_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/presenter_recorder.h"

namespace {

using shell_test::PresenterRecorder;

// Checks how a core result code becomes text and how that text reaches the user. The table test
// calls get_result_message directly, while the ResultDialogs tests go through
// show_error_dialog_for_result, which logs, shows a box or, for a plugin failure, asks a question
// with three choices. PresenterRecorder supplies the answers and keeps what was shown, and
// set_services puts lambdas in place of the plugin listing and the menu command. Answers and
// services must be set before the call that uses them, and since g_config and the services are
// global, the fixture sets them up and clears them around each test.
CoreResult code(int v) {
  return static_cast<CoreResult>(v);
}

TEST(CoreResults, EveryCodeHasItsModuleAndMessage) {
  const std::string unknown = "Unknown error.";
  struct Case {
    int code;
    const char* module;
    std::string message;
  };
  // An empty module with an empty message (0, 1 and 5) means there is nothing to show, which
  // differs from "Unknown", where a dialog still appears. Codes 27 and 28 are the savestate
  // failures; they stay unknown here because Main::on_savestate_done words those reports itself.
  const std::vector<Case> cases = {
      {-1, "Unknown", unknown},
      {0, "", ""},
      {1, "", ""},
      {2, "VCR", "The provided data has an invalid format."},
      {3, "VCR", "The provided file is inaccessible or does not exist."},
      {4, "Unknown", unknown},
      {5, "", ""},
      {6, "VCR", "The movie's savestate is missing or invalid."},
      {7, "VCR", "The resulting frame is outside the bounds of the movie."},
      {8, "VCR", "There is no rom which matches this movie."},
      {9, "VCR", "The VCR engine is idle, but must be active to complete this operation."},
      {10, "VCR", "The provided freeze buffer is not from the currently active movie."},
      {11, "VCR", "The movie's version is invalid."},
      {12, "VCR", "The operation requires a playback or recording task."},
      {13, "VCR", "The operation requires a playback task."},
      {14, "VCR", "The provided start type is invalid."},
      {15, "VCR", "Another warp modify operation is already running."},
      {16, "VCR", "Warp modifications can only be performed during recording."},
      {17, "VCR", "The provided input buffer is empty."},
      {18, "VCR",
       "The seek operation could not be initiated due to a savestate not being loaded successfully."},
      {19, "VCR", "The seek operation can't be initiated because the seek savestate interval is 0."},
      {20, "VCR", "The seek string is malformed."},
      {21, "Core", "The ROM couldn't be loaded.\r\nCouldn't find an appropriate ROM."},
      {22, "Core",
       "One or more plugins couldn't be loaded.\r\nVerify that you have selected all four plugins."},
      {23, "Core", "The ROM couldn't be loaded.\r\nVerify that the ROM is a valid N64 ROM."},
      {24, "Unknown", unknown},
      {25, "Core", "Failed to open streams to core files.\r\nVerify that Quillon is allowed disk access."},
      {26, "Unknown", unknown},
      {27, "Unknown", unknown},
      {28, "Unknown", unknown},
      {29, "Unknown", unknown},
      {30, "Unknown", unknown},
      {31, "Unknown", unknown},
      {32, "Unknown", unknown},
      {33, "Unknown", unknown},
      {34, "Core", "The core params are missing a critical component."},
      {35, "Unknown", unknown},
      {99, "Unknown", unknown},
  };
  for (const Case& c : cases) {
    // EXPECT failures do not stop the loop, so the trace is what tells which code a failure
    // belongs to.
    SCOPED_TRACE(c.code);
    const auto m = CoreUtils::get_result_message(code(c.code));
    EXPECT_EQ(m.module, c.module);
    EXPECT_EQ(m.message, c.message);
  }
}

// Starts from recognisable "old-" selections and settings tab 5, so a test can tell an untouched
// setting from one the code wrote. The recorder and the log capture are members, and gtest builds
// a new fixture object per test, so neither carries entries over.
class ResultDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // With silent mode off, questions reach the recorder instead of being answered from the stored
    // dialog choices.
    g_config.silent_mode = 0;
    g_config.selected_video_plugin = "old-video.dll";
    g_config.selected_audio_plugin = "old-audio.dll";
    g_config.selected_input_plugin = "old-input.dll";
    g_config.selected_rsp_plugin = "old-rsp.dll";
    g_config.settings_tab = 5;
  }
  void TearDown() override {
    // The installed lambdas capture locals of the test body by reference, and those are gone by
    // now, so the services must be dropped before anything can call them again.
    CoreUtils::set_services({});
    g_config.silent_mode = 0;
  }
  shell_test::LogCapture log;
  PresenterRecorder rec;
};

// Success and a cancel are no errors: every ROM start and playback passes its result here.
TEST_F(ResultDialogs, ResultsWithoutMessageOnlyLog) {
  struct Case {
    int code;
    spdlog::level::level_enum level;
  };
  // Code 5 has no message either, so it opens no dialog and returns false like 0 and 1, but it is
  // logged as an error rather than at debug level.
  for (const Case c :
       {Case{0, spdlog::level::debug}, Case{1, spdlog::level::debug}, Case{5, spdlog::level::err}}) {
    SCOPED_TRACE(c.code);
    log.sink().clear();
    EXPECT_FALSE(CoreUtils::show_error_dialog_for_result(code(c.code)));
    const auto lines = log.sink().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.level);
    // The call leaves out its second argument, which the log prints as 0x0; code 5 therefore gives
    // "CoreUtils::show_error_dialog_for_result(5, 0x0)".
    EXPECT_EQ(lines[0].text, fmt::format("CoreUtils::show_error_dialog_for_result({}, 0x0)", c.code));
  }
  // The recorder is not cleared inside the loop, so these two checks cover all three codes.
  EXPECT_TRUE(rec.boxes().empty());
  EXPECT_TRUE(rec.questions().empty());
}

TEST_F(ResultDialogs, FailuresShowTheirMessageUnderModuleAndCode) {
  struct Case {
    int code;
    const char* title;
  };
  // The title is the module, the word "Error" and the number: 8 belongs to "VCR" and gives "VCR
  // Error 8", and a negative code keeps its sign.
  for (const Case c :
       {Case{27, "Unknown Error 27"}, Case{8, "VCR Error 8"}, Case{25, "Core Error 25"},
        Case{4, "Unknown Error 4"}, Case{-1, "Unknown Error -1"}, Case{99, "Unknown Error 99"}}) {
    SCOPED_TRACE(c.code);
    // Without this the boxes of earlier codes would pile up and the size check below would fail
    // from the second case on.
    rec.clear();
    EXPECT_TRUE(CoreUtils::show_error_dialog_for_result(code(c.code)));
    const auto boxes = rec.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, c.title);
    // Compared with get_result_message rather than a literal, because the table test above already
    // pins the wording.
    EXPECT_EQ(boxes[0].text, CoreUtils::get_result_message(code(c.code)).message);
    EXPECT_EQ(boxes[0].tone, CoreMessageTone::Error);
    EXPECT_EQ(boxes[0].owner, nullptr);
  }
}

// A listed plugin with only a path and a type.
class FakePlugin final : public Plugin {
 public:
  FakePlugin(const wchar_t* path, PluginType type) {
    m_path = path;
    m_type = type;
  }
};

// Two video plugins, one audio plugin, one input plugin and no RSP plugin.
PluginDiscoveryResult fake_listing(std::filesystem::path* asked_folder, const std::filesystem::path& folder) {
  *asked_folder = folder;
  PluginDiscoveryResult r;
  auto add = [&](const wchar_t* path, PluginType type) {
    r.plugins.push_back(std::make_unique<FakePlugin>(path, type));
  };
  // An empty path is still a plugin that was found, so the audio selection is overwritten with "".
  // That is different from RSP, which is absent from the list and keeps its old value.
  add(L"", PluginType::Audio);
  // The order matters: the first video entry is the one expected to be selected, so swapping these
  // two would change the result.
  add(L"plugins/first-video.dll", PluginType::Video);
  add(L"plugins/second-video.dll", PluginType::Video);
  add(L"plugins/input.dll", PluginType::Input);
  return r;
}

TEST_F(ResultDialogs, ChooseDefaultPluginsTakesTheFirstOfEachTypeFound) {
  std::filesystem::path folder;
  // The first service lists plugins and the second runs a menu command. The second stays empty
  // because this choice has no use for it.
  CoreUtils::set_services({[&](const std::filesystem::path& f) { return fake_listing(&folder, f); }, {}});
  // The answer is an index into the choices, so 0 presses "Choose Default Plugins".
  rec.answer(0);
  EXPECT_TRUE(CoreUtils::show_error_dialog_for_result(CoreResult::vr_plugin_error));
  const auto q = rec.questions();
  // ASSERT rather than EXPECT, since q[0] is read right after and must exist.
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].id, "VIEW_DLG_PLUGIN_LOAD_ERROR");
  EXPECT_EQ(q[0].choices, (std::vector<std::string>{"Choose Default Plugins", "Change Plugins", "Cancel"}));
  EXPECT_EQ(q[0].text, "One or more plugins couldn't be loaded.\r\nHow would you like to proceed?");
  // The question carries the bare module name, not the "Core Error" form with a number that plain
  // failures use.
  EXPECT_EQ(q[0].title, "Core");
  EXPECT_EQ(q[0].tone, CoreMessageTone::Error);
  EXPECT_TRUE(rec.boxes().empty());  // the generic message of the code is not shown
  EXPECT_EQ(folder, ConfigStore::get_plugins_directory());
  EXPECT_EQ(g_config.selected_video_plugin, "plugins/first-video.dll");
  EXPECT_EQ(g_config.selected_audio_plugin, "");  // a built-in plugin has no path
  EXPECT_EQ(g_config.selected_input_plugin, "plugins/input.dll");
  EXPECT_EQ(g_config.selected_rsp_plugin, "old-rsp.dll");
  // The tab changes only for "Change Plugins", where it decides what the settings open on.
  EXPECT_EQ(g_config.settings_tab, 5);
}

TEST_F(ResultDialogs, AnUnattendedRunChoosesTheDefaultPluginsFromTheConfiguration) {
  std::filesystem::path folder;
  CoreUtils::set_services({[&](const std::filesystem::path& f) { return fake_listing(&folder, f); }, {}});
  g_config.silent_mode = 1;
  // Stored choices are keyed by the dialog's id and hold the button index as text, so "0" has the
  // same effect as rec.answer(0) without a question being shown.
  g_config.silent_mode_dialog_choices["VIEW_DLG_PLUGIN_LOAD_ERROR"] = "0";
  EXPECT_TRUE(CoreUtils::show_error_dialog_for_result(CoreResult::vr_plugin_error));
  EXPECT_TRUE(rec.questions().empty());
  EXPECT_EQ(g_config.selected_video_plugin, "plugins/first-video.dll");
}

TEST_F(ResultDialogs, AListingThatFailsKeepsTheSelection) {
  CoreUtils::set_services({[](const std::filesystem::path&) -> PluginDiscoveryResult {
                             // The exception must not escape show_error_dialog_for_result: the
                             // call still returns true, the selection stays as it was, and the
                             // exception's text ends up in the log.
                             throw std::filesystem::filesystem_error(
                                 "directory_iterator::directory_iterator",
                                 std::make_error_code(std::errc::permission_denied));
                           },
                           {}});
  rec.answer(0);
  EXPECT_TRUE(CoreUtils::show_error_dialog_for_result(CoreResult::vr_plugin_error));
  EXPECT_EQ(g_config.selected_video_plugin, "old-video.dll");
  bool logged = false;
  for (const auto& l : log.sink().lines()) logged |= l.text.find("directory_iterator") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ResultDialogs, ChangePluginsFromAWorkerOpensTheSettingsOnTheGuiThread) {
  auto channel = std::make_shared<QueueChannel>();
  // Makes the test's own thread the GUI thread, so the worker below is certain to be a different
  // one.
  Main::set_gui_thread();
  g_main_ctx.dispatcher = std::make_shared<Dispatcher>(channel);
  std::vector<std::string> invoked;
  std::atomic<bool> on_gui{false};
  int tab_seen = -1;
  CoreUtils::set_services({{}, [&](const std::string& path) {
                             invoked.push_back(path);
                             on_gui = Main::is_on_gui_thread();
                             // Read during the command, not afterwards, which proves that the tab
                             // was already set to 0 when the settings were opened.
                             tab_seen = g_config.settings_tab;
                           }});
  rec.answer(1);
  std::atomic<bool> done{false};
  // A plain bool is enough here, because it is read only after the worker has been joined.
  bool shown = false;
  std::thread worker([&] {
    shown = CoreUtils::show_error_dialog_for_result(CoreResult::vr_plugin_error);
    done = true;
  });
  // The worker's request is carried out by this thread, so it has to keep pumping the channel
  // until the worker reports done. The 20 ms slices let it recheck the flag, and the deadline
  // bounds the pumping.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < deadline)
    channel->pump_for([&](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(20));
  // The join comes before the reset because the worker reaches the GUI thread through this
  // dispatcher.
  worker.join();
  g_main_ctx.dispatcher.reset();
  EXPECT_TRUE(shown);
  EXPECT_EQ(invoked, (std::vector<std::string>{"Quillon > Options > Settings"}));
  EXPECT_TRUE(on_gui);
  EXPECT_EQ(tab_seen, 0);
  EXPECT_EQ(g_config.selected_video_plugin, "old-video.dll");
}

TEST_F(ResultDialogs, CancelDoesNothing) {
  bool listed = false, invoked = false;
  CoreUtils::set_services({[&](const std::filesystem::path&) {
                             listed = true;
                             return PluginDiscoveryResult{};
                           },
                           [&](const std::string&) { invoked = true; }});
  // 2 is the "Cancel" button and -1 is no valid index at all; both count as handled, return true
  // and touch neither service.
  for (const int answer : {2, -1}) {
    rec.answer(answer);
    EXPECT_TRUE(CoreUtils::show_error_dialog_for_result(CoreResult::vr_plugin_error));
  }
  EXPECT_FALSE(listed);
  EXPECT_FALSE(invoked);
  EXPECT_EQ(g_config.settings_tab, 5);
}

}  // namespace
