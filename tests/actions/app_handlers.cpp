// The handlers of the program's actions against doubles: the speed and count arithmetic, frame
// advance, the savestate slots and the wait counter, closing and resetting, movies, and the texts
// of the Utilities and Help actions.
#include <thread>
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "config/config.h"
#include "core/core_types.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_actions.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/support/app_action_doubles.h"
#include "tests/support/capture_double.h"
#include "tests/support/test_paths.h"

namespace {

namespace P = AppActionPaths;
using M = Messenger::Message;
using V = std::vector<std::string>;

// Records the payloads of a few bus messages.
struct BusSpy {
  // Payloads are appended in arrival order, so a comparison with a whole vector checks the values,
  // their order and that nothing extra was sent.
  std::vector<int32_t> speeds;
  std::vector<uint64_t> slots;
  // These two messages are subscribed to without a payload, so only their number is kept.
  int mfa = 0, fast_forward = 0;
  std::vector<bool> statusbar;
  // Holds the callables that subscribe returns. Calling one ends that subscription.
  std::vector<std::function<void()>> unsubs;
  // The handlers capture this, so the spy has to stay at one address for as long as it is
  // subscribed. A copy or a moved-to object would not receive the messages.
  BusSpy() {
    unsubs.push_back(Messenger::subscribe(M::speed_modifier_changed, [this](int32_t v) { speeds.push_back(v); }));
    unsubs.push_back(Messenger::subscribe(M::slot_changed, [this](uint64_t v) { slots.push_back(v); }));
    unsubs.push_back(Messenger::subscribe(M::multi_frame_advance_count_changed, [this] { ++mfa; }));
    unsubs.push_back(Messenger::subscribe(M::fast_forward_changed, [this] { ++fast_forward; }));
    unsubs.push_back(
        Messenger::subscribe(M::statusbar_visibility_changed, [this](bool v) { statusbar.push_back(v); }));
  }
  // Ends the subscriptions before the vectors go away. Otherwise a message posted by a later test
  // would write into a destroyed spy.
  ~BusSpy() {
    for (auto& u : unsubs) u();
  }
};

// Members are built in the order harness, dialog recorder, bus spy and destroyed in reverse, so
// the spy unsubscribes while the harness still exists. SetUp runs after all three are built, so
// the actions are added with the doubles already in place.
class AppHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    AppActions::add();
    // Adding the actions leaves a job in the executor. It is run here because the tests compare
    // held() and keys() exactly, and a leftover job would be counted among theirs.
    h.executor.run_all();  // the update check
    h.update_checks.clear();
  }
  // Invokes like a menu click: the second argument is false for a press and true for a release,
  // and the third makes a repeated press toggle. Arguments are texts, which the parameter
  // validators see before the handler does.
  void press(const std::string& path, const ActionArgumentMap& args = {}) { ActionManager::invoke(path, false, true, args); }
  // The number is the one shown in the menu and counts from 1, while st_slot counts from 0. "Save
  // Slot 10" therefore works on slot 9.
  std::string slot(const char* family, int n) { return fmt::format("Quillon > Emulation > {} {}", family, n); }
  action_doubles::Harness h;
  shell_test::PresenterRecorder dialogs;
  BusSpy bus;
};

// A step is 5 and the result is clamped afterwards. From 7 down gives 2, raised to 5; from 998 up
// gives 1003, cut to 1000. Values already out of range come back in with one press: 2000 down
// gives 1995, cut to 1000, and -20 up gives -15, raised to 5.
TEST_F(AppHandlers, SpeedStepsStayWithinFiveAndAThousand) {
  struct Case {
    const std::string* action;
    int32_t from, to;
  };
  for (const auto& c : {Case{&P::speed_down, 100, 95}, Case{&P::speed_down, 10, 5}, Case{&P::speed_down, 7, 5},
                        Case{&P::speed_down, 11, 6}, Case{&P::speed_down, 2000, 1000}, Case{&P::speed_up, 998, 1000},
                        Case{&P::speed_up, 995, 1000}, Case{&P::speed_up, -20, 5}, Case{&P::speed_up, 100, 105},
                        Case{&P::reset_speed, 40, 100}}) {
    g_config.core.fps_modifier = c.from;
    bus.speeds.clear();
    h.core.clear();
    press(*c.action);
    EXPECT_EQ(g_config.core.fps_modifier, c.to) << *c.action << " from " << c.from;
    // Exactly one message per press, and it carries the clamped value rather than the raw sum.
    EXPECT_EQ(bus.speeds, std::vector<int32_t>{c.to});
    // The core's timer is set up again once for each change, also when the clamp decided the
    // value.
    EXPECT_EQ(h.core.calls(), V{"timer_init"});
  }
}

