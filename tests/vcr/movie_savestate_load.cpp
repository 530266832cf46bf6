// Savestates loaded into a recording in read-write mode on the real core: the load cuts the recording
// at the savestate's sample, after a backup of the movie as it was; a savestate whose movie block puts
// the position past its own samples is refused as any savestate of the wrong frame.
#include <cstring>

#include "tests/vcr/seek_fixture.h"

namespace {

using namespace seek_test;

struct Done {
  CoreResult result = CoreResult::res_cancelled;
  std::vector<uint8_t> image;
};

// A memory savestate request, waited for (the paused emulation thread runs the queue in its pause loop).
Done memory_task(CoreSTJob job, std::vector<uint8_t> buffer = {}) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Done> done;
  EXPECT_TRUE(Host::ctx().st_do_memory(
      std::move(buffer), job,
      [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& image) {
        std::lock_guard lock(m);
        done = Done{info.result, image};
        cv.notify_all();
      },
      false));
  std::unique_lock lock(m);
  EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return done.has_value(); }));
  return done.value_or(Done{});
}

std::vector<uint32_t> values(const std::vector<CoreButtons>& b) {
  std::vector<uint32_t> out;
  for (const CoreButtons& x : b) out.push_back(x.value);
  return out;
}

// The samples of every backup in the folder.
std::vector<std::vector<uint32_t>> backups(const std::filesystem::path& folder) {
  std::vector<std::vector<uint32_t>> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::vector<CoreButtons> in;
    EXPECT_EQ(vcr_read_inputs(e.path(), in), CoreResult::res_ok) << e.path();
    out.push_back(values(in));
  }
  return out;
}

// Offset of the movie block's current sample in an uncompressed image: after the event pairs and their
// terminator, the present flag, the size and the uid.
size_t block_current_sample_at(const std::vector<uint8_t>& image) {
  size_t at = st_layout::EVENTS;
  for (uint32_t type = 0; at + 4 <= image.size(); at += 8) {
    std::memcpy(&type, image.data() + at, 4);
    if (type == 0xFFFFFFFFu) break;
  }
  return at + 4 + 12;
}

class MovieSavestateLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    saves = test_paths::scratch_dir("movie-savestate-load");
    std::filesystem::remove_all(saves);
    std::filesystem::create_directories(saves);
    headless::set_saves_folder(saves);
    ASSERT_TRUE(host.start());
    host.cfg().vcr_backups = 1;
    host.cfg().vcr_readonly = 0;
    movie = saves / "take.qmv";
  }
  void TearDown() override {
    if (HasFailure()) host.print_log_tail(300);
    Host::ctx().vcr_stop_all();
    host.close();
    host.cfg().vcr_backups = 0;
  }
  // Records 100 samples with savestates taken at 40 and 100.
  void record() {
    ASSERT_TRUE(host.record(movie, 40));
    at40 = memory_task(CoreSTJob::Save).image;
    host.pause_at(100);
    Host::ctx().vr_resume_emu();
    ASSERT_TRUE(host.wait_paused_at(100));
    at100 = memory_task(CoreSTJob::Save).image;
    ASSERT_FALSE(at40.empty());
    ASSERT_FALSE(at100.empty());
    recorded = values(Host::ctx().vcr_get_inputs());
    ASSERT_EQ(recorded.size(), 100u);
  }

  Host host;
  std::filesystem::path saves, movie;
  std::vector<uint8_t> at40, at100;
  std::vector<uint32_t> recorded;
};

// Each load is a rerecord that cuts the recording at the savestate's sample; the backup written for it
// holds the movie before the cut, also when the savestate lies past the recording's end.
TEST_F(MovieSavestateLoad, TheBackupOfARerecordHoldsWhatTheLoadCuts) {
  record();
  struct Case {
    const char* what;
    const std::vector<uint8_t>* image;
    size_t samples_after;
    std::vector<uint32_t> backup;
  };
  const Case cases[] = {
      {"back to 40", &at40, 40, recorded},
      {"on to 100, past the 40 samples held", &at100, 100, {recorded.begin(), recorded.begin() + 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(saves / "backups");
    ASSERT_EQ(memory_task(CoreSTJob::Load, *c.image).result, CoreResult::res_ok);
    EXPECT_EQ(Host::ctx().vcr_get_task(), CoreVCRTask::task_recording);
    EXPECT_EQ(Host::ctx().vcr_get_inputs().size(), c.samples_after);
    const std::vector<std::vector<uint32_t>> written = backups(saves / "backups");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].size(), c.backup.size());
    EXPECT_TRUE(written[0] == c.backup);
  }
}

// A movie block whose current sample lies past its own samples (a crafted savestate: the writer never
// makes one) is refused in read-write mode too, with the reader's question about the frame, before
// the recording is padded out to it: the recording keeps its samples.
TEST_F(MovieSavestateLoad, APositionPastTheBlocksSamplesIsRefused) {
  record();
  for (const uint32_t position : {101u, 0x7FFFFFFFu, 0xFFFFFF00u}) {
    SCOPED_TRACE(position);
    std::vector<uint8_t> crafted = at100;
    const size_t at = block_current_sample_at(crafted);
    ASSERT_LE(at + 4, crafted.size());
    uint32_t was = 0;
    std::memcpy(&was, crafted.data() + at, 4);
    ASSERT_EQ(was, 100u);
    std::memcpy(crafted.data() + at, &position, 4);
    const size_t asked = headless::dialog_log().size();

    // The host answers Yes: the machine is loaded without the movie's position.
    EXPECT_EQ(memory_task(CoreSTJob::Load, crafted).result, CoreResult::res_ok);
    const std::vector<std::string> dialogs = headless::dialog_log();
    ASSERT_GE(dialogs.size(), asked);
    EXPECT_EQ(dialogs.size(), asked + 1);
    EXPECT_NE(std::string(dialogs.size() > asked ? dialogs.back() : "").find("CORE_DLG_ST_UNFREEZE_WARNING: Failed to restore movie, the savestate frame is "
                                  "outside the bounds of the movie."),
              std::string::npos);
    EXPECT_EQ(Host::ctx().vcr_get_task(), CoreVCRTask::task_recording);
    EXPECT_TRUE(values(Host::ctx().vcr_get_inputs()) == recorded);
    EXPECT_EQ(Host::ctx().vcr_get_length_samples(), 100u);
    EXPECT_EQ(vcr_current_sample.load(), 100);
  }
}

}  // namespace
