#!/usr/bin/env bash
# The Windows tests' runner (tools/wine-run.sh --test) on three kinds of start: a test that passes;
# a launcher that Wine ends before it runs (Wine's WINEDEBUG=help prints its syntax and exits 1 before
# any program starts), which is started again twice and said each time; and a launcher that starts
# but cannot start its program, which reports that once and is not started again. And on a machine
# without a sound card, a program that opens the audio output prints nothing of the system's sound
# library (a page of its errors reached the console at every start).
# Usage: wine_run.sh BUILD_DIR TEST_PROGRAM.exe AUDIO_PROGRAM.exe
set -u
build=$1
program=$2
audio_program=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
failures=0

fail() {
  echo "FAILED: $1"
  echo "--- its output:"
  echo "$2"
  failures=$((failures + 1))
}

out=$("$here/tools/wine-run.sh" --test "$build" "$program" --gtest_list_tests 2>&1)
rc=$?
if [ "$rc" != 0 ] || grep -q "Wine ended" <<<"$out"; then fail "a plain start (exit code $rc)" "$out"; fi

# Outside the session's slots: the session lists such starts at its end, and these are made on purpose.
out=$(env -u QUILLON_TEST_SESSION QUILLON_LAUNCHER_WINEDEBUG=help "$here/tools/wine-run.sh" --test "$build" "$program" --gtest_list_tests 2>&1)
rc=$?
tries=$(grep -c "Wine ended the launcher of .* before it started (exit code 1 after" <<<"$out")
if [ "$rc" != 1 ] || [ "$tries" != 3 ]; then fail "a launcher Wine never ran: exit code $rc, $tries tries said" "$out"; fi

out=$("$here/tools/wine-run.sh" --test "$build" "$build/no_such_test_program.exe" 2>&1)
rc=$?
if [ "$rc" != 2 ] || [ "$(grep -c 'cannot start' <<<"$out")" != 1 ] || grep -q "Wine ended" <<<"$out"; then
  fail "a launcher whose program is missing (exit code $rc)" "$out"
fi

if ! grep -qs '^ *[0-9]' /proc/asound/cards; then
  out=$(env -u SDL_AUDIO_DRIVER "$here/tools/wine-run.sh" --test "$build" "$audio_program" 2>&1)
  rc=$?
  if [ "$rc" != 0 ] || grep -q "ALSA lib" <<<"$out"; then
    fail "the audio output on a machine without a sound card (exit code $rc)" "$out"
  fi
fi

# The two failures above are this test's own: their kept output must not be listed as another's.
rm -f "$build/failed/no_such_test_program.log" \
  "$build/failed/$(basename "$program" .exe)-$(printf '%s\0' --gtest_list_tests | md5sum | cut -c1-8).log"
[ "$failures" = 0 ] && echo "the runner's starts behave" || exit 1