// Zero would make the multi frame advance do nothing, so a step that lands on it goes one further:
// -1 up gives 1 and 1 down gives -1. Reset goes to -1, not to 1.
TEST_F(AppHandlers, MultiFrameAdvanceCountSkipsZero) {
  struct Case {
    const std::string* action;
    int32_t from, to;
  };
  for (const auto& c : {Case{&P::multi_frame_advance_inc, -1, 1}, Case{&P::multi_frame_advance_inc, 4, 5},
                        Case{&P::multi_frame_advance_inc, -3, -2}, Case{&P::multi_frame_advance_dec, 1, -1},
                        Case{&P::multi_frame_advance_dec, -1, -2}, Case{&P::multi_frame_advance_dec, 5, 4},
                        Case{&P::multi_frame_advance_reset, 7, -1}}) {
    g_config.multi_frame_advance_count = c.from;
    bus.mfa = 0;
    press(*c.action);
    EXPECT_EQ(g_config.multi_frame_advance_count, c.to) << *c.action << " from " << c.from;
    EXPECT_EQ(bus.mfa, 1);
  }
}

// The sign picks the route. A negative count resumes emulation during the press and leaves a
// relative seek to a job, so -3 becomes "vcr_begin_seek -3 true". A positive count advances
// directly and queues no core call. Zero makes no call at all, not even a resume.
TEST_F(AppHandlers, MultiFrameAdvanceSeeksBackOrAdvancesAndLeavesZeroAlone) {
  struct Case {
    int32_t count;
    V gui;  // calls made on the GUI thread
    V job;  // calls of the job
  };
  for (const auto& c : {Case{-3, {"vr_resume_emu"}, {"vcr_begin_seek -3 true"}},
                        Case{-1, {"vr_resume_emu"}, {"vcr_begin_seek -1 true"}},
                        Case{0, {}, {}},
                        Case{5, {"vr_frame_advance 5", "vr_resume_emu"}, {}}}) {
    g_config.multi_frame_advance_count = c.count;
    h.core.clear();
    press(P::multi_frame_advance);
    EXPECT_EQ(h.core.calls(), c.gui) << c.count;
    // Emptying the log between the press and run_all separates the calls of the handler from those
    // of its job.
    h.core.clear();
    h.executor.run_all();
    EXPECT_EQ(h.core.calls(), c.job) << c.count;
  }
  // A text that is no integer never reaches the handler.
  press(P::multi_frame_advance_direct, {{"count", "2x"}});
  // The last row, count 5, left the log empty after its job phase, so a call found here could only
  // come from the refused press.
  EXPECT_TRUE(h.core.calls().empty());
}

TEST_F(AppHandlers, FrameAdvanceFastForwardAndGsButton) {
  // Set directly, so no message is posted for this change.
  g_main_ctx.fast_forward = true;
  press(P::frame_advance);
  EXPECT_FALSE(g_main_ctx.fast_forward);
  // Fast forward is switched off in the core before the frame is requested, and emulation is
  // resumed last, so the single frame runs in the normal speed mode.
  EXPECT_EQ(h.core.calls(), (V{"vr_set_speed_mode 0", "vr_frame_advance 1", "vr_resume_emu"}));
  // Held from a hotkey (no release on repress), toggled from a menu.
  ActionManager::invoke(P::fast_forward, false, false);
  EXPECT_TRUE(g_main_ctx.fast_forward);
  ActionManager::invoke(P::fast_forward, true, false);
  EXPECT_FALSE(g_main_ctx.fast_forward);
  press(P::fast_forward);
  press(P::fast_forward);
  EXPECT_FALSE(g_main_ctx.fast_forward);
  // Four matches the on, off, on, off of the fast forward action itself. The frame advance that
  // cleared the flag earlier is not counted on top.
  EXPECT_EQ(bus.fast_forward, 4);
  h.core.clear();
  ActionManager::invoke(P::gs_button, false, false);
  // The action counts as active for as long as the button is held, so the release has to clear it
  // again.
  EXPECT_TRUE(ActionManager::get_action_active(P::gs_button));
  ActionManager::invoke(P::gs_button, true, false);
  EXPECT_FALSE(ActionManager::get_action_active(P::gs_button));
  EXPECT_EQ(h.core.calls(), (V{"vr_set_gs_button true", "vr_set_gs_button false"}));
}

TEST_F(AppHandlers, PauseTogglesAndInsideAMenuFlipsTheRememberedState) {
  press(P::pause);
  EXPECT_TRUE(h.core.paused);
  press(P::pause);
  EXPECT_FALSE(h.core.paused);
  // From here on the handler decides by paused_before_menu, the state remembered from before the
  // menu opened, and not by whether the core is paused now.
  g_main_ctx.in_menu = true;
  g_main_ctx.paused_before_menu = false;
  h.core.clear();
  press(P::pause);
  EXPECT_TRUE(g_main_ctx.paused_before_menu);
  press(P::pause);
  EXPECT_FALSE(g_main_ctx.paused_before_menu);
  // The log was cleared before the two presses inside the menu, so both calls are theirs: the
  // first press pauses as the remembered flag turns true, the second resumes as it turns false.
  EXPECT_EQ(h.core.calls(), (V{"vr_pause_emu", "vr_resume_emu"}));
}

