// The savestate task queue: refusals while no ROM runs, simplification, the undo point, and requests
// made while a processing step runs (from its callbacks, on this thread or another one).
#include <chrono>
#include <future>
#include <thread>

#include "core/rom.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/savestates_worker.h"
#include "tests/vcr/worker_hold.h"
#include "tests/support/test_paths.h"
#include "tests/vcr/savestate_fixture.h"

namespace {

// Tests here post savestate requests, then run savestates_process_tasks by hand as one step of the
// emulation, on the test's thread or on a second one. A save to memory or a load reports within
// its step, while a file save only takes its image there and reports once a worker has written it.
// Tests of file saves therefore wait through savestates_finish_writes, a later load of the same
// file, or savestates_clear_tasks before they check results. The callbacks made by note() fill
// order and results, which show what ran and in which sequence.
class SavestateQueue : public SavestateTest {
 protected:
  std::vector<std::string> order;  // completions, in the order they ran
  std::vector<CoreResult> results;
  int pre_calls = 0;
  // SetUp writes a, so a load of it has a file to read; it writes nothing to b.
  std::filesystem::path dir, a, b;

  void SetUp() override {
    SavestateTest::SetUp();
    params.st_pre_callback = [this](const CoreSTCallbackInfo&, const std::vector<uint8_t>&) { ++pre_calls; };
    dir = test_paths::scratch_dir("savestate-queue");
    a = dir / "a.st", b = dir / "b.st";
    fill_machine(1);
    // pre_calls is not reset after this save, yet tests below expect exact counts of 0 and 1, so
    // run_file must not reach the pre callback set above.
    ASSERT_EQ(run_file(CoreSTJob::Save, a).info.result, CoreResult::res_ok);
    core_executing = true;
    warnings.clear();
  }

