// The piano roll's model on the real core: the headless host records the demo ROM with seek
// savestates every 10 samples and pauses at sample 200; clearing rows 50 to 59 through the model
// warp-modifies the movie, which replays from the savestate before row 50 and pauses again at 200.
#include <gtest/gtest.h>

#include "tests/vcr/seek_fixture.h"
#include "tests/views/piano_roll_fake.h"

namespace {

using seek_test::Host;
namespace PR = PianoRoll;

TEST(PianoRollEngine, ClearingRowsReachesTheRecordingOnceAndExactly) {
  const Config saved = g_config;
  Host host;
  host.cfg().seek_savestate_interval = 10;
  ASSERT_TRUE(host.start(test_paths::data_dir() / "roms" / "demo.z64"));
  const auto movie = test_paths::scratch_dir("piano-roll-engine") / "demo.qmv";
  ASSERT_TRUE(host.record(movie, 200));

  PR::reset();
  PR::Services s;
  s.core = &Host::ctx();
  s.run_async = [](const std::function<void()>& job) { job(); };
  s.invoke_on_gui = [](const std::function<void()>& fn) { fn(); };
  s.notify_enabled_changed = [](const std::string&) {};
  PR::set_services(s);
  g_config.core.seek_savestate_interval = 10;
  g_config.core.vcr_readonly = 0;
  PR::open(PR::View{});
  ASSERT_TRUE(PR::can_modify_inputs());
  ASSERT_EQ(PR::context().inputs.size(), 200u);

  std::vector<size_t> rows;
  for (size_t r = 50; r < 60; ++r) rows.push_back(r);
  PR::on_selection_changed(rows);
  const std::vector<CoreButtons> before = PR::context().inputs;
  PR::clear_selected_frames();
  ASSERT_TRUE(host.wait_paused_at(200));

  const std::vector<CoreButtons> engine = Host::ctx().vcr_get_inputs();
  ASSERT_EQ(engine.size(), PR::context().inputs.size());
  for (size_t i = 0; i < engine.size(); ++i) {
    EXPECT_EQ(engine[i].value, PR::context().inputs[i].value) << i;
    EXPECT_EQ(engine[i].value, i >= 50 && i < 60 ? 0u : before[i].value) << i;
  }
  EXPECT_EQ(PR::context().undo_stack.size(), 1u);
  EXPECT_FALSE(PR::context().inputs_changed);

  PR::reset();
  host.close();
  g_config = saved;
}

}  // namespace
