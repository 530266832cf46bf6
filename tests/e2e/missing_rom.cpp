// Batch runs that cannot start: a parity check of a ROM that is not there, a movie given without
// any ROM, a lone movie whose ROM is in no ROM folder, and a parity check of a ROM with no movie to
// check. The failure is logged and the program ends with exit code 1, instead of waiting forever
// with nobody to read its dialog.
#include <gtest/gtest.h>

#include <cstring>

#include "core/vcr/movie_file.h"
#include "tests/e2e/support/e2e_harness.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

TEST(E2E, MissingRomInABatchRunEndsWithOne) {
  e2e::Case c;
  c.name = "missing-rom";
  const fs::path root = e2e::prepare(c);
  c.args = {"--rom", e2e::u8(root / "missing.z64"), "--movie", e2e::u8(root / "m.qmv"), "--parity-check"};
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 1u);
  // The result's message as silent mode logs it, then the close.
  EXPECT_TRUE(has(o.log, "[FrontendService] The ROM couldn't be loaded.")) << o.log;
  EXPECT_TRUE(has(o.log, "[CLI] The command line's start failed")) << o.log;
}

TEST(E2E, MovieWithoutARomInABatchRunEndsWithOne) {
  e2e::Case c;
  c.name = "movie-without-rom";
  const fs::path root = e2e::prepare(c);
  c.args = {"--movie", e2e::u8(root / "m.qmv"), "--parity-check"};
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 1u);
  EXPECT_TRUE(has(o.log, "[FrontendService] The movie given with --movie is played once a ROM runs, and no ROM "
                         "was given."))
      << o.log;
  EXPECT_TRUE(has(o.log, "[CLI] The command line's batch run cannot start; closing")) << o.log;
}

TEST(E2E, LoneMovieWhoseRomIsInNoRomFolderEndsWithOne) {
  e2e::Case c;
  c.name = "lone-movie-no-rom";
  const fs::path root = e2e::prepare(c);
  CoreVCRMovieHeader h = movie_default_header();
  h.magic = movie_magic;
  h.version = movie_version;
  std::memcpy(h.rom_name, "NOWHERE ROM", 11);
  h.rom_crc1 = 0x1234ABCD;
  h.start_flags = movie_start_from_reset;
  h.controller_flags = 1;
  h.length_samples = 10;
  ASSERT_TRUE(write_movie_impl(h, std::vector<CoreButtons>(10), root / "m.qmv", true));
  c.args = {e2e::u8(root / "m.qmv"), "--parity-check"};
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 1u);
  EXPECT_TRUE(has(
      o.log, "is the ROM of the movie " + e2e::u8(root / "m.qmv") + ": 'NOWHERE ROM' with CRC1 0x1234ABCD"))
      << o.log;
  EXPECT_TRUE(has(o.log, "[CLI] The command line's start failed")) << o.log;
}

TEST(E2E, ParityCheckWithoutAMovieEndsWithOne) {
  e2e::Case c;
  c.name = "parity-without-movie";
  c.args = {"--rom", e2e::u8(e2e::demo_rom()), "--parity-check"};
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 1u);
  EXPECT_TRUE(has(o.log, "[FrontendService] Nothing to check: --parity-check checks a movie's playback")) << o.log;
  EXPECT_TRUE(has(o.log, "[CLI] The command line's batch run cannot start; closing")) << o.log;
}

}  // namespace