// The target slot is fixed during the press and carried by the job. Increment applies to saving
// only and moves before the save: from 9 it wraps to 0 and slot0.st is written, while loading from
// 6 stays at 6. Numbered items also make their slot the current one. A broadcast is expected in
// the rows where the slot changes and in no others.
TEST_F(AppHandlers, SlotActionsSaveTheSlotOfThePress) {
  struct Case {
    std::string action;
    int32_t slot_before;
    bool increment;
    std::string file;
    int32_t slot_after;
    std::vector<uint64_t> broadcast;
  };
  const std::vector<Case> cases = {
      {P::save_current_slot, 9, true, "st_do_file slot0.st save false", 0, {0}},
      {P::save_current_slot, 4, false, "st_do_file slot4.st save false", 4, {}},
      {P::load_current_slot, 6, true, "st_do_file slot6.st load false", 6, {}},
      {slot("Save State > Save Slot", 10), 2, false, "st_do_file slot9.st save false", 9, {9}},
      {slot("Load State > Load Slot", 3), 7, false, "st_do_file slot2.st load false", 2, {2}},
  };
  for (const auto& c : cases) {
    g_config.st_slot = c.slot_before;
    g_config.increment_slot = c.increment;
    bus.slots.clear();
    h.core.clear();
    press(c.action);
    EXPECT_EQ(g_config.st_slot, c.slot_after) << c.action;
    EXPECT_EQ(bus.slots, c.broadcast) << c.action;
    // Raised before the job is queued, lowered by the job just before its task.
    EXPECT_EQ(h.core.wait_counter(), 1);
    g_config.st_slot = 5;  // a slot chosen before the job runs does not redirect it
    h.executor.run_all();
    // The order matters: the counter goes up on the press, and the job brings it down before it
    // asks for the savestate operation.
    EXPECT_EQ(h.core.calls(), (V{"vr_wait_increment", "vr_wait_decrement", c.file})) << c.action;
    EXPECT_EQ(h.core.wait_counter(), 0);
  }
  // Two quick presses with increment save two slots.
  g_config.st_slot = 0;
  // Both presses happen before a job runs. The first moves the slot from 0 to 1, the second from 1
  // to 2, and each job keeps its own number.
  g_config.increment_slot = 1;
  h.core.clear();
  press(P::save_current_slot);
  press(P::save_current_slot);
  h.executor.run_all();
  EXPECT_EQ(h.core.calls_of("st_do_file"), (V{"st_do_file slot1.st save false", "st_do_file slot2.st save false"}));
  // Selecting a slot queues nothing; Slot 10 is active afterwards.
  press(slot("Current State Slot > Slot", 10));
  EXPECT_EQ(g_config.st_slot, 9);
  EXPECT_EQ(h.executor.held(), 0u);
  ActionManager::notify_active_changed("Quillon > Emulation > Current State Slot > *");
  EXPECT_TRUE(ActionManager::get_action_active(slot("Current State Slot > Slot", 10)));
}

TEST_F(AppHandlers, FileSavestatesAskFirstAndLeaveTheCounterAloneWhenCancelled) {
  // No file answer has been provided, which the doubles treat as a cancelled dialog. The counter
  // must be raised only after a file is chosen, since without a job nothing would lower it.
  press(P::save_state_as);  // cancelled
  EXPECT_EQ(h.core.wait_counter(), 0);
  EXPECT_EQ(h.executor.held(), 0u);
  h.core.clear();
  h.file_answers = {L"chosen.st"};
  press(P::load_state_as);
  EXPECT_EQ(h.core.wait_counter(), 1);
  h.executor.run_all();
  EXPECT_EQ(h.core.wait_counter(), 0);
  EXPECT_EQ(h.core.calls_of("st_do_file"), V{"st_do_file chosen.st load false"});
  // The value the counter had when st_do_file was called. Zero shows that the job had already let
  // go at that point.
  EXPECT_EQ(h.core.wait_at_st_do, 0);
  // Loading offers more patterns than saving: the slot files from *.st0 to *.st10 can be opened by
  // hand, but are not suggested as names for a new file.
  EXPECT_EQ(h.file_dialogs, (V{"save *.st;*.savestate",
                               "open *.st;*.savestate;*.st0;*.st1;*.st2;*.st3;*.st4;*.st5;*.st6;*.st7;*.st8;*.st9;*.st10"}));
  // Emulation is paused for each dialog and resumed after it.
  EXPECT_FALSE(h.core.paused);
}