  // The label is held by value because the callback runs long after the request returns. The lists
  // have no lock: a test that runs a step on another thread reads them only once that thread's
  // future is ready.
  CoreSTCallback note(std::string label) {
    return [this, label](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) {
      order.push_back(label);
      results.push_back(info.result);
    };
  }
  bool warned_save_after_load() const { return logged(warnings, "save task is scheduled after a load task"); }
};

TEST_F(SavestateQueue, RequestsWhileNotExecutingAreRefusedAtOnce) {
  core_executing = false;
  // A default thread id stands for no thread, so the comparison below fails if the callback did
  // not run before st_do_file returned.
  std::thread::id where;
  CoreSTCallbackInfo got{};
  auto cb = [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& image) {
    where = std::this_thread::get_id();
    got = info;
    EXPECT_TRUE(image.empty());
  };
  EXPECT_FALSE(st_do_file(a, CoreSTJob::Load, cb, false));
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_EQ(got.result, CoreResult::st_core_not_launched);
  EXPECT_EQ(got.medium, CoreSTMedium::Path);
  EXPECT_EQ(got.path, a);
  EXPECT_TRUE(logged(traces, "[ST] do_file: Can't enqueue work."));

  // The refusal hands the request's own buffer back in info, even for a save, while the image
  // argument stays empty.
  EXPECT_FALSE(st_do_memory({1, 2, 3}, CoreSTJob::Save, cb, false));
  EXPECT_EQ(got.medium, CoreSTMedium::Memory);
  EXPECT_EQ(got.buffer, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(pre_calls, 0);

  bool hashed = false;
  // A refused hash request returns false without calling its callback, unlike the two refusals
  // above. The step that follows shows it was not left in the queue either.
  EXPECT_FALSE(st_sync_hash([&](uint64_t) { hashed = true; }));
  savestates_process_tasks();
  EXPECT_FALSE(hashed);
}

TEST_F(SavestateQueue, TwoSavesToOneFileRunOnce) {
  EXPECT_TRUE(st_do_file(b, CoreSTJob::Save, note("first"), false));
  // Both requests are accepted; the duplicate goes later, and the earlier request's callback is
  // never called. The single pre callback shows that just one image was taken.
  EXPECT_TRUE(st_do_file(b, CoreSTJob::Save, note("second"), false));
  savestates_process_tasks();
  savestates_finish_writes();  // a file save reports once its write behind is done
  EXPECT_EQ(order, std::vector<std::string>{"second"});
  EXPECT_EQ(pre_calls, 1);
}

TEST_F(SavestateQueue, LoadThenSaveOfOneFileRunsTheSaveFirst) {
  fill_machine(2);
  const std::vector<uint8_t> now = save_memory(true);
  fill_machine(3);
  config.core.st_undo_load = 0;
  st_do_file(a, CoreSTJob::Load, note("load"), false);
  fill_machine(2);
  // The save takes its image when the step runs, not when it is requested. With the save first,
  // fill 2 is written to the file and read back; with the load first, the machine would end as
  // fill 1, which SetUp had saved.
  st_do_file(a, CoreSTJob::Save, note("save"), false);
  savestates_process_tasks();
  EXPECT_EQ(order, (std::vector<std::string>{"save", "load"}));
  EXPECT_EQ(results, (std::vector<CoreResult>{CoreResult::res_ok, CoreResult::res_ok}));
  EXPECT_FALSE(warned_save_after_load());
  EXPECT_EQ(save_memory(true), now);  // the load read what the save had just written
}

TEST_F(SavestateQueue, SaveThenLoadOfOneFileDropsTheSave) {
  for (int undo : {1, 0}) {
    SCOPED_TRACE(undo);
    config.core.st_undo_load = undo;
    order.clear();
    // Forgets the undo point left by the first pass, which would otherwise make the check for an
    // empty image fail when undo is 0.
    savestates_clear_tasks();
    fill_machine(4);
    const std::vector<uint8_t> before_load = save_memory();
    st_do_file(a, CoreSTJob::Save, note("save"), false);
    st_do_file(a, CoreSTJob::Load, note("load"), false);
    savestates_process_tasks();
    EXPECT_EQ(order, std::vector<std::string>{"load"});
    std::vector<uint8_t> undo_image;
    st_get_undo_savestate(undo_image);
    if (undo) {
      EXPECT_EQ(undo_image, before_load);  // the machine before any task of the step
    } else {
      EXPECT_TRUE(undo_image.empty());
    }
  }
}

TEST_F(SavestateQueue, SaveOfAnotherFileAfterALoadWarnsAndRunsSecond) {
  config.core.st_undo_load = 0;
  // Requested first but run second: the load moves ahead, so b receives the state loaded from a
  // and not the state at the time of the request. That is what the warning is about.
  st_do_file(b, CoreSTJob::Save, note("save b"), false);
  st_do_file(a, CoreSTJob::Load, note("load a"), false);
  savestates_process_tasks();
  savestates_finish_writes();
  EXPECT_EQ(order, (std::vector<std::string>{"load a", "save b"}));
  EXPECT_TRUE(warned_save_after_load());
}

TEST_F(SavestateQueue, UndoPointOnlyWithALoadAndClearedWithTheRun) {
  std::vector<uint8_t> undo;
  st_get_undo_savestate(undo);
  EXPECT_TRUE(undo.empty());

  st_do_file(a, CoreSTJob::Load, note("load"), false);
  savestates_process_tasks();
  st_get_undo_savestate(undo);
  ASSERT_FALSE(undo.empty());
  const std::vector<uint8_t> first = undo;

  // A step without a load must leave the older undo point as it was, not replace or clear it.
  st_do_memory({}, CoreSTJob::Save, note("save"), false);
  savestates_process_tasks();
  EXPECT_TRUE(logged(traces, "[ST] Skipping undo point creation: no load in queue."));
  st_get_undo_savestate(undo);
  EXPECT_EQ(undo, first);

  // The end of the run drops queued tasks without their callbacks and forgets the undo point.
  st_do_memory({}, CoreSTJob::Save, note("dropped"), false);
  savestates_clear_tasks();
  savestates_process_tasks();
  EXPECT_EQ(order, (std::vector<std::string>{"load", "save"}));
  st_get_undo_savestate(undo);
  EXPECT_TRUE(undo.empty());
}

TEST_F(SavestateQueue, RequestFromACallbackRunsAtTheNextStep) {
  bool inner_done = false;
  st_do_memory({}, CoreSTJob::Save, [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>&) {
    order.push_back("outer");
    // The request is accepted in the middle of a step but waits for the next one, so a callback
    // that keeps asking for saves cannot keep a single step going forever.
    EXPECT_TRUE(st_do_memory({}, CoreSTJob::Save, [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>&) {
      inner_done = true;
    }, false));
  }, false);
  savestates_process_tasks();
  EXPECT_EQ(order, std::vector<std::string>{"outer"});
  EXPECT_FALSE(inner_done);
  savestates_process_tasks();
  EXPECT_TRUE(inner_done);
}

TEST_F(SavestateQueue, RequestFromAnotherThreadWhileACallbackWaitsForIt) {
  // A load_state handler that waits for the GUI thread, which is itself asking for a savestate.
  bool accepted = false;
  // Starts as timeout so that the test also fails if the load never calls the handler.
  std::future_status status = std::future_status::timeout;
  params.callbacks.load_state = [&] {
    // The future from std::async joins its thread when it is destroyed, so accepted is written
    // before the handler returns. The request can finish only if the step holds no lock that
    // st_do_memory needs while it runs callbacks.
    auto gui = std::async(std::launch::async, [&] { accepted = st_do_memory({}, CoreSTJob::Save, {}, false); });
    status = gui.wait_for(std::chrono::seconds(10));
  };
  st_do_file(a, CoreSTJob::Load, note("load"), false);
  savestates_process_tasks();
  ASSERT_EQ(status, std::future_status::ready);
  EXPECT_TRUE(accepted);
}

TEST_F(SavestateQueue, HashOnlySaveSkipsThePreCallback) {
  uint64_t got = 0;
  ASSERT_TRUE(st_sync_hash([&](uint64_t h) { got = h; }));
  savestates_process_tasks();
  EXPECT_EQ(pre_calls, 0);
  EXPECT_EQ(got, savestates_fnv1a(save_memory(true)));
  // Zero is the starting value, so a callback that never ran cannot pass.
  EXPECT_NE(got, 0u);
}

TEST_F(SavestateQueue, ASaveInFlightIsReadByALoadOfTheSameFileRequestedAtOnce) {
  config.core.st_undo_load = 0;
  fill_machine(5);
  const std::vector<uint8_t> saved = save_memory(true);
  const int events_before = save_events;
  // Keeps the worker from writing, so the save stays in flight after its step has ended.
  WorkerHold hold;
  st_do_file(a, CoreSTJob::Save, note("save"), false);
  savestates_process_tasks();
  // Behind: nothing is reported before the file is written.
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(save_events, events_before);

  // Three states are now distinct: fill 1 in the old file, fill 5 in the held save and fill 6 in
  // the machine. Only a load that waits for the write can bring back fill 5.
  fill_machine(6);
  st_do_file(a, CoreSTJob::Load, note("load"), false);
  // The step needs a thread of its own because it blocks until the write is done, and this thread
  // has to release the worker.
  auto step = std::async(std::launch::async, [] { savestates_process_tasks(); });
  // The load waits for the write: the step cannot end while the worker is held.
  EXPECT_EQ(step.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  hold.release();
  ASSERT_EQ(step.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the load step never ended";
  EXPECT_EQ(order, (std::vector<std::string>{"save", "load"}));
  EXPECT_EQ(results, (std::vector<CoreResult>{CoreResult::res_ok, CoreResult::res_ok}));
  EXPECT_EQ(save_memory(true), saved);
}

TEST_F(SavestateQueue, AFailedWriteBehindReportsTheFailureToTheCaller) {
  std::vector<uint8_t> image;
  const int events_before = save_events;
  // The missing folder makes the write fail after the image is taken, so the error can reach the
  // caller only through the callback. Its captured locals stay valid because
  // savestates_finish_writes runs it before the test returns.
  st_do_file(dir / "no such folder" / "x.st", CoreSTJob::Save,
             [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& i) {
               results.push_back(info.result);
               image = i;
             },
             false);
  savestates_process_tasks();
  savestates_finish_writes();
  EXPECT_EQ(results, std::vector<CoreResult>{CoreResult::st_file_write_error});
  EXPECT_EQ(pre_calls, 1);
  EXPECT_EQ(save_events, events_before);  // no save_state event after a failure
  EXPECT_EQ(image.size(), save_memory().size());  // the caller still gets the image, as with any failure
  EXPECT_FALSE(std::filesystem::exists(dir / "no such folder" / "x.st"));
}

TEST_F(SavestateQueue, TheEndOfTheRunWaitsForAWriteInFlight) {
  fill_machine(7);
  std::vector<uint8_t> saved;
  // An older b would make the check that nothing is written yet meaningless.
  std::filesystem::remove(b);
  const int events_before = save_events;
  {
    WorkerHold hold;
    st_do_file(b, CoreSTJob::Save, [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& image) {
      note("save")(info, image);
      saved = image;
    }, false);
    savestates_process_tasks();
    EXPECT_FALSE(std::filesystem::exists(b));
    // A task still in the queue is dropped without its callback, but one whose image is already
    // taken is waited for and reported.
    auto end = std::async(std::launch::async, [] { savestates_clear_tasks(); });
    EXPECT_EQ(end.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    hold.release();
    ASSERT_EQ(end.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the end of the run never ended";
  }
  // The complete file, and its completion reported.
  EXPECT_EQ(order, std::vector<std::string>{"save"});
  EXPECT_EQ(results, std::vector<CoreResult>{CoreResult::res_ok});
  EXPECT_EQ(save_events, events_before + 1);
  const std::vector<uint8_t> file = read_file_buffer(b);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(auto_decompress(file, st_layout::IMAGE_RESERVE, st_layout::IMAGE_MAX), saved);
}

TEST_F(SavestateQueue, ASaveAtOnceLandsAfterAnOlderSaveBehindToTheSameFile) {
  config.core.st_undo_load = 0;
  fill_machine(8);
  WorkerHold hold;
  st_do_file(b, CoreSTJob::Save, note("behind"), false);
  savestates_process_tasks();  // its image taken, its write held
  fill_machine(9);
  std::vector<uint8_t> newest;
  // The held write carries fill 8 and this one fill 9. Were this one written first, the older
  // write would land on top and leave fill 8 in the file.
  st_do_file_at_once(
      b, CoreSTJob::Save,
      [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& image) {
        note("at once")(info, image);
        newest = image;
      },
      false);
  auto step = std::async(std::launch::async, [] { savestates_process_tasks(); });
  // The save at once writes after the older write, so the step waits for it.
  EXPECT_EQ(step.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  hold.release();
  ASSERT_EQ(step.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the step never ended";
  savestates_finish_writes();
  EXPECT_EQ(order, (std::vector<std::string>{"behind", "at once"}));
  // The file holds the newer state.
  ASSERT_FALSE(newest.empty());
  EXPECT_EQ(auto_decompress(read_file_buffer(b), st_layout::IMAGE_RESERVE, st_layout::IMAGE_MAX), newest);
}

}  // namespace
