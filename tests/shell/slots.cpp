// Savestate slot paths and the reports of finished savestate jobs, on the real core with generated
// ROMs: a ROM polls controller 1 in a loop, and at a poll the test queues savestate jobs as the slot
// actions and the Lua functions would.
#include "frontend/savestate_slots.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/frontend_service.h"
#include "frontend/main_context.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

using namespace rom_fixture::mips;

fs::path make_rom(const std::string& file, const std::string& name, uint16_t country) {
  static const fs::path dir = test_paths::scratch_dir("shell-slots-roms");
  return rom_fixture::write(dir / file,
                            rom_fixture::make({.name = name, .country = country, .boot = poll_program()}));
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class Slots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    headless::init();
    g_main_ctx.core = &headless::ctx();
    CoreParams& p = headless::params();
    p.st_pre_callback = &Main::on_savestate_done;
    // The core's questions go through the dialog service, as the front end wires them.
    p.show_ask_dialog = [](std::string_view id, const char* text, const char* title, bool warning) {
      return FrontendService::show_ask_dialog(
          id, text ? text : "", title ? std::optional<std::string_view>(title) : std::nullopt, warning);
    };
  }

  void SetUp() override {
    root = test_paths::scratch_dir(
        "shell-slots-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    saves = root / "saves";
    fs::create_directories(saves);
    const std::u8string u8 = saves.u8string();
    g_config.saves_directory = std::string(u8.begin(), u8.end());
    g_config.silent_mode = 1;
    g_config.silent_mode_dialog_choices = {{"CORE_DLG_ST_HASH_MISMATCH", "1"}};
  }
  void TearDown() override { g_config.silent_mode = 0; }

  // Runs `rom`; from the third poll on, one job per poll runs on another thread, as a user command
  // would queue it (the queue runs it at a later poll).
  void run_with_jobs(const fs::path& rom, const std::vector<std::function<void()>>& jobs,
                     const fs::path& cart_saves = {}) {
    CoreParams& p = headless::params();
    const auto keys = p.get_keys;
    size_t polls = 0;
    p.get_keys = [&, keys](int32_t channel, CoreButtons* sample) {
      keys(channel, sample);
      if (channel != 0) return;
      ++polls;
      if (polls >= 3 && polls - 3 < jobs.size()) std::thread(jobs[polls - 3]).join();
    };
    headless::RunOptions o;
    o.rom = rom;
    o.core_type = 2;
    o.saves_dir = cart_saves;
    o.vis = 12 + 2 * jobs.size();
    o.timeout_ms = 120'000;
    const auto r = headless::run(o);
    p.get_keys = keys;
    ASSERT_EQ(r.reason, headless::StopReason::reached);
    ASSERT_GT(polls, jobs.size() + 3);
  }

  static void file_job(const fs::path& path, CoreSTJob job) {
    EXPECT_TRUE(headless::ctx().st_do_file(path, job, {}, false));
  }

  fs::path root, saves;
  shell_test::LogCapture log;
  shell_test::PresenterRecorder rec;
};

TEST_F(Slots, SlotAndFileJobsReportInTheStatusBarOrADialog) {
  const fs::path rom = make_rom("report.z64", "SLOT TEST", 'E');
  const fs::path other = test_paths::scratch_dir("shell-slots-other");
  fs::path slot0;
  run_with_jobs(rom, {
                         [&] { file_job(slot0 = Main::get_st_slot_path(0), CoreSTJob::Save); },
                         [&] { file_job(other / "x.st7", CoreSTJob::Save); },
                         [&] { file_job(other / "x.st7", CoreSTJob::Load); },
                         [&] { file_job(other / "x.savestate", CoreSTJob::Save); },
                         [&] { file_job(other / "missing.savestate", CoreSTJob::Load); },
                         [&] { file_job(other / "no-folder" / "y.st3", CoreSTJob::Save); },
                         [&] { EXPECT_TRUE(headless::ctx().st_do_memory({}, CoreSTJob::Save, {}, false)); },
                     });
  EXPECT_EQ(slot0, saves / "SLOT TEST USA.st0");
  EXPECT_TRUE(fs::is_regular_file(slot0));
  EXPECT_EQ(rec.statusbar(), (std::vector<std::string>{"Saved slot 1", "Saved slot 8", "Loaded slot 8",
                                                       "Saved x.savestate", "Failed to save slot 4"}));
  const auto boxes = rec.boxes();
  ASSERT_EQ(boxes.size(), 0u);  // silent mode: the failure's dialog is only logged
  EXPECT_TRUE(log.sink().contains(spdlog::level::err,
                                  "[FrontendService] Failed to load missing.savestate (error code "
                                  "27).\nVerify that the savestate is valid and accessible."));
}