TEST_F(AppHandlers, LoadRomDialogLoadsOnlyWhatTheValidatorAccepts) {
  const auto dir = test_paths::scratch_dir("actions-app-loadrom");
  std::ofstream(dir / "GAME.Z64") << "x";
  std::ofstream(dir / "notes.txt") << "x";
  // One answer is used up per dialog, in this order. The upper-case extension must be accepted,
  // while the text file exists but has no ROM extension.
  h.file_answers = {(dir / "GAME.Z64").wstring(), (dir / "notes.txt").wstring()};
  press(P::load_rom);
  press(P::load_rom);
  h.executor.run_all();
  // Two dialogs but one start: the choice in the dialog does not bypass the validator of the load
  // action.
  EXPECT_EQ(h.core.calls_of("vr_start_rom"), V{"vr_start_rom " + (dir / "GAME.Z64").string()});
  EXPECT_EQ(h.file_dialogs[0], "open *.n64;*.z64;*.v64;*.rom;*.bin;*.zip;*.usa;*.eur;*.jap");
}

// An empty buffer is reported as nothing to undo, even though the result is set to ok. With a
// filled buffer the result decides: ok and errors each give a status line, and a cancelled
// operation stays silent.
TEST_F(AppHandlers, UndoLoadStateReportsEachOutcome) {
  struct Case {
    std::vector<uint8_t> buffer;
    CoreResult result;
    V status;
  };
  for (const auto& c : {Case{{}, CoreResult::res_ok, {"No load to undo"}},
                        Case{{1, 2, 3}, CoreResult::res_ok, {"Undid load"}},
                        Case{{1}, CoreResult::res_cancelled, {}},
                        Case{{1}, CoreResult::st_decompression_error, {"Failed to undo load"}}}) {
    h.core.undo_buffer = c.buffer;
    h.core.st_result = c.result;
    h.status.clear();
    press(P::undo_load_state);
    // Raised in all four rows, including the one with nothing to undo, so the job has to lower it
    // on each of these paths.
    EXPECT_EQ(h.core.wait_counter(), 1);
    h.executor.run_all();
    EXPECT_EQ(h.core.wait_counter(), 0);
    EXPECT_EQ(h.status, c.status);
  }
}

TEST_F(AppHandlers, CloseTwiceQueuesOneCloseBesideAReset) {
  press(P::close_rom);
  press(P::close_rom);
  press(P::reset_rom);
  // Jobs are queued under a key. The second close shares key 1 with the first and adds nothing,
  // while the reset has key 3 and stays queued beside it.
  EXPECT_EQ(h.executor.keys(), (std::vector<size_t>{1, 3}));
  h.executor.run_all();
  EXPECT_EQ(h.core.calls(), (V{"vr_close_rom true", "vr_reset_rom false true"}));
  // A failure is reported from the job.
  h.core.result = CoreResult::vr_rom_invalid;
  press(P::close_rom);
  h.executor.run_all();
  // The only box in this test, so the successful close and reset before it showed none.
  EXPECT_EQ(dialogs.boxes().size(), 1u);
}

// The warning lists what is running, joined by commas in a fixed order: recording, capture, trace
// logging. An unanswered question counts as a refusal.
TEST_F(AppHandlers, ConfirmCloseRomNamesWhatRuns) {
  CaptureDouble::set_capturing(true);
  h.core.task = CoreVCRTask::task_recording;
  h.core.tracelog_active = true;
  EXPECT_FALSE(confirm_close_rom());  // unanswered: No
  ASSERT_EQ(dialogs.questions().size(), 1u);
  const auto q = dialogs.questions()[0];
  EXPECT_EQ(q.id, "VIEW_DLG_CLOSE_ROM_WARNING");
  EXPECT_EQ(q.text, "Recording, Capture, Trace logging is running. Are you sure you want to close the ROM?");
  EXPECT_EQ(q.title, "Close ROM");
  EXPECT_EQ(q.tone, CoreMessageTone::Warning);
  // Refused: nothing is queued. Silent mode asks nothing and closes.
  press(P::close_rom);
  // This press asked the second question of the test, and its refusal stopped the close before a
  // job was made.
  EXPECT_EQ(h.executor.held(), 0u);
  g_config.silent_mode = 1;
  EXPECT_TRUE(confirm_close_rom());
  g_config.silent_mode = 0;
  CaptureDouble::set_capturing(false);
  h.core.tracelog_active = false;
  // A reset while recording with reset recording on asks nothing; starting tasks count as nothing.
  g_config.core.is_reset_recording_enabled = 1;
  press(P::reset_rom);
  // Key 3 is the reset. It went straight to the queue although a recording is running.
  EXPECT_EQ(h.executor.keys(), std::vector<size_t>{3});
  // A recording that is still waiting to start from a reset is not named as running, so with
  // capture and trace log off there is nothing to ask about.
  h.core.task = CoreVCRTask::task_start_recording_from_reset;
  EXPECT_TRUE(confirm_close_rom());
  EXPECT_EQ(AppActions::close_rom_warning_text({"Playback"}),
            "Playback is running. Are you sure you want to close the ROM?");
  // One question from the direct call and one from the refused close. Silent mode, the reset and
  // the starting task added none.
  EXPECT_EQ(dialogs.questions().size(), 2u);
}

