// The piano roll's model over a fake movie engine (recording, paused, seek savestates every 100) with
// jobs that run at once unless a test queues them: the history, the permission, following the engine,
// applying, the edit commands, mouse painting and the stick, and the window's generations.
#include <gtest/gtest.h>

#include "frontend/core_utils.h"
#include "frontend/messenger.h"
#include "tests/views/piano_roll_fake.h"

namespace {

using namespace piano_test;
using Messenger::Message;
namespace PR = PianoRoll;

// Each test gets a freshly opened piano roll over its own engine, job queue and view log. The
// model itself is global state inside PianoRoll, so nothing but TearDown separates one test from
// the next.
class PianoRollModel : public ::testing::Test {
 protected:
  explicit PianoRollModel(size_t samples = 10) : engine(samples) {}
  void SetUp() override {
    // The tests write to the global configuration, so it is copied before anything can change it
    // and put back in TearDown.
    saved = g_config;
    // The engine and the jobs have to be in place before open, because opening already pulls the
    // recording: the first test finds the model's inputs equal to the engine's buffer right after
    // SetUp.
    use(engine, jobs, &notifications);
    PR::open(recording_view(view));
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the model is reset while the
    // engine and the view still exist.
    PR::reset();
    g_config = saved;
  }
  PR::PianoRollContext& ctx() { return PR::context(); }
  void select(std::vector<size_t> rows) { PR::on_selection_changed(std::move(rows)); }
  // One applied edit: row 0's stick moved to (k, 0).
  void edit(int k) {
    // The stick writes to the selected rows, so the selection comes first. The move alone only
    // marks the buffer as changed; the apply hands it to the engine and adds the history entry.
    select({0});
    PR::on_joystick_moved(k, 0);
    PR::apply_input_buffer(true);
  }
  // Turns the buttons into raw 32-bit words, so that two whole buffers can be compared at once and
  // a failed check prints numbers.
  std::vector<uint32_t> values(const std::vector<CoreButtons>& b) {
    std::vector<uint32_t> out;
    for (auto w : b) out.push_back(w.value);
    return out;
  }

