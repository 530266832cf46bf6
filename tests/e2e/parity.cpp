// A parity check as a user's night job runs it: a movie recorded here by the headless library, played
// by quillon.exe with --parity-check. The program closes by itself with 0, and its checkpoints and
// final hash are those of the headless playback.
#include <gtest/gtest.h>

#include "tests/e2e/support/movie_fixture.h"

namespace {

TEST(E2E, ParityCheckClosesWithZeroAndMatchesTheHeadlessPlayback) {
  e2e::check_parity_run("parity", "demo.z64");
}

// "quillon.exe movie.qmv --parity-check": the movie in the ROM's place is checked as well.
TEST(E2E, ParityCheckOfALoneMovieFindsTheFinalHash) {
  e2e::check_parity_run("parity-lone", "demo.z64", e2e::ParityForm::lone_movie);
}

}  // namespace