TEST_F(AppHandlers, StatusbarExitRefreshAndPluginSettings) {
  // The harness begins with a ROM launched, so the action is disabled and the press must change
  // neither the setting nor the bus.
  press(P::statusbar);  // enabled only while no ROM runs
  EXPECT_EQ(g_config.is_statusbar_enabled, 1);
  h.core.launched = false;
  // Has the enabled states worked out again after the launched flag was changed directly on the
  // double.
  ActionManager::notify_enabled_changed("*");
  press(P::statusbar);
  EXPECT_EQ(g_config.is_statusbar_enabled, 0);
  press(P::statusbar);
  // Two entries for three presses: the disabled one sent nothing, then came hidden and shown.
  EXPECT_EQ(bus.statusbar, (std::vector<bool>{false, true}));
  press(P::refresh_rom_list);
  h.core.launched = true;
  press(P::refresh_rom_list);
  // Only the press without a running ROM rebuilt the list.
  EXPECT_EQ(h.rom_list_rebuilds, 1);
  press(P::exit);
  EXPECT_EQ(h.close_requests, 1);
  // A plugin that cannot be created is logged.
  shell_test::LogCapture log;
  g_config.selected_audio_plugin = "plugins/missing.dll";
  h.plugin_creation_fails = true;
  press(P::audio_settings);
  EXPECT_EQ(h.created_plugins, V{"1 plugins/missing.dll"});
  bool logged = false;
  // Looks through all captured lines, because other messages may be logged around the failure.
  for (const auto& l : log.sink().lines()) logged |= l.text.find("no such plugin") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_FALSE(h.core.paused);  // resumed after the dialog
}

// A built-in plugin without a configuration dialog greys its settings item, as the plugins page greys
// its Config button; choosing it (a hotkey, the palette) does nothing: no plugin is made, no pause.
// A library stays enabled: only the loaded library knows whether it has a dialog.
TEST_F(AppHandlers, PluginSettingsAreGreyedForABuiltInPluginWithoutAConfiguration) {
  // The pointer to a Config member lets one table drive four different settings through the same
  // loop.
  struct Case {
    const std::string* action;
    std::string Config::*setting;
    const char* value;
    bool enabled;
  };
  const Case cases[] = {
      {&P::video_settings, &Config::selected_video_plugin, "", true},
      {&P::audio_settings, &Config::selected_audio_plugin, "", true},
      {&P::input_settings, &Config::selected_input_plugin, "", true},
      {&P::rsp_settings, &Config::selected_rsp_plugin, "", false},
      {&P::video_settings, &Config::selected_video_plugin, "<builtin>/NoVideo", false},
      {&P::input_settings, &Config::selected_input_plugin, "<builtin>/NoInput", false},
      {&P::rsp_settings, &Config::selected_rsp_plugin, "plugins/rsp.dll", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.action + " with '" + c.value + "'");
    g_config.*c.setting = c.value;
    // The setting is written directly, so the action has to be told to work out its enabled state
    // again before it is read or pressed.
    ActionManager::notify_enabled_changed(*c.action);
    EXPECT_EQ(ActionManager::get_action_enabled(*c.action), c.enabled);
    h.created_plugins.clear();
    h.core.clear();
    press(*c.action);
    EXPECT_EQ(h.created_plugins.size(), c.enabled ? 1u : 0u);
    // An empty log also rules out a pause and resume around a dialog that never opens.
    if (!c.enabled) EXPECT_TRUE(h.core.calls().empty());
    g_config.*c.setting = "";
  }
}