  Config saved;
  FakeEngine engine;
  Jobs jobs;
  ViewLog view;
  // Counted through the pointer given to use in SetUp; the test of stale evaluations relies on one
  // change of the permission adding exactly one.
  int notifications = 0;
};

TEST_F(PianoRollModel, OpeningPullsTheRecordingAndAllowsEditing) {
  EXPECT_EQ(values(ctx().inputs), values(engine.buffer()));
  EXPECT_EQ(view.row_count, 10u);
  EXPECT_TRUE(PR::can_modify_inputs());
  EXPECT_EQ(view.status, "");
  // Closing brings this count to 0 and reopening back to 7, so a handler left behind or subscribed
  // twice shows up here.
  EXPECT_EQ(PR::subscription_count(), 7u);
  EXPECT_EQ(view.titles.back(), "Piano Roll");
}

TEST_F(PianoRollModel, HistoryKeepsTheLimitPlusOneAndAppendsBehindTheIndex) {
  edit(1);
  PR::undo_history();  // right after the first edit: nothing to go back to
  EXPECT_EQ(ctx().history_index, 0u);
  // The one call is the edit's own apply; an undo at index 0 sends nothing to the engine.
  EXPECT_EQ(engine.warp_calls, 1);

  edit(2);
  edit(3);
  ASSERT_EQ(ctx().undo_stack.size(), 3u);
  PR::undo_history();
  // Three edits leave the index at 2, so one undo makes it 1, the entry whose X is 2.
  EXPECT_EQ(ctx().history_index, 1u);
  EXPECT_EQ(engine.buffer()[0].X, 2);  // entry 1 applied again
  // With the index at 1 the new entry goes to the end and nothing is cut off: the entries hold X
  // 1, 2, 3, 4. The index moves by one only, to 2, and so points at the entry with X 3 until the
  // redo takes it to 3.
  edit(4);
  ASSERT_EQ(ctx().undo_stack.size(), 4u);
  EXPECT_EQ(ctx().history_index, 2u);
  EXPECT_EQ(ctx().undo_stack[3].inputs[0].X, 4);
  PR::redo_history();
  EXPECT_EQ(ctx().history_index, 3u);
  EXPECT_EQ(ctx().inputs[0].X, 4);
  EXPECT_EQ(engine.buffer()[0].X, 4);

  // Four edits came before and k runs from 5 to 150, which makes 150. The stack stops at 101
  // entries by dropping the oldest, and the index stays on the last one, 100.
  for (int k = 5; k < 5 + 146; ++k) edit(k);  // 150 edits in all
  EXPECT_EQ(ctx().undo_stack.size(), 101u);
  EXPECT_EQ(ctx().history_index, 100u);
  EXPECT_EQ(view.history, (std::pair<size_t, size_t>{101, 100}));
  // The stick's X is a signed byte, so 150 (0x96) would read as -106. Shifting and masking the
  // whole word gives the unsigned 150 that edit passed in.
  EXPECT_EQ(ctx().undo_stack.back().inputs[0].value >> 16 & 0xFF, 150u);
}

TEST_F(PianoRollModel, UndoWhileEditingIsRefusedStaysInThePianoRoll) {
  edit(1);
  edit(2);
  engine.paused = false;
  Messenger::broadcast(Message::emu_paused_changed, false);
  EXPECT_FALSE(PR::can_modify_inputs());
  // Taken after the two edits, so the check below counts only what the undo itself sends.
  const int calls = engine.warp_calls;
  PR::undo_history();
  // The undo still moves the index from 1 to 0 and loads that entry into the model. Only the step
  // to the engine is refused, which is why the buffer stays marked as changed.
  EXPECT_EQ(ctx().history_index, 0u);
  EXPECT_EQ(ctx().inputs[0].X, 1);
  EXPECT_EQ(engine.warp_calls, calls);
  EXPECT_TRUE(ctx().inputs_changed);
}

TEST(PianoRollPermission, EverySevenConditionMustHold) {
  // The values that allow editing, in the order the breaks below follow: no warp modify running,
  // no seek target (-1), recording, not seeking, not read-only, an interval above 0, and paused.
  const PR::PermissionInputs ok{false, -1, CoreVCRTask::task_recording, false, 0, 1, true};
  EXPECT_TRUE(PR::evaluate_permission(ok));
  std::vector<std::function<void(PR::PermissionInputs&)>> breaks = {
      [](auto& p) { p.warp_modify_running = true; }, [](auto& p) { p.seek_target = 12; },
      [](auto& p) { p.task = CoreVCRTask::task_playback; }, [](auto& p) { p.seeking = true; },
      [](auto& p) { p.vcr_readonly = 1; }, [](auto& p) { p.seek_savestate_interval = 0; },
      [](auto& p) { p.paused = false; },
  };
  for (size_t i = 0; i < breaks.size(); ++i) {
    // Every round starts from a fresh copy of the allowed state, so exactly one condition is
    // broken and the printed number names it.
    PR::PermissionInputs p = ok;
    breaks[i](p);
    EXPECT_FALSE(PR::evaluate_permission(p)) << "condition " << i + 1;
  }
}

TEST_F(PianoRollModel, PausedMessageDuringAFrameAdvanceIsIgnoredAndStaleEvaluationsChangeNothing) {
  // From here on jobs wait in the queue, which lets the test see whether a message started an
  // evaluation at all.
  jobs.sync = false;
  engine.frame_advance = true;
  engine.paused = false;
  Messenger::broadcast(Message::emu_paused_changed, false);
  // The resume belongs to the frame advance, so no evaluation is queued and the permission does
  // not flicker for one frame.
  EXPECT_TRUE(jobs.queued.empty());
  // The pause that ends the advance is evaluated.
  engine.paused = true;
  // The engine's frame advance flag is still set here; a message that says "paused" is evaluated
  // all the same.
  Messenger::broadcast(Message::emu_paused_changed, true);
  EXPECT_FALSE(jobs.queued.empty());
  jobs.run_all();
  EXPECT_TRUE(PR::can_modify_inputs());

  // The older evaluation reads "paused"; before it finishes the emulator runs and a newer one says no.
  PR::update_can_modify_inputs();
  PR::update_can_modify_inputs();
  ASSERT_EQ(jobs.queued.size(), 2u);
  // Both jobs are taken out of the queue so that the test can decide when each of them runs.
  auto older = std::move(jobs.queued[0]);
  auto newer = std::move(jobs.queued[1]);
  jobs.queued.clear();
  // The hook fires in the middle of the older job, at its read of the pause state. The newer job
  // runs to its end there and answers "no", and only then does the older one go on with what it
  // read.
  engine.on_read_paused = [&] {
    engine.paused = false;
    newer();
  };
  const int before = notifications;
  older();
  EXPECT_FALSE(PR::can_modify_inputs());
  // One notification comes from the newer job's change to "no". A second would mean that the older
  // result had been taken over as well.
  EXPECT_EQ(notifications, before + 1);
}

TEST_F(PianoRollModel, AFailedWarpModifyAdoptsTheEnginesBufferWithoutHistory) {
  // The engine will refuse the warp modify, although the model's own permission check lets the
  // command through.
  engine.forced_result = CoreResult::vcr_warp_modify_needs_recording_task;
  select({3});
  PR::clear_selected_frames();
  EXPECT_EQ(values(ctx().inputs), values(engine.buffer()));
  // The clear had set row 3 to 0 in the model. A value other than 0 shows that the engine's buffer
  // replaced it once the call failed.
  EXPECT_NE(ctx().inputs[3].value, 0u);
  EXPECT_TRUE(ctx().undo_stack.empty());
  // The model now equals the engine again, so nothing is left to send and no history entry is made
  // for an edit that never took effect.
  EXPECT_FALSE(ctx().inputs_changed);
  ASSERT_EQ(view.errors, std::vector<CoreResult>{CoreResult::vcr_warp_modify_needs_recording_task});
  EXPECT_EQ(CoreUtils::get_result_message(view.errors[0]).message,
            "Warp modifications can only be performed during recording.");
}

TEST_F(PianoRollModel, TheEngineGetsTheBufferAsItWasWhenTheApplyWasQueued) {
  jobs.sync = false;
  select({1});
  // The clear queues its apply together with a copy of the buffer: row 1 is 0 and row 4 is
  // untouched. The job must send that copy and not the buffer as it is when the job runs.
  PR::clear_selected_frames();
  // The user paints row 4 while the job waits for a worker.
  PR::on_mouse({PR::MouseKind::press, false, true, false, 4, 4});
  jobs.run_all();
  EXPECT_EQ(engine.buffer()[1].value, 0u);
  EXPECT_EQ(engine.buffer()[4].value, word(4).value);
  // The history entry holds the same copy that went to the engine, so an undo brings back a state
  // the engine really had.
  EXPECT_EQ(ctx().undo_stack.size(), 1u);
  EXPECT_EQ(ctx().undo_stack[0].inputs[4].value, word(4).value);
  // The later edit is still to be sent, and goes at its release.
  EXPECT_TRUE(ctx().inputs_changed);
  // The release ends the stroke begun on row 4 and queues a second apply, which brings the painted
  // cell to the engine and adds the second entry.
  PR::on_mouse({PR::MouseKind::release, false, false, false, 4, 4});
  jobs.run_all();
  EXPECT_EQ(engine.buffer()[4].value, ctx().inputs[4].value);
  EXPECT_NE(engine.buffer()[4].value, word(4).value);
  EXPECT_EQ(ctx().undo_stack.size(), 2u);
}

TEST_F(PianoRollModel, SampleMessagesDuringASeekMoveOnlyTheNumbers) {
  engine.current = 4;
  Messenger::broadcast(Message::current_sample_changed, 4);
  engine.seeking = true;
  engine.current = 7;
  engine.inputs.push_back(word(99));
  // Emptied so that only the redraws caused by the next message are counted.
  view.redrawn.clear();
  Messenger::broadcast(Message::current_sample_changed, 7);
  EXPECT_EQ(PR::current_sample(), 7u);
  // The positions go from 4 to 7 even during the seek, while the list and the buffer are left
  // alone: the engine has 11 samples and the model still 10.
  EXPECT_EQ(PR::previous_sample(), 4u);
  EXPECT_TRUE(view.redrawn.empty());
  EXPECT_EQ(ctx().inputs.size(), 10u);

  engine.seeking = false;
  engine.current = 8;
  Messenger::broadcast(Message::current_sample_changed, 8);
  EXPECT_EQ(ctx().inputs.size(), 11u);
  EXPECT_EQ(view.row_count, 11u);
  // The first message after the seek pulls the buffer and redraws two rows, the one the position
  // left (7) and the one it reached (8).
  EXPECT_EQ(view.redrawn, (std::vector<size_t>{7, 8}));
}

TEST_F(PianoRollModel, RecordingIsFollowedByItsNewSamplesUntilTheBufferChangesOtherwise) {
  // Adds one sample to the recording and announces it. The engine notes in handed how many samples
  // each pull took, and the list is emptied first so that it shows this pull only.
  const auto sample = [&](uint32_t n) {
    engine.inputs.push_back(word(n));
    engine.current = int64_t(engine.inputs.size()) - 1;
    engine.handed.clear();
    // The message carries 0 although the engine stands at its last sample. The new sample still
    // arrives, because the pull goes by the engine's state.
    Messenger::broadcast(Message::current_sample_changed, 0);
  };
  sample(10);
  // The model had 10 of the engine's 11 samples and asks only for the missing one; the view is
  // told that the rows before it are unchanged.
  EXPECT_EQ(engine.handed, std::vector<size_t>{1});
  EXPECT_TRUE(view.unchanged_before);
  EXPECT_EQ(values(ctx().inputs), values(engine.buffer()));

  // The engine changed a sample (another warp modify): the whole buffer, every row redrawn.
  engine.inputs[2] = word(77);
  // Tells the engine that existing samples differ, which rules out appending. The next pull takes
  // all 12: the first 10, the sample from before and the new one.
  engine.changed();
  sample(11);
  EXPECT_EQ(engine.handed, std::vector<size_t>{12});
  EXPECT_FALSE(view.unchanged_before);
  EXPECT_EQ(values(ctx().inputs), values(engine.buffer()));

  // An edit not yet applied is dropped by the next sample, as any pull drops it.
  select({4});
  // This changes row 4 in the model only. Appending to a buffer that differs from the engine's
  // would keep the difference, so the next sample pulls all 13.
  PR::on_joystick_moved(9, 9);
  sample(12);
  EXPECT_EQ(engine.handed, std::vector<size_t>{13});
  EXPECT_EQ(values(ctx().inputs), values(engine.buffer()));

  // An applied edit is what the engine holds: the samples after it come alone again.
  PR::on_joystick_moved(9, 9);
  // Row 4 is still selected, so the stick wrote to it once more. After this apply both buffers are
  // equal, which is what allows a pull of a single sample again.
  PR::apply_input_buffer(true);
  sample(13);
  EXPECT_EQ(engine.handed, std::vector<size_t>{1});
  EXPECT_EQ(values(ctx().inputs), values(engine.buffer()));
  // The upper half of the word is Y, then X, both 9 here: the applied edit survives the pull that
  // follows it.
  EXPECT_EQ(ctx().inputs[4].value >> 16, 0x0909u);
}

TEST_F(PianoRollModel, TaskChangesFollowTheEngine) {
  // Recording to idle: the list empties, the buffer stays.
  engine.task = CoreVCRTask::task_idle;
  Messenger::broadcast(Message::task_changed, CoreVCRTask::task_idle);
  EXPECT_EQ(view.clears, 1);
  EXPECT_EQ(view.row_count, 0u);
  // The list and the buffer are handled apart: going idle takes the rows out of the view but keeps
  // the samples in the model.
  EXPECT_EQ(ctx().inputs.size(), 10u);
  EXPECT_FALSE(PR::can_modify_inputs());
  // Playback pulls the movie again.
  engine.inputs.resize(4);
  // The shorter movie is announced as a change, so the pull replaces the 10 samples with 4 instead
  // of looking for new ones at the end.
  engine.changed();
  engine.task = CoreVCRTask::task_playback;
  Messenger::broadcast(Message::task_changed, CoreVCRTask::task_playback);
  EXPECT_EQ(ctx().inputs.size(), 4u);
  EXPECT_EQ(view.row_count, 4u);
  // Without seek savestates the status says why nothing can be edited: the playback, and the
  // interval.
  g_config.core.seek_savestate_interval = 0;
  // The task is the same as before; the message is sent again so that the status is worked out
  // anew with the interval at 0.
  Messenger::broadcast(Message::task_changed, CoreVCRTask::task_playback);
  EXPECT_EQ(view.status,
            "Piano Roll read-only.\nThe movie plays back: Continue Movie Recording to edit.\n"
            "Seek savestates must be enabled (Settings, with no ROM open).");
  // Recording again with the interval set: editing is allowed and the status is empty.
  g_config.core.seek_savestate_interval = 100;
  engine.task = CoreVCRTask::task_recording;
  Messenger::broadcast(Message::task_changed, CoreVCRTask::task_recording);
  EXPECT_TRUE(PR::can_modify_inputs());
  EXPECT_EQ(view.status, "");
  // A resume says what is missing at once, without a task change.
  engine.paused = false;
  Messenger::broadcast(Message::emu_paused_changed, false);
  EXPECT_EQ(view.status, "Piano Roll read-only.\nPause to edit.");
}

TEST(PianoRollTexts, TheHintNamesEachMissingCondition) {
  using T = CoreVCRTask;
  // The starting point of every case, in which editing is allowed; each case changes only the
  // fields it names.
  const PR::PermissionInputs allowed{false, -1, T::task_recording, false, 0, 100, true};
  struct Case {
    const char* what;
    // Changes a copy of the allowed state. The hint next to it is the complete text, with one line
    // per missing condition in a fixed order: the task, the interval, then the pause. A running
    // seek takes the place of the pause line.
    std::function<void(PR::PermissionInputs&)> change;
    const char* hint;
  } cases[] = {
      {"allowed", [](auto&) {}, ""},
      {"no movie", [](auto& in) { in.task = T::task_idle; },
       "Piano Roll read-only.\nStart a movie recording to edit."},
      {"read-write playback", [](auto& in) { in.task = T::task_playback; },
       "Piano Roll read-only.\nThe movie plays back: Continue Movie Recording to edit."},
      {"read-only recording", [](auto& in) { in.vcr_readonly = 1; },
       "Piano Roll read-only.\nTurn Read-Only off (Movie menu)."},
      {"no seek savestates", [](auto& in) { in.seek_savestate_interval = 0; },
       "Piano Roll read-only.\nSeek savestates must be enabled (Settings, with no ROM open)."},
      {"running", [](auto& in) { in.paused = false; }, "Piano Roll read-only.\nPause to edit."},
      {"seeking while running", [](auto& in) { in.seeking = true, in.paused = false; },
       "Piano Roll read-only.\nA seek is running."},
      {"running with no movie and no interval",
       [](auto& in) { in.task = T::task_idle, in.paused = false, in.seek_savestate_interval = 0; },
       "Piano Roll read-only.\nStart a movie recording to edit.\n"
       "Seek savestates must be enabled (Settings, with no ROM open).\nPause to edit."},
  };
  for (const auto& c : cases) {
    PR::PermissionInputs in = allowed;
    c.change(in);
    EXPECT_EQ(PR::edit_hint(in), c.hint) << c.what;
    // The hint and the permission must agree: the text is empty exactly when editing is allowed,
    // otherwise the user would be refused without a reason.
    EXPECT_EQ(PR::evaluate_permission(in), std::string(c.hint).empty()) << c.what;
  }
}

TEST_F(PianoRollModel, SeekSavestatesAndUnfreeze) {
  engine.seek_savestates = {{100, true}, {200, true}};
  Messenger::broadcast(Message::seek_savestate_changed, uint64_t{200});
  EXPECT_EQ(ctx().seek_savestate_frames.size(), 2u);
  // The arguments are the row, the current sample and the savestate frames. Row 100 has a
  // savestate and shows it while the current sample is 0; once the current sample is 100 as well,
  // that image wins.
  EXPECT_EQ(PR::cell_image(100, 0, ctx().seek_savestate_frames), PR::image_seek_savestate);
  EXPECT_EQ(PR::cell_image(100, 100, ctx().seek_savestate_frames), PR::image_current_sample);
  EXPECT_EQ(PR::cell_image(3, 100, ctx().seek_savestate_frames), PR::image_none);
  // An unfreeze while recording shows the samples up to the current one.
  engine.current = 6;
  Messenger::broadcast(Message::unfreeze_completed);
  // With the current sample at 6 the list shows rows 0 to 5, so row 6 itself is not among them.
  EXPECT_EQ(view.row_count, 6u);
  EXPECT_TRUE(ctx().inputs_changed);
}

// ---- The commands ----

class PianoRollCommands : public PianoRollModel {
 protected:
  // Twenty samples leave room for pastes at rows 10 to 12 and for a selection that moves on to row
  // 15.
  PianoRollCommands() : PianoRollModel(20) {}
  uint32_t w(uint32_t n) { return word(n).value; }
  size_t entries() { return ctx().undo_stack.size(); }
};

TEST_F(PianoRollCommands, CopyAndPasteFollowTheSelection) {
  select({2, 4});
  PR::copy_selection();
  // The clipboard spans from the first to the last selected row. Row 3 was not selected and
  // becomes an empty entry, which keeps the distance between rows 2 and 4.
  ASSERT_EQ(ctx().clipboard.size(), 3u);
  EXPECT_EQ(ctx().clipboard[0]->value, w(2));
  EXPECT_FALSE(ctx().clipboard[1].has_value());
  EXPECT_EQ(ctx().clipboard[2]->value, w(4));

  select({10});
  PR::paste_clipboard(false);
  EXPECT_EQ(ctx().inputs[10].value, w(2));
  // The empty entry falls on row 11 and leaves it as it was, which differs from writing a 0.
  EXPECT_EQ(ctx().inputs[11].value, w(11));
  EXPECT_EQ(ctx().inputs[12].value, w(4));
  // With a gap in the clipboard the selection moves by one row, from 10 to 11, and not by the
  // three entries.
  EXPECT_EQ(ctx().selected_indices, std::vector<size_t>{11});
  EXPECT_EQ(view.selection, std::vector<size_t>{11});
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(engine.buffer()[12].value, w(4));

  // Three entries without gaps onto rows 10 and 12: only those rows, the selection moves by three.
  select({5, 6, 7});
  PR::copy_selection();
  select({10, 12});
  // The entries still count from row 10: 5 goes to row 10, 6 would go to row 11, which is not
  // selected and is skipped, and 7 goes to row 12.
  PR::paste_clipboard(false);
  EXPECT_EQ(ctx().inputs[10].value, w(5));
  EXPECT_EQ(ctx().inputs[11].value, w(11));
  EXPECT_EQ(ctx().inputs[12].value, w(7));
  EXPECT_EQ(ctx().selected_indices, (std::vector<size_t>{13, 15}));
  EXPECT_EQ(entries(), 2u);

  // Several entries onto the last row: that row only, the buffer keeps its length.
  select({19});
  PR::paste_clipboard(false);
  EXPECT_EQ(ctx().inputs.size(), 20u);
  EXPECT_EQ(ctx().inputs[19].value, w(5));
  EXPECT_EQ(entries(), 3u);
}

TEST_F(PianoRollCommands, MergePasteOrsTheWholeWord) {
  ctx().clipboard = {CoreButtons{0x00050080u}};
  // Set in the model only; the engine receives the row with the paste's apply.
  ctx().inputs[3] = CoreButtons{0x00020001u};
  select({3});
  PR::paste_clipboard(true);
  // The stick is merged bit by bit like the buttons: X is 5 | 2 = 7, and the button half is 0x80 |
  // 0x01 = 0x81.
  EXPECT_EQ(ctx().inputs[3].X, 0x07);
  EXPECT_EQ(ctx().inputs[3].value & 0xFFFF, 0x0081u);
  EXPECT_EQ(engine.buffer()[3].value, 0x00070081u);
}

TEST_F(PianoRollCommands, ClearDeleteAndInsert) {
  // A clear of rows already 0 still becomes one entry.
  ctx().inputs[1] = CoreButtons{0};
  engine.inputs[1] = CoreButtons{0};
  engine.changed();
  select({1});
  PR::clear_selected_frames();
  EXPECT_EQ(entries(), 1u);

  select({5, 6, 7});
  PR::clear_selected_frames();
  EXPECT_EQ(engine.buffer()[6].value, 0u);
  EXPECT_EQ(entries(), 2u);

  select({3, 8});
  // One empty row goes in behind the first selected row, 3, however many rows are selected. The
  // old row 4 becomes row 5, and the selection stays where it was.
  PR::insert_frame();
  ASSERT_EQ(ctx().inputs.size(), 21u);
  EXPECT_EQ(ctx().inputs[4].value, 0u);
  EXPECT_EQ(ctx().inputs[5].value, w(4));
  EXPECT_EQ(ctx().selected_indices, (std::vector<size_t>{3, 8}));
  EXPECT_EQ(engine.buffer().size(), 21u);
  EXPECT_EQ(entries(), 3u);

  select({0});
  PR::delete_selected_frames();
  // Deleting moves the selection up by the number of deleted rows, but not above row 0.
  EXPECT_EQ(ctx().selected_indices, std::vector<size_t>{0});
  EXPECT_EQ(ctx().inputs.size(), 20u);
  EXPECT_EQ(entries(), 4u);
}

TEST_F(PianoRollModel, DeletingRowsFiveToSevenOfTen) {
  select({5, 6, 7});
  PR::delete_selected_frames();
  ASSERT_EQ(ctx().inputs.size(), 7u);
  EXPECT_EQ(view.row_count, 7u);
  EXPECT_EQ(ctx().inputs[5].value, word(8).value);
  // The three deleted rows move the selection up by three, from 5, 6, 7 to 2, 3, 4.
  EXPECT_EQ(ctx().selected_indices, (std::vector<size_t>{2, 3, 4}));
  EXPECT_EQ(engine.warp_sizes, std::vector<size_t>{7});
  EXPECT_EQ(ctx().undo_stack.size(), 1u);
  // Of the 7 rows, 0 and 3 go. The second 3 counts once and 50 lies past the end, so 5 remain.
  EXPECT_EQ(PR::erase_indices(ctx().inputs, {0, 3, 3, 50}).size(), 5u);
}

TEST_F(PianoRollModel, CommandsThatChangeTheBufferNeedPermissionButCopyDoesNot) {
  engine.paused = false;
  Messenger::broadcast(Message::emu_paused_changed, false);
  ASSERT_FALSE(PR::can_modify_inputs());
  select({2});
  PR::copy_selection();
  EXPECT_EQ(ctx().clipboard.size(), 1u);
  PR::paste_clipboard(false);
  PR::clear_selected_frames();
  PR::delete_selected_frames();
  PR::insert_frame();
  EXPECT_EQ(values(ctx().inputs), values(engine.buffer()));
  EXPECT_EQ(engine.warp_calls, 0);
}

// ---- Mouse and stick ----

PR::MouseEvent press(int64_t row, int column, bool right = false) {
  // The fields are the kind, whether the right button caused the event, whether the left and the
  // right button are held, then the row and the column.
  return {PR::MouseKind::press, right, !right, right, row, column};
}
PR::MouseEvent move(int64_t row, int column, bool right = false) {
  return {PR::MouseKind::move, false, !right, right, row, column};
}
PR::MouseEvent release() {
  return {PR::MouseKind::release, false, false, false, 0, 0};
}

TEST_F(PianoRollModel, DragsPaintCellByCellAndApplyOnceAtRelease) {
  // Column 4, "A", is bit 7. It is cleared in every row so that the first press meets an empty
  // cell and the drag sets the button.
  for (auto& w : ctx().inputs) w.value &= ~(1u << 7);
  engine.inputs = ctx().inputs;
  engine.changed();
  // Left from an empty "A": presses A in every row crossed, whatever column the pointer is in.
  PR::on_mouse(press(1, 4));
  PR::on_mouse(move(2, 4));
  PR::on_mouse(move(3, 4));
  EXPECT_EQ(engine.warp_calls, 0);
  PR::on_mouse(release());
  EXPECT_EQ(engine.warp_calls, 1);
  for (size_t r : {1, 2, 3}) EXPECT_EQ(PR::get_button_value(engine.buffer()[r].value, 4), 1) << r;
  EXPECT_EQ(PR::get_button_value(engine.buffer()[3].value, 5), PR::get_button_value(word(3).value, 5));
  // From a pressed cell the left drag releases; a right drag always releases.
  PR::on_mouse(press(1, 4));
  PR::on_mouse(release());
  EXPECT_EQ(PR::get_button_value(engine.buffer()[1].value, 4), 0);
  PR::on_mouse(press(2, 4, true));
  PR::on_mouse(move(3, 4, true));
  PR::on_mouse(release());
  EXPECT_EQ(PR::get_button_value(engine.buffer()[3].value, 4), 0);
  // Three strokes so far, each with one apply at its release, however many rows it crossed.
  EXPECT_EQ(engine.warp_calls, 3);

  // Constrained to its column a drag from "B" changes only B.
  g_config.piano_roll_constrain_edit_to_column = 1;
  // Read before the press, which flips the cell. The drag carries the flipped value to row 6,
  // still in column 5 although the pointer is over column 7.
  const uint32_t b5 = PR::get_button_value(ctx().inputs[5].value, 5);
  PR::on_mouse(press(5, 5));
  PR::on_mouse(move(6, 7));
  PR::on_mouse(release());
  EXPECT_EQ(PR::get_button_value(engine.buffer()[6].value, 5), int(!b5));
  EXPECT_EQ(PR::get_button_value(engine.buffer()[6].value, 7), PR::get_button_value(word(6).value, 7));

  // The drag ends when its own button is no longer held, with the one apply.
  const int calls = engine.warp_calls;
  PR::on_mouse(press(7, 4));
  // A move that reports the left button up and only the right one held: the release was never
  // seen, so the move itself ends the stroke that the left button began.
  PR::on_mouse(PR::MouseEvent{PR::MouseKind::move, false, false, true, 8, 4});
  EXPECT_FALSE(ctx().drag_active);
  EXPECT_EQ(engine.warp_calls, calls + 1);
}

TEST_F(PianoRollModel, ASelectedRowPaintsTheWholeSelection) {
  select({0, 5, 6});
  // The pressed cell decides the new value for the whole selection: rows 0, 5 and 6 all get the
  // opposite of what row 5 had, whatever they held before.
  const int before = PR::get_button_value(ctx().inputs[5].value, 16);
  PR::on_mouse(press(5, 16));
  PR::on_mouse(release());
  for (size_t r : {0, 5, 6}) EXPECT_EQ(PR::get_button_value(engine.buffer()[r].value, 16), int(!before)) << r;
  EXPECT_EQ(PR::get_button_value(engine.buffer()[1].value, 16), PR::get_button_value(word(1).value, 16));
}

TEST_F(PianoRollModel, DragsFromTheFrameAndStickColumnsPaintNothing) {
  PR::on_mouse(press(2, 1));
  // The pointer is over a button column now, but a stroke that began in the frame column does not
  // turn into painting.
  PR::on_mouse(move(4, 6));
  PR::on_mouse(release());
  EXPECT_EQ(values(ctx().inputs), values(engine.buffer()));
  EXPECT_EQ(engine.warp_calls, 0);
  // Refused presses: outside the buffer, or on a button while editing is not allowed.
  EXPECT_FALSE(PR::on_mouse(press(10, 4)));
  EXPECT_FALSE(ctx().drag_active);
}

TEST_F(PianoRollModel, AColumnZeroDragSeeksToTheLatestRowOnly) {
  jobs.sync = false;
  EXPECT_TRUE(PR::on_mouse(press(2, 0)));
  EXPECT_TRUE(PR::on_mouse(move(3, 0)));
  EXPECT_TRUE(PR::on_mouse(move(6, 0)));
  // No seek has run while the pointer moved. The waiting work uses the latest row, so rows 2 and 3
  // are never sought.
  jobs.run_all();
  EXPECT_EQ(engine.seeks, std::vector<std::string>{"6"});
  PR::on_mouse(release());
  // Without seek savestates the press is the list's: it selects.
  g_config.core.seek_savestate_interval = 0;
  EXPECT_FALSE(PR::on_mouse(press(4, 0)));
  PR::on_mouse(release());
  jobs.run_all();
  EXPECT_EQ(engine.seeks.size(), 1u);
}

TEST_F(PianoRollModel, TheStickShowsTheFirstRowAndOnlyTheUsersMoveWritesRows) {
  ctx().inputs[2] = CoreButtons{0x10F00000u};  // X -16, Y 16
  ctx().inputs[3] = CoreButtons{0x05020000u};
  // Both buffers are made equal, so that the release below has nothing of its own to apply and any
  // difference would come from the selection.
  engine.inputs = ctx().inputs;
  engine.changed();
  select({2, 3});
  EXPECT_EQ(view.joystick, (std::pair<int, int>{-16, 16}));
  EXPECT_TRUE(view.joystick_enabled);
  PR::on_mouse(release());
  EXPECT_EQ(values(ctx().inputs), values(engine.buffer()));
  EXPECT_EQ(engine.warp_calls, 0);

  PR::on_joystick_moved(-128, 127);
  // X -128 is the byte 0x80 and Y 127 is 0x7F, with Y in the upper one. The lower half holds the
  // buttons, which were 0 in both rows.
  EXPECT_EQ(ctx().inputs[3].value, 0x7F800000u);
  EXPECT_EQ(ctx().inputs[2].value, 0x7F800000u);
  EXPECT_TRUE(ctx().inputs_changed);
  EXPECT_EQ(engine.warp_calls, 0);  // the next apply carries it
}

// ---- Texts ----

TEST(PianoRollTexts, ColumnsBitsAndCells) {
  const char* headers[] = {"", "Frame", "X", "Y", "A", "B", "Z", "R", "S", "C^", "C<", "C>", "Cv", "D^", "D<", "D>", "Dv"};
  const int bits[] = {-1, -1, -1, -1, 7, 6, 5, 12, 4, 11, 9, 8, 10, 3, 1, 0, 2};
  for (int c = 0; c < PR::column_count; ++c) {
    EXPECT_STREQ(PR::column_info(c).header, headers[c]);
    EXPECT_EQ(PR::column_info(c).bit, bits[c]);
    // The word has only bit 2 set: column 16 gives 1, the other button columns give 0, and the
    // four columns without a bit give -1.
    EXPECT_EQ(PR::get_button_value(1u << 2, c), bits[c] < 0 ? -1 : int(bits[c] == 2)) << c;
    EXPECT_EQ(PR::get_button_label(c).has_value(), c >= 4);
  }
  EXPECT_EQ(PR::set_button_value(0, 16, true), 4u);
  EXPECT_EQ(PR::set_button_value(0xFFFFu, 4, false), 0xFF7Fu);
  // Column 2 has no bit, so setting it returns the word unchanged.
  EXPECT_EQ(PR::set_button_value(0x1234u, 2, true), 0x1234u);
  EXPECT_EQ(PR::get_button_value(1u << 13, 4), 0);  // L has no column
  EXPECT_EQ(PR::cell_text(0x7F800000u, 42, 1), "42");
  EXPECT_EQ(PR::cell_text(0x7F800000u, 42, 2), "-128");
  EXPECT_EQ(PR::cell_text(0x7F800000u, 42, 3), "127");
  EXPECT_EQ(PR::cell_text(1u << 4, 0, 8), "S");
  EXPECT_EQ(PR::cell_text(0, 0, 8), "");
  EXPECT_EQ(PR::cell_text(0, SIZE_MAX, 1), std::to_string(SIZE_MAX));
  // Cut to the caller's buffer, always terminated.
  char out[4] = {'x', 'x', 'x', 'x'};
  // Four bytes hold three digits and the terminator; the result counts the characters written
  // without the terminator.
  EXPECT_EQ(PR::write_cell_text(0, 1234567, 1, out, sizeof out), 3u);
  EXPECT_STREQ(out, "123");
  EXPECT_EQ(PR::write_cell_text(1u << 11, 0, 9, out, 2), 1u);
  EXPECT_STREQ(out, "C");
  // A buffer of one byte has room for the terminator only.
  EXPECT_EQ(PR::write_cell_text(0, 5, 1, out, 1), 0u);
  EXPECT_STREQ(out, "");
}

TEST(PianoRollTexts, Titles) {
  // The cases follow the order in which a title is chosen: a warp comes before everything, then
  // the running emulator, then the selection with one row named and several counted.
  struct Case {
    bool warping, paused;
    std::vector<size_t> selected;
    const char* title;
  } cases[] = {
      {true, true, {1}, "Piano Roll - Warping..."},
      {false, false, {1}, "Piano Roll - Resumed (readonly)"},
      {false, true, {7}, "Piano Roll - Frame 7"},
      {false, true, {0, 5, 6}, "Piano Roll - 3 frames selected"},
      {false, true, {}, "Piano Roll"},
  };
  for (const auto& c : cases) EXPECT_EQ(PR::title_text(c.warping, c.paused, c.selected), c.title);
  // Without a movie nothing shown can be edited, running or paused; a warp still shows first.
  EXPECT_EQ(PR::title_text(false, false, {}, CoreVCRTask::task_idle), "Piano Roll - No movie");
  EXPECT_EQ(PR::title_text(false, true, {3}, CoreVCRTask::task_idle), "Piano Roll - No movie");
  EXPECT_EQ(PR::title_text(false, false, {}, CoreVCRTask::task_playback), "Piano Roll - Resumed (readonly)");
  EXPECT_EQ(PR::title_text(true, true, {}, CoreVCRTask::task_idle), "Piano Roll - Warping...");
}

// ---- The window's generations ----

TEST_F(PianoRollModel, AClosedWindowsHopsDoNothingAndReopeningKeepsTheState) {
  edit(3);
  // A broadcast's hop still waiting for the GUI thread when the window closes.
  std::vector<std::function<void()>> waiting;
  PR::Services s;
  s.core = &engine.ctx;
  s.run_async = [](const std::function<void()>& job) { job(); };
  // Hops to the GUI thread are kept instead of run, which stands for a GUI thread that is busy
  // while the window closes.
  s.invoke_on_gui = [&](const std::function<void()>& fn) { waiting.push_back(fn); };
  s.notify_enabled_changed = [](const std::string&) {};
  PR::set_services(s);
  engine.inputs.push_back(word(50));
  engine.current = 3;
  Messenger::broadcast(Message::current_sample_changed, 3);
  ASSERT_EQ(waiting.size(), 1u);
  PR::close();
  EXPECT_EQ(PR::subscription_count(), 0u);
  EXPECT_FALSE(PR::is_open());
  // The hop belongs to the closed window and must notice that: the engine has 11 samples, but the
  // model stays at 10.
  waiting[0]();
  EXPECT_EQ(ctx().inputs.size(), 10u);
  // No handler of the closed window runs any more.
  Messenger::broadcast(Message::current_sample_changed, 3);
  EXPECT_EQ(waiting.size(), 1u);

  s.invoke_on_gui = [](const std::function<void()>& fn) { fn(); };
  PR::set_services(s);
  ViewLog second;
  PR::open(recording_view(second));
  EXPECT_EQ(PR::subscription_count(), 7u);
  EXPECT_EQ(ctx().undo_stack.size(), 1u);
  // The new view is told about the history that outlived the window: one entry, with the index at
  // 0.
  EXPECT_EQ(second.history, (std::pair<size_t, size_t>{1, 0}));
  EXPECT_EQ(ctx().inputs.size(), 11u);  // pulled again for the recording
}

}  // namespace
