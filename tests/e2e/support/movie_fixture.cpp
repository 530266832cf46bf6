/*
 * Builds one parity test end to end: check_parity_run copies the demo ROM into the case's folder,
 * records a movie from it headless, replays that movie headless for reference lines, then runs
 * quillon.exe on the same two files and compares its log. The order matters, since each step reads
 * what the one before left on disk.
 */
#include "tests/e2e/support/movie_fixture.h"

#include <gtest/gtest.h>

#include "tests/e2e/support/e2e_harness.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;

namespace e2e {

void record_demo_movie(const std::filesystem::path& rom, const std::filesystem::path& movie) {
  headless::init();
  headless::RunOptions o;
  o.rom = rom;
  o.record_movie = movie;
  o.record_start_flags = 2;
  o.movie_samples = 300;
  // A few buttons and stick positions, so the picture and the state follow the input.
  for (uint32_t i = 0; i < 60; ++i) o.input.push_back((i % 7 ? 0x0080u : 0x8000u) | (i * 3u & 0x7Fu) << 16);
  o.timeout_ms = 30'000;
  const auto r = headless::run(o);
  ASSERT_EQ(r.reason, headless::StopReason::reached) << "recording the movie";
  ASSERT_EQ(r.movie_samples, 300u);
}

Reference headless_parity(const std::filesystem::path& rom, const std::filesystem::path& movie) {
  headless::init();
  // The headless log outlives a run, so lines from earlier runs are dropped before the playback's
  // are collected.
  headless::clear_log();
  headless::RunOptions o;
  o.rom = rom;
  o.play_movie = movie;
  o.parity_interval = 10;
  o.timeout_ms = 30'000;
  const auto r = headless::run(o);
  // A fatal ASSERT needs a void function; here a failed playback is noted and the caller's checks
  // on the reference stop the test.
  EXPECT_EQ(r.reason, headless::StopReason::reached) << "playing the movie headless";
  std::string text;
  for (const auto& l : headless::log_lines()) text += l + "\n";
  Reference ref;
  ref.samples = lines_from(text, "[ParityChecker] sample");
  const auto finals = lines_from(text, "[ParityChecker] Final hash");
  if (!finals.empty()) ref.final_hash = finals.back();
  return ref;
}

void check_parity_run(const std::string& folder, const std::string& rom_name, ParityForm form) {
  Case c;
  c.name = folder;
  const fs::path root = prepare(c);
  // The lone movie finds its ROM by header in the ROM folder, by default "roms" beside the program.
  const fs::path rom_dir = form == ParityForm::lone_movie ? root / "roms" : root;
  fs::create_directories(rom_dir);
  const fs::path rom = rom_dir / from_u8(rom_name);
  fs::copy_file(demo_rom(), rom, fs::copy_options::overwrite_existing);
  record_demo_movie(rom, root / "m.qmv");
  const Reference ref = headless_parity(rom, root / "m.qmv");
  // 300 samples checked every 10 give about 30 lines; an empty or much shortened reference must
  // not count as a match.
  ASSERT_GE(ref.samples.size(), 20u);
  ASSERT_FALSE(ref.final_hash.empty());

  if (form == ParityForm::lone_movie) {
    c.args = {u8(root / "m.qmv"), "--parity-check"};
  } else {
    c.args = {"--rom", u8(rom), "--movie", u8(root / "m.qmv"), "--parity-check"};
  }
  const Outcome o = run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 0u);
  // Comparing whole vectors checks the number, order and text of the checkpoints at once.
  EXPECT_EQ(lines_from(o.log, "[ParityChecker] sample"), ref.samples);
  const auto finals = lines_from(o.log, "[ParityChecker] Final hash");
  // Fatal, because finals[0] is read next.
  ASSERT_EQ(finals.size(), 1u) << o.log;
  EXPECT_EQ(finals[0], ref.final_hash);
  EXPECT_NE(o.log.find("  rom: " + u8(form == ParityForm::lone_movie ? root / "m.qmv" : rom)),
            std::string::npos);
}

}  // namespace e2e
