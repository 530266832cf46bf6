// The parity check's run with the ROM and movie in a folder "Ünïcødé" and the ROM named "démo.z64": the
// program finds both, passes, and logs the path as typed.
#include <gtest/gtest.h>

#include "tests/e2e/support/movie_fixture.h"

namespace {

TEST(E2E, ParityCheckInAFolderThatIsNotAscii) {
  e2e::check_parity_run("\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9", "d\xC3\xA9mo.z64");
}

}  // namespace