TEST_F(Slots, AFailedFileJobShowsTheSavestateDialog) {
  g_config.silent_mode = 0;
  Main::on_savestate_done(
      {CoreResult::st_not_found, CoreSTJob::Load, CoreSTMedium::Path, "dir/x.savestate", {}}, {});
  Main::on_savestate_done({CoreResult::st_file_write_error, CoreSTJob::Save, CoreSTMedium::Path, "a.st", {}},
                          {});
  const auto boxes = rec.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(
      boxes[0].text,
      "Failed to load x.savestate (error code 27).\nVerify that the savestate is valid and accessible.");
  EXPECT_EQ(boxes[0].title, "Savestate");
  EXPECT_EQ(boxes[0].tone, CoreMessageTone::Error);
  EXPECT_EQ(boxes[0].owner, nullptr);
  // ".st" without a final digit is no slot file.
  EXPECT_EQ(boxes[1].text,
            "Failed to save a.st (error code 28).\nVerify that the savestate is valid and accessible.");
  EXPECT_TRUE(rec.statusbar().empty());
}

TEST_F(Slots, ReportRules) {
  struct Case {
    CoreSTCallbackInfo info;
    const char* statusbar;  // null: no status-bar text
  };
  const std::vector<Case> cases = {
      {{CoreResult::res_cancelled, CoreSTJob::Load, CoreSTMedium::Path, "any.savestate", {}},
       "Cancelled load"},
      {{CoreResult::res_cancelled, CoreSTJob::Save, CoreSTMedium::Path, "g.st2", {}}, "Cancelled save"},
      {{CoreResult::res_ok, CoreSTJob::Load, CoreSTMedium::Path, "d/game.st9", {}}, "Loaded slot 10"},
      {{CoreResult::st_not_found, CoreSTJob::Load, CoreSTMedium::Path, "game.st0", {}},
       "Failed to load slot 1"},
      {{CoreResult::res_ok, CoreSTJob::Save, CoreSTMedium::Path, "a.st.bak", {}}, "Saved a.st.bak"},
      {{CoreResult::res_ok, CoreSTJob::Save, CoreSTMedium::Path, "slot5", {}}, "Saved slot5"},
      {{CoreResult::res_ok, CoreSTJob::Save, CoreSTMedium::Memory, "", {}}, nullptr},
      {{CoreResult::st_not_found, CoreSTJob::Load, CoreSTMedium::Memory, "x.savestate", {}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.path.string());
    rec.clear();
    Main::on_savestate_done(c.info, {});
    if (c.statusbar) {
      EXPECT_EQ(rec.statusbar(), (std::vector<std::string>{c.statusbar}));
    } else {
      EXPECT_TRUE(rec.statusbar().empty());
    }
    EXPECT_TRUE(rec.boxes().empty());
  }
}

TEST_F(Slots, ARefusedLoadOfAnotherRomsStateIsCancelled) {
  const fs::path a = make_rom("cancel-a.z64", "GAME A", 'E'), b = make_rom("cancel-b.z64", "GAME B", 'E');
  fs::path slot;
  run_with_jobs(a, {[&] { file_job(slot = Main::get_st_slot_path(4), CoreSTJob::Save); }});
  rec.clear();
  // Loading A's state into B asks; the stored silent-mode answer is "No".
  run_with_jobs(b, {[&] { file_job(slot, CoreSTJob::Load); }});
  EXPECT_EQ(rec.statusbar(), (std::vector<std::string>{"Cancelled load"}));
  EXPECT_TRUE(rec.questions().empty());
}

TEST_F(Slots, RegionsAndUnsafeNamesGetTheirOwnFileInTheSavesFolder) {
  const fs::path usa = make_rom("usa.z64", "SAME NAME", 'E'), eur = make_rom("eur.z64", "SAME NAME", 'P');
  const fs::path odd = make_rom("odd.z64", "\\/:*?..", 'A');
  fs::path p_usa, p_eur, p_odd;
  run_with_jobs(usa, {[&] { file_job(p_usa = Main::get_st_slot_path(3), CoreSTJob::Save); }});
  run_with_jobs(eur, {[&] { file_job(p_eur = Main::get_st_slot_path(3), CoreSTJob::Save); }});
  run_with_jobs(odd, {[&] { file_job(p_odd = Main::get_st_slot_path(9), CoreSTJob::Save); }});
  EXPECT_EQ(p_usa.filename(), "SAME NAME USA.st3");
  EXPECT_EQ(p_eur.filename(), "SAME NAME Europe.st3");
  EXPECT_EQ(p_odd.parent_path(), saves);
  // Separators and reserved characters become '_'; the dots inside a plain name are harmless.
  EXPECT_EQ(p_odd.filename(), "_____.. USA_Japan.st9");
  EXPECT_EQ(files_in(saves),
            (std::vector<std::string>{"SAME NAME Europe.st3", "SAME NAME USA.st3", "_____.. USA_Japan.st9"}));
  EXPECT_EQ(files_in(root), (std::vector<std::string>{"saves"}));
  EXPECT_EQ(rec.statusbar(), (std::vector<std::string>{"Saved slot 4", "Saved slot 4", "Saved slot 10"}));
}

// A save and a load that go well write no warning or error; their queue dumps are trace lines.
// Two Japanese ROMs whose names are as long and of one country: the safe mapping makes both names the
// same run of '_', so their names now carry a hash of the header's name. A slot or save file under the
// old shared name is where each one starts, copied; the old file stays.
TEST_F(Slots, RomsWhoseNamesAreNotAsciiKeepTheirSlotsAndSavesApart) {
  // Three hiragana each in code page 932, every byte past ASCII.
  const fs::path a = make_rom("ja-a.z64", "\x82\xA0\x82\xA2\x82\xA4", 'J');
  const fs::path b = make_rom("ja-b.z64", "\x82\xA6\x82\xA8\x82\xA9", 'J');
  const fs::path cart = root / "cart";
  fs::create_directories(cart);
  // The names before: the display form's nine UTF-8 bytes for slots, the header's six bytes for saves.
  const fs::path old_slot = saves / "_________ Japan.st2", old_eep = cart / "______ Japan.eep";
  std::ofstream(old_slot, std::ios::binary) << "OLD STATE";
  std::ofstream(old_eep, std::ios::binary) << std::string(2048, '\xAB');

  fs::path a0, b0, a2, b2;
  run_with_jobs(a,
                {[&] { file_job(a0 = Main::get_st_slot_path(0), CoreSTJob::Save); },
                 [&] { a2 = Main::get_st_slot_path(2); }},
                cart);
  run_with_jobs(b,
                {[&] { file_job(b0 = Main::get_st_slot_path(0), CoreSTJob::Save); },
                 [&] { b2 = Main::get_st_slot_path(2); }},
                cart);
  EXPECT_NE(a0, b0);
  EXPECT_TRUE(fs::is_regular_file(a0));
  EXPECT_TRUE(fs::is_regular_file(b0));
  for (const fs::path& p : {a0, b0, a2, b2}) {
    const std::string name = p.filename().string();
    EXPECT_TRUE(name.starts_with("_________-")) << name;
    EXPECT_EQ(name.size(), std::string("_________-12345678 Japan.st0").size()) << name;
  }
  for (const fs::path& p : {a2, b2, old_slot}) EXPECT_EQ(read_all(p), "OLD STATE") << p;

  std::vector<std::string> eeps;
  for (const std::string& f : files_in(cart))
    if (f.ends_with(".eep")) eeps.push_back(f);
  ASSERT_EQ(eeps.size(), 3u) << "the old file and one of each ROM";
  EXPECT_TRUE(std::find(eeps.begin(), eeps.end(), "______ Japan.eep") != eeps.end());
  for (const std::string& f : eeps)
    EXPECT_TRUE(read_all(cart / f).starts_with(std::string(2048, '\xAB'))) << f;
}

// The copy from the old shared name is made once: a slot or save file the user deletes afterwards is
// not brought back from the old file at the next start.
TEST_F(Slots, TheOldNamesFileIsCopiedOnlyOnce) {
  const fs::path rom = make_rom("ja-once.z64", "\x82\xA0\x82\xA2\x82\xA4", 'J');
  const fs::path cart = root / "cart";
  fs::create_directories(cart);
  std::ofstream(saves / "_________ Japan.st2", std::ios::binary) << "OLD STATE";
  std::ofstream(cart / "______ Japan.eep", std::ios::binary) << std::string(2048, '\xAB');
  const auto own_eep = [&] {
    for (const std::string& f : files_in(cart))
      if (f.ends_with(".eep") && f != "______ Japan.eep") return cart / f;
    return fs::path();
  };
  fs::path slot;
  run_with_jobs(rom, {[&] { slot = Main::get_st_slot_path(2); }}, cart);
  ASSERT_EQ(read_all(slot), "OLD STATE");
  const fs::path eep = own_eep();
  ASSERT_FALSE(eep.empty());
  ASSERT_TRUE(read_all(eep).starts_with(std::string(2048, '\xAB')));

  fs::remove(slot);
  fs::remove(eep);
  fs::path again;
  run_with_jobs(rom, {[&] { again = Main::get_st_slot_path(2); }}, cart);
  EXPECT_EQ(again, slot);
  EXPECT_FALSE(fs::exists(again)) << "the deleted slot came back from the old one";
  if (const fs::path now = own_eep(); !now.empty())
    EXPECT_FALSE(read_all(now).starts_with(std::string(2048, '\xAB'))) << "the deleted save came back";
  EXPECT_EQ(read_all(saves / "_________ Japan.st2"), "OLD STATE");
}

TEST_F(Slots, ASaveAndALoadLogNoWarnings) {
  const fs::path rom = make_rom("quiet.z64", "QUIET LOG", 'E');
  headless::clear_log();
  fs::path slot;
  run_with_jobs(rom, {[&] { file_job(slot = Main::get_st_slot_path(1), CoreSTJob::Save); },
                      [&] { file_job(slot, CoreSTJob::Load); }});
  EXPECT_EQ(rec.statusbar(), (std::vector<std::string>{"Saved slot 2", "Loaded slot 2"}));
  size_t dumps = 0;
  for (const std::string& line : headless::log_lines()) {
    EXPECT_FALSE(line.starts_with("warn") || line.starts_with("error")) << line;
    if (line.find("INTERRUPT QUEUE AT END OF ST TASK") != std::string::npos) {
      ++dumps;
      EXPECT_TRUE(line.starts_with("trace")) << line;
    }
  }
  // One per task: the save, the load and, when the settings ask for one, the load's undo point.
  EXPECT_GE(dumps, 2u);
}

TEST(SlotNames, FileNameAndSlotNumber) {
  EXPECT_EQ(SavestateSlots::file_name("GAME", "USA", 0), "GAME USA.st0");
  EXPECT_EQ(SavestateSlots::file_name("..", "Unknown (66)", 1), ".. Unknown (66).st1");
  EXPECT_EQ(SavestateSlots::file_name("A/B\\C", "Europe", 2), "A_B_C Europe.st2");
  EXPECT_EQ(SavestateSlots::file_name("", "USA", 3), " USA.st3");
  EXPECT_EQ(SavestateSlots::slot_number("x.st7"), 8);
  EXPECT_EQ(SavestateSlots::slot_number(".st0"), 1);
  EXPECT_EQ(SavestateSlots::slot_number("x.st"), 0);
  EXPECT_EQ(SavestateSlots::slot_number("x7"), 0);
  EXPECT_EQ(SavestateSlots::slot_number(""), 0);
}

}  // namespace
