// The emulation run: callback orders of start, close, restart and reset, movie paths, save files.
// The engine is replaced by one that only follows the run protocol, so these tests need no CPU.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "config/config.h"
#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/rom.h"
#include "platform/save_file.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using Events = std::vector<std::string>;

// Guards events. A run may raise callbacks from a thread other than the test's, so both the
// appending and the taking go through this lock.
std::mutex events_mutex;
Events events;

void record(std::string e) {
  std::lock_guard lock(events_mutex);
  events.push_back(std::move(e));
}

// Hands over the recorded events and empties the list under one lock, so a check sees only what
// came since the previous take. Tests also call it with the result dropped, to discard events they
// don't compare.
Events take_events() {
  std::lock_guard lock(events_mutex);
  return std::exchange(events, {});
}

const std::string b(bool v) { return v ? "(true)" : "(false)"; }

// Checks compare whole lists, so an extra, missing or swapped event fails as well. The launched
// flag turns true before the starting flag falls, and core_executing_changed(true) closes the
// start.
const Events start_sequence = {"emu_starting_changed(true)", "emu_starting", "emu_launched_changed(true)",
                               "emu_starting_changed(false)", "reset", "core_executing_changed(true)"};
// emu_launched_changed(false) must stay the last entry: the reset test removes it with pop_back to
// get the events of a reset.
const Events close_sequence = {"emu_paused_changed(false)", "emu_stopping", "core_executing_changed(false)",
                               "emu_stopped", "emu_launched_changed(false)"};