// The overwrite question is asked before anything is queued, so a refusal leaves no job and no
// raised counter. The outcome is known only inside the job, which is why the author is stored and
// the status line posted there, after a successful start.
TEST_F(AppHandlers, RecordingAsksOnceKeepsTheAuthorOnFailureAndBalancesTheCounter) {
  const auto dir = test_paths::scratch_dir("actions-app-record");
  std::ofstream(dir / "m.qmv") << "m";
  std::ofstream(dir / "m.st") << "s";
  const auto args = [&](const std::string& author) {
    return ActionArgumentMap{{"path", (dir / "m.qmv").string()}, {"start_flag", "1"}, {"author", author},
                             {"description", "d"}};
  };
  g_config.last_movie_author = "old";
  // Both the movie and its savestate exist: one question; No leaves the core untouched.
  h.core.generated = {dir / "m.qmv", dir / "m.st", {}};
  press(P::start_movie_recording_direct, args("me"));
  EXPECT_EQ(dialogs.questions().size(), 1u);
  EXPECT_EQ(dialogs.questions()[0].id, "VIEW_DLG_MOVIE_OVERWRITE_WARNING");
  EXPECT_EQ(dialogs.questions()[0].title, "Overwrite Movie");
  EXPECT_EQ(h.core.wait_counter(), 0);
  EXPECT_EQ(h.executor.held(), 0u);
  // Yes: the job records, lowers the counter after the start, and reports.
  dialogs.answer(0);
  // The user agrees, but the core then fails to start the recording. This separates consent from
  // success.
  h.core.result = CoreResult::vcr_bad_file;
  press(P::start_movie_recording_direct, args("me"));
  EXPECT_EQ(dialogs.questions().size(), 2u);
  EXPECT_EQ(h.core.wait_counter(), 1);
  // Drops the logged increment so that the next comparison sees the job alone. Only the log is
  // emptied; the counter keeps its value and falls from 1 to 0.
  h.core.clear();
  h.executor.run_all();
  EXPECT_EQ(h.core.calls(), (V{"vcr_start_record " + (dir / "m.qmv").string() + " 1 me d", "vr_wait_decrement"}));
  EXPECT_EQ(h.core.wait_counter(), 0);
  // A failed start must not replace the remembered author with the one just typed.
  EXPECT_EQ(g_config.last_movie_author, "old");
  EXPECT_TRUE(h.status.empty());
  // A new file asks nothing; success keeps the author and says so.
  h.core.generated = {dir / "new.qmv", {}, {}};
  h.core.result = CoreResult::res_ok;
  press(P::start_movie_recording_direct, args("you"));
  h.executor.run_all();
  EXPECT_EQ(dialogs.questions().size(), 2u);
  EXPECT_EQ(g_config.last_movie_author, "you");
  EXPECT_EQ(h.status, V{"Recording replay"});
  // Start flags outside 16 bits are refused before the handler.
  auto bad = args("x");
  // Cut to 16 bits, 65538 would become 2 and silently select another start flag. The validator
  // refuses it as text, before a conversion can do that.
  bad["start_flag"] = "65538";
  press(P::start_movie_recording_direct, bad);
  EXPECT_EQ(h.executor.held(), 0u);
}

TEST_F(AppHandlers, MovieJobsBalanceTheWaitCounter) {
  h.core.task = CoreVCRTask::task_playback;
  // Continuing and stopping a movie depend on the current task, so their enabled state is
  // refreshed after the task was set by hand.
  ActionManager::notify_enabled_changed("*");
  press(P::continue_movie_recording);
  press(P::stop_movie);
  EXPECT_EQ(h.core.wait_counter(), 2);
  h.core.clear();
  h.executor.run_all();
  // Unlike the savestate jobs, these lower the counter after their core operation, each one for
  // itself.
  EXPECT_EQ(h.core.calls(), (V{"vcr_resume_recording", "vr_wait_decrement", "vcr_stop_all", "vr_wait_decrement"}));
  EXPECT_EQ(h.core.wait_counter(), 0);
  h.core.clear();
  press(P::seek_direct, {{"frame", "-3"}});
  press(P::create_movie_backup);
  h.executor.run_all();
  // The seek was pressed first but is logged second, because it waits in the executor. Neither
  // action touches the wait counter.
  EXPECT_EQ(h.core.calls(), (V{"vcr_write_backup", "vcr_begin_seek -3 true"}));
}

