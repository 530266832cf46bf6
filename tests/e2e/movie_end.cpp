// Batch runs that end by themselves: closing at the end of a playback without a parity check, and a
// savestate given beside a movie (dropped, logged, the movie plays).
#include <gtest/gtest.h>

#include "tests/e2e/support/e2e_harness.h"
#include "tests/e2e/support/movie_fixture.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

TEST(E2E, CloseOnMovieEndClosesWithZeroAndStWithMovieIsDropped) {
  e2e::Case c;
  c.name = "movie-end";
  const fs::path root = e2e::prepare(c);
  fs::copy_file(e2e::demo_rom(), root / "demo.z64");
  e2e::record_demo_movie(root / "demo.z64", root / "m.qmv");

  c.args = {"--rom", e2e::u8(root / "demo.z64"), "--movie", e2e::u8(root / "m.qmv"), "--close-on-movie-end"};
  e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 0u);
  EXPECT_TRUE(has(o.log, "  close_on_movie_end: true"));

  c.args = {"--rom", e2e::u8(root / "demo.z64"), "--st", e2e::u8(root / "none.st"), "--movie",
            e2e::u8(root / "m.qmv"), "--close-on-movie-end"};
  o = e2e::run(c);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.exit_code, 0u);
  EXPECT_TRUE(has(o.log, "The -st option will be dropped.")) << o.log;
  EXPECT_TRUE(has(o.log, "  st: \n") || has(o.log, "  st: \r\n"));
  EXPECT_TRUE(has(o.log, "[CLI] on_core_executing_changed -> play_movie"));
}

}  // namespace