// Joins sequences in order: a restart is the 5 close events followed by the 6 start events, 11 in
// all.
Events concat(std::initializer_list<Events> parts) {
  Events out;
  for (const Events& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class RunTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The launched handler wraps the one it finds, so wrapping it a second
  // time would record its event twice.
  static void SetUpTestSuite() {
    headless::init();
    CoreCallbacks& cb = headless::params().callbacks;
    // Record the start and close events in order, then pass on to the host's own handlers.
    auto launched = cb.emu_launched_changed;
    // Of the handlers set here, only this one still calls the host's; the others replace what was
    // there. The old handler is captured by value because the local variable is gone when the
    // callback fires.
    cb.emu_launched_changed = [launched](bool v) {
      record("emu_launched_changed" + b(v));
      launched(v);
    };
    cb.emu_starting_changed = [](bool v) { record("emu_starting_changed" + b(v)); };
    cb.emu_starting = [] { record("emu_starting"); };
    cb.reset = [] { record("reset"); };
    cb.core_executing_changed = [](bool v) { record("core_executing_changed" + b(v)); };
    cb.emu_paused_changed = [](bool v) { record("emu_paused_changed" + b(v)); };
    cb.emu_stopping = [] { record("emu_stopping"); };
    cb.emu_stopped = [] { record("emu_stopped"); };
    cb.reset_completed = [] { record("reset_completed"); };
    core_set_engine_override(core_idle_engine);
  }
  // The override outlives the fixture, so it is cleared here to keep the idle engine out of suites
  // that run later in the same process.
  static void TearDownTestSuite() { core_set_engine_override({}); }

  // Gives each test a scratch folder that serves as ROM folder too, which lets a movie find its
  // ROM there. load_plugins is set again each time because one test swaps in a failing one.
  void SetUp() override {
    dir_ = test_paths::scratch_dir("core-run");
    saves_ = dir_ / "saves";
    std::filesystem::create_directories(saves_);
    headless::set_saves_folder(saves_);
    headless::set_rom_folder(dir_);
    headless::params().load_plugins = [] { return true; };
    // The header name ABC and the default country 'E' lead to save files called "ABC USA" plus an
    // extension; the file name abc.z64 plays no part in that.
    rom_ = rom_fixture::write(dir_ / "abc.z64", rom_fixture::make({.name = "ABC"}));
    take_events();
  }
  // Ends a run that the test left open, before the next SetUp. The result is not checked, since
  // some tests have closed the ROM already.
  void TearDown() override {
    headless::ctx().vr_close_rom(false);
    take_events();
  }

  CoreCtx& ctx() { return headless::ctx(); }
  std::filesystem::path dir_, saves_, rom_;
};

TEST_F(RunTest, StartAndCloseRaiseThePartsSequences) {
  ASSERT_EQ(ctx().vr_start_rom(rom_), CoreResult::res_ok);
  EXPECT_TRUE(ctx().vr_get_launched());
  EXPECT_TRUE(ctx().vr_get_core_executing());
  EXPECT_FALSE(ctx().vr_get_paused());
  // There is no wait before this check: when vr_start_rom returns, even the last event of the
  // start must have been recorded.
  EXPECT_EQ(take_events(), start_sequence);

  ASSERT_EQ(ctx().vr_close_rom(true), CoreResult::res_ok);
  EXPECT_EQ(take_events(), close_sequence);
  EXPECT_FALSE(ctx().vr_get_launched());
  EXPECT_FALSE(ctx().vr_get_core_executing());
  EXPECT_TRUE(ctx().vr_get_paused());  // a run that ended leaves the pause flag set

  // With nothing running, close and reset must both refuse and raise no event at all.
  EXPECT_EQ(ctx().vr_close_rom(true), CoreResult::vr_not_running);
  EXPECT_EQ(ctx().vr_reset_rom(false, true), CoreResult::vr_not_running);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(RunTest, StartWhileRunningClosesThenStarts) {
  ASSERT_EQ(ctx().vr_start_rom(rom_), CoreResult::res_ok);
  take_events();
  ASSERT_EQ(ctx().vr_start_rom(rom_), CoreResult::res_ok);
  EXPECT_EQ(take_events(), concat({close_sequence, start_sequence}));
  EXPECT_TRUE(eeprom_file.is_open() && mempak_file.is_open());  // reopened by the new start
}

TEST_F(RunTest, ResetHidesTheStopAndCompletesOnce) {
  ASSERT_EQ(ctx().vr_start_rom(rom_), CoreResult::res_ok);
  take_events();
  ASSERT_EQ(ctx().vr_reset_rom(false, true), CoreResult::res_ok);
  Events close_without_launched = close_sequence;
  // Drops emu_launched_changed(false). A reset therefore reports launched(true) again from the
  // start half, without a false before it.
  close_without_launched.pop_back();
  EXPECT_EQ(take_events(), concat({close_without_launched, start_sequence, {"reset_completed"}}));
  EXPECT_TRUE(ctx().vr_get_launched());
  EXPECT_EQ(ctx().vr_get_rom_path(), rom_);
}

TEST_F(RunTest, ResetCanBlankTheSaveData) {
  ASSERT_EQ(ctx().vr_start_rom(rom_), CoreResult::res_ok);
  const auto eep = saves_ / "ABC USA.eep", mpk = saves_ / "ABC USA.mpk", sra = saves_ / "ABC USA.sra";
  const auto fla = saves_ / "ABC USA.fla";
  // Puts non-zero bytes in both chips: the EEPROM bytes must be gone after the reset, the FlashRAM
  // byte must still be there.
  ASSERT_TRUE(eeprom_file.write_at(0, "\x11\x22", 2));
  ASSERT_TRUE(flashram_file.write_at(0, "\x33", 1));
  ASSERT_EQ(ctx().vr_reset_rom(true, true), CoreResult::res_ok);
  // The full sizes matter too: a start creates these three files empty, so 0x20000, 0x800 and
  // 0x8000 zero bytes show that the reset wrote them out.
  EXPECT_EQ(rom_fixture::read(mpk), std::vector<uint8_t>(0x20000, 0));
  EXPECT_EQ(rom_fixture::read(eep), std::vector<uint8_t>(0x800, 0));
  EXPECT_EQ(rom_fixture::read(sra), std::vector<uint8_t>(0x8000, 0));
  std::vector<uint8_t> flash(0x20000, 0xFF);  // made new as a blank chip
  flash[0] = 0x33;
  EXPECT_EQ(rom_fixture::read(fla), flash);  // FlashRAM survives
}

TEST_F(RunTest, FailedStartsReportAndLeaveNothingRunning) {
  headless::params().load_plugins = [] { return false; };
  EXPECT_EQ(ctx().vr_start_rom(rom_), CoreResult::vr_plugin_error);
  // A plugin failure comes before emu_starting and the launched flag, so only the starting flag
  // goes up and down.
  EXPECT_EQ(take_events(), (Events{"emu_starting_changed(true)", "emu_starting_changed(false)"}));
  EXPECT_EQ(ctx().vr_get_rom_path(), rom_);  // already the new one
  headless::params().load_plugins = [] { return true; };

  // 8192 bytes is the size of a valid fixture image (0x2000), so the refusal comes from the
  // content: the first word is 01010101 instead of 80371240.
  const auto junk = rom_fixture::write(dir_ / "junk.z64", std::vector<uint8_t>(8192, 1));
  EXPECT_EQ(ctx().vr_start_rom(junk), CoreResult::vr_rom_invalid);
  EXPECT_FALSE(ctx().vr_get_launched());

  // Another writer holds the SRAM file: the start fails at it.
  platform::SaveFile other;
  ASSERT_TRUE(other.open(saves_ / "ABC USA.sra"));
  take_events();
  EXPECT_EQ(ctx().vr_start_rom(rom_), CoreResult::vr_file_open_failed);
  EXPECT_EQ(take_events(), (Events{"emu_starting_changed(true)", "emu_starting_changed(false)"}));
  EXPECT_FALSE(ctx().vr_get_launched());
  EXPECT_FALSE(eeprom_file.is_open());  // the files opened before it were closed again
}

TEST_F(RunTest, SaveFilesDenyOtherWriters) {
  ASSERT_EQ(ctx().vr_start_rom(rom_), CoreResult::res_ok);
  for (const char* ext : {".eep", ".sra", ".fla", ".mpk"}) {
    // The file has to exist first, so that the refused open below means it is held and not that it
    // is absent.
    EXPECT_TRUE(std::filesystem::exists(saves_ / (std::string("ABC USA") + ext))) << ext;
    platform::SaveFile second;
    EXPECT_FALSE(second.open(saves_ / (std::string("ABC USA") + ext))) << ext;
  }
}

TEST_F(RunTest, SaveFileNamesStayInTheSavesFolder) {
  struct Case {
    std::string name;
    uint16_t country;
    std::string file;
  };
  // The first name fills all 20 bytes of the header field, leaving no room for a terminator. In
  // the second, each slash, backslash and colon becomes an underscore while the dots stay.
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", 'E', "ABCDEFGHIJKLMNOPQRST USA.eep"},
      {"../../x/..\\y:z", 'J', ".._.._x_.._y_z Japan.eep"},
      {"SLASHED", 'A', "SLASHED USA_Japan.eep"},  // the country name itself holds a separator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto p = rom_fixture::write(dir_ / "named.z64", rom_fixture::make({.name = c.name, .country = c.country}));
    ASSERT_EQ(ctx().vr_start_rom(p), CoreResult::res_ok);
    const std::filesystem::path eep = get_save_file_path(".eep");
    EXPECT_EQ(eep, saves_ / c.file);
    EXPECT_EQ(eep.parent_path(), saves_);
    EXPECT_TRUE(std::filesystem::exists(eep));
    ASSERT_EQ(ctx().vr_close_rom(true), CoreResult::res_ok);
  }
}

// The header starts zeroed and the copy stops one byte short of the field, so the name always ends
// in a zero.
CoreVCRMovieHeader movie_for(uint32_t crc, const char* name) {
  CoreVCRMovieHeader h{};
  h.magic = 0x1A564D51;
  h.version = 3;
  h.rom_crc1 = crc;
  std::strncpy(h.rom_name, name, sizeof h.rom_name - 1);
  return h;
}

// Writes the bare header with no input data after it, which is enough for tests that only look up
// the ROM.
std::filesystem::path write_movie(const std::filesystem::path& path, const CoreVCRMovieHeader& h) {
  std::vector<uint8_t> bytes(sizeof h);
  std::memcpy(bytes.data(), &h, sizeof h);
  return rom_fixture::write(path, bytes);
}

TEST_F(RunTest, MoviePathStartsTheRomItNames) {
  // A second ROM in the same folder, differing in name and CRC, makes the lookup choose and not
  // just take the first file.
  rom_fixture::write(dir_ / "other.z64", rom_fixture::make({.name = "OTHER", .crc1 = 0x11111111}));
  // CRC1 as the header holds it (bytes 12 34 56 78 read as a host number); the name without case.
  const auto movie = write_movie(dir_ / "run.qmv", movie_for(0x78563412, "abc"));
  ASSERT_EQ(ctx().vr_start_rom(movie), CoreResult::res_ok);
  EXPECT_EQ(ctx().vr_get_rom_path(), rom_);
  ASSERT_EQ(ctx().vr_close_rom(true), CoreResult::res_ok);

  take_events();
  // Name and CRC must both match: here the CRC is right and the name wrong, in the next case the
  // other way round.
  EXPECT_EQ(ctx().vr_start_rom(write_movie(dir_ / "none.qmv", movie_for(0x78563412, "ABD"))),
            CoreResult::vr_no_matching_rom);
  EXPECT_EQ(ctx().vr_start_rom(write_movie(dir_ / "crc.qmv", movie_for(1, "ABC"))), CoreResult::vr_no_matching_rom);
  // 100 zero bytes lack the magic number and give a format error, while an absent file gives
  // vcr_bad_file.
  EXPECT_EQ(ctx().vr_start_rom(rom_fixture::write(dir_ / "bad.qmv", std::vector<uint8_t>(100, 0))),
            CoreResult::vcr_invalid_format);
  EXPECT_EQ(ctx().vr_start_rom(dir_ / "missing.qmv"), CoreResult::vcr_bad_file);
  EXPECT_TRUE(take_events().empty());  // nothing started
}

TEST_F(RunTest, RunThatNeverExecutesEndsTheStart) {
  // An engine that gives up at once: the start must not wait for ever.
  core_set_engine_override([] {});
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ctx().vr_start_rom(rom_), CoreResult::vr_rom_invalid);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_FALSE(ctx().vr_get_launched());
  EXPECT_FALSE(eeprom_file.is_open());
  // The override is shared by the suite, so the idle engine has to be back before the next start
  // and the tests that follow.
  core_set_engine_override(core_idle_engine);
  EXPECT_EQ(ctx().vr_start_rom(rom_), CoreResult::res_ok);  // the save files are free again
}

TEST_F(RunTest, CloseFromSubmittedTask) {
  // What critical_stop does: the emulation thread asks a worker to close the ROM.
  ASSERT_EQ(ctx().vr_start_rom(rom_), CoreResult::res_ok);
  headless::params().submit_task([] { headless::ctx().vr_close_rom(true); });
  // The task may run on another thread, so the flag is polled: up to 5000 sleeps of 1 ms, about
  // five seconds at least, leaving early once the run has ended.
  for (int i = 0; i < 5000 && ctx().vr_get_launched(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(ctx().vr_get_launched());
}

}  // namespace