// Every job that holds the wait counter lowers it even when it never gets to: dropped at submission
// (a stopped pool), thrown away unrun after two quick presses, or failing before it lets go. A
// counter left raised would park the emulation thread for good.
TEST_F(AppHandlers, DroppedOrFailedJobsStillLowerTheWaitCounter) {
  const auto dir = test_paths::scratch_dir("actions-app-dropped");
  h.core.task = CoreVCRTask::task_playback;
  ActionManager::notify_enabled_changed("*");
  h.core.generated = {dir / "new.qmv", {}, {}};
  const ActionArgumentMap record = {
      {"path", (dir / "new.qmv").string()}, {"start_flag", "1"}, {"author", "a"}, {"description", "d"}};
  struct Case {
    std::string action;
    ActionArgumentMap args;
    std::wstring file;    // the file dialog's answer
    // Empty for the savestate actions, since they lower the counter before their core operation.
    std::string failing;  // the core operation the job calls before it lets go, made to throw
  };
  const std::vector<Case> cases = {
      {P::save_current_slot, {}, {}, {}},
      {P::load_current_slot, {}, {}, {}},
      {slot("Save State > Save Slot", 3), {}, {}, {}},
      {slot("Load State > Load Slot", 10), {}, {}, {}},
      {P::save_state_as, {}, L"a.st", {}},
      {P::load_state_as, {}, L"b.st", {}},
      {P::undo_load_state, {}, {}, {}},
      {P::start_movie_recording_direct, record, {}, "vcr_start_record"},
      {P::continue_movie_recording, {}, {}, "vcr_resume_recording"},
      {P::stop_movie, {}, {}, "vcr_stop_all"},
  };
  const auto press_once = [&](const Case& c) {
    // A dialog uses up its answer, so one is supplied before each press. Otherwise the second
    // press would count as cancelled.
    if (!c.file.empty()) h.file_answers = {c.file};
    press(c.action, c.args);
  };
  const auto press_twice = [&](const Case& c) {
    press_once(c);
    press_once(c);
  };
  for (const auto& c : cases) {
    // The job is turned away at submission, after the press has already raised the counter.
    h.executor.refuse = true;
    press_twice(c);
    EXPECT_EQ(h.executor.held(), 0u) << c.action;
    EXPECT_EQ(h.core.wait_counter(), 0) << c.action << ": submission refused";
    h.executor.refuse = false;

    press_twice(c);
    // Two jobs must really be waiting. These actions are not merged like two closes, so each job
    // carries its own raise of the counter.
    ASSERT_EQ(h.executor.held(), 2u) << c.action;
    EXPECT_EQ(h.core.wait_counter(), 2) << c.action;  // still raised while the jobs wait
    // Destroys the jobs without running them, so the counter can be lowered only by their
    // destruction.
    h.executor.discard();
    EXPECT_EQ(h.core.wait_counter(), 0) << c.action << ": jobs discarded unrun";

    if (!c.failing.empty()) {
      h.core.throw_on = c.failing;
      press_twice(c);
      // Lets the second job run although the first one threw.
      h.executor.run_all_catching();
      h.core.throw_on.clear();
      // Proves that both jobs reached the throwing operation. Without it the zero below could come
      // from jobs that stopped earlier.
      EXPECT_EQ(h.core.calls_of(c.failing).size(), 2u) << c.action;
      EXPECT_EQ(h.core.wait_counter(), 0) << c.action << ": job threw before letting go";
    }
    // Lowered once only: a job that ran is not lowered again when it is destroyed.
    h.core.clear();
    press_once(c);
    h.executor.run_all();
    EXPECT_EQ(h.core.calls_of("vr_wait_increment").size(), 1u) << c.action;
    // The counter alone could hide a double decrement behind another error, so the calls are
    // counted as well.
    EXPECT_EQ(h.core.calls_of("vr_wait_decrement").size(), 1u) << c.action;
    EXPECT_EQ(h.core.wait_counter(), 0) << c.action;
  }
}

TEST_F(AppHandlers, MovieDialogsInvokeTheirTwins) {
  const auto dir = test_paths::scratch_dir("actions-app-dialog");
  std::ofstream(dir / "p.qmv") << "m";
  h.movie_choice = {nullptr, dir / "p.qmv", 4, "auth", ""};
  press(P::start_movie_playback);
  // Checked before the executor runs: the author information is written during the press, ahead of
  // the playback job.
  EXPECT_EQ(h.core.calls_of("vcr_replace"), V{"vcr_replace_author_info " + (dir / "p.qmv").string() + " auth -"});
  // The overwrite check follows the paths the core reports, not the chosen one. p.qmv exists on
  // disk, but r.qmv does not, so no question stops the recording.
  h.core.generated = {dir / "r.qmv", {}, {}};
  press(P::start_movie_recording);
  h.executor.run_all();
  // The two dialogs lead to the same core calls as the direct actions. The recording receives the
  // chosen path and start flag 4.
  EXPECT_EQ(h.core.calls_of("vcr_start"), (V{"vcr_start_playback " + (dir / "p.qmv").string(),
                                             "vcr_start_record " + (dir / "p.qmv").string() + " 4 auth "}));
  // Cancelled: nothing more.
  h.movie_choice = {};
  h.core.clear();
  press(P::start_movie_recording);
  EXPECT_TRUE(h.core.calls_of("vcr").empty());
}

// The three flags start at 0, so one press gives 1. The second press of the last one shows that
// its active state follows the setting back.
TEST_F(AppHandlers, MovieFlagsToggle) {
  press(P::loop_movie_playback);
  press(P::readonly);
  press(P::wait_at_movie_end);
  EXPECT_EQ(g_config.core.is_movie_loop_enabled, 1);
  EXPECT_EQ(g_config.core.vcr_readonly, 1);
  EXPECT_EQ(g_config.core.wait_at_movie_end, 1);
  EXPECT_TRUE(ActionManager::get_action_active(P::wait_at_movie_end));
  press(P::wait_at_movie_end);
  EXPECT_FALSE(ActionManager::get_action_active(P::wait_at_movie_end));
}

TEST_F(AppHandlers, UtilitiesTexts) {
  struct Case {
    uint64_t frames;
    std::string text;
  };
  // Playtime counts 30 frames to the second and drops the rest. 3600000 frames are 120000 seconds,
  // or 33 hours 20 minutes; 29 frames are still 0 seconds; 30 * 61 frames are one minute and one
  // second.
  for (const auto& c : {Case{3600000, "33:20:00"}, Case{108000, "01:00:00"}, Case{29, "00:00:00"},
                        Case{30 * 61, "00:01:01"}})
    EXPECT_EQ(AppActions::usage_statistics_text(c.frames, 7), "Total playtime: " + c.text + "\r\nTotal rerecords: 7");
  g_config.core.total_frames = 108000;
  g_config.core.total_rerecords = 12;
  press(P::usage_statistics);
  EXPECT_EQ(h.boxes, V{"Statistics|Total playtime: 01:00:00\r\nTotal rerecords: 12"});

  // Padded to 16 lower-case hex digits, so the text has the same length for each address.
  EXPECT_EQ(AppActions::format_ram_start(0xABC), "0x0000000000000abc");
  EXPECT_EQ(AppActions::stroop_config_line("quillon", "0x0000000000000abc"),
            R"(<Emulator name="Quillon 5.0 RR" processName="quillon" ramStart="0x0000000000000abc" endianness="little" autoDetect="true"/>)");
  uint32_t ram[4] = {};
  h.core.ctx.rdram = ram;
  // Picks the first choice of the question, which here copies the config line. The answer stays in
  // force for the About question further down.
  dialogs.answer(0);
  press(P::core_information);
  ASSERT_EQ(dialogs.questions().size(), 1u);
  const auto q = dialogs.questions()[0];
  EXPECT_EQ(q.id, "VIEW_DLG_RAMSTART");
  EXPECT_EQ(q.choices, (V{"Copy STROOP config line", "Close"}));
  // The address of a local array differs from run to run, so the expected text is built from the
  // real pointer.
  const std::string address = AppActions::format_ram_start(reinterpret_cast<uintptr_t>(ram));
  EXPECT_EQ(q.text, "The RAM start is " + address + ".\r\nHow would you like to proceed?");
  ASSERT_EQ(h.clipboard.size(), 1u);
  EXPECT_NE(h.clipboard[0].find("ramStart=\"" + address + "\""), std::string::npos);
  // About: "Website" opens the page.
  press(P::about);
  EXPECT_EQ(dialogs.questions().back().id, "VIEW_DLG_ABOUT");
  EXPECT_EQ(h.urls.size(), 1u);
}

TEST_F(AppHandlers, TraceLoggerCaptureAndScripts) {
  // Starting stops a running trace log even when the dialog is cancelled.
  h.core.tracelog_active = true;
  g_config.core.core_type = 2;
  press(P::start_trace_logger);
  // No file answer is provided, so the dialog is cancelled and the stop is the only call left.
  EXPECT_EQ(h.core.calls(), V{"core_tracelog_stop"});
  CaptureDouble::Scope capture;
  press(P::start_capture_direct, {{"path", "out.avi"}, {"ask_preset", "0"}});
  press(P::start_capture_direct, {{"path", "out.avi"}, {"ask_preset", "1"}});
  press(P::start_capture_direct, {{"path", "out.avi"}, {"ask_preset", "01"}});  // refused
  // The script actions reach the instances: "Stop All" keeps them, "Close All" removes them.
  LuaInstances::make_instance_context("kept.lua");
  press(P::stop_all_scripts);
  EXPECT_EQ(LuaInstances::instances().size(), 1u);
  press(P::close_all_scripts);
  EXPECT_TRUE(LuaInstances::instances().empty());
  EXPECT_TRUE(g_config.lua_paths.empty());
  press(P::show_instances);
  press(P::piano_roll);
  // The two starts run as jobs, in either order (the second stops the first); the encoder's extension
  // replaces the path's.
  ASSERT_TRUE(CaptureDouble::wait_for("start out.mp4 0 16x8"));
  ASSERT_TRUE(CaptureDouble::wait_for("start out.mp4 1 16x8"));
  // Gives a wrongly accepted third capture time to appear. Without the pause the count below could
  // be taken too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto starts = CaptureDouble::calls();
  // How the two jobs interleave is not fixed, so the stops are removed and only the starts are
  // counted.
  std::erase(starts, "stop");
  EXPECT_EQ(starts.size(), 2u);
  // Each job posts its status line and then lets the core go: the harness's services stay until then.
  for (int i = 0; i < 6000 && h.core.wait_counter() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(h.core.wait_counter(), 0) << "the capture jobs did not end within 30 s";
  EXPECT_EQ(h.views, V{"piano_roll"});
  press(P::check_for_updates);
  h.executor.run_all();
  // SetUp threw away the check made while adding the actions, so this single entry belongs to the
  // press.
  EXPECT_EQ(h.update_checks, std::vector<bool>{true});
}

}  // namespace
