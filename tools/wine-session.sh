#!/usr/bin/env bash
# Runs a command (a whole ctest run of the Windows build) with one Wine prefix made, and Wine's
# background processes started, before the first test, and stops them all after the last one. The
# session's tests run in copies of that prefix, one wineserver for each test that runs at once
# (tools/wine-run.sh makes them when the first test starts).
# Usage: tools/wine-session.sh command [args...]   (run it inside the X server's session)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_WINEPREFIX="${QUILLON_WINEPREFIX:-${here}/build/wineprefix}"
"$here/tools/wine-run.sh" --prepare
QUILLON_TEST_SESSION=$(mktemp -d "${TMPDIR:-/tmp}/quillon-session.XXXXXX")
export QUILLON_TEST_SESSION
"$@"
rc=$?
if [ -s "$QUILLON_TEST_SESSION/restarts" ]; then
  echo "[wine-session] Wine ended $(wc -l <"$QUILLON_TEST_SESSION/restarts") starts of a test's launcher before" \
       "it ran (each launcher is started up to three times):"
  sed 's/^/[wine-session]   /' "$QUILLON_TEST_SESSION/restarts"
fi
if [ -f "$QUILLON_TEST_SESSION/prefixes" ]; then
  while read -r p; do WINEPREFIX="$p" wineserver -k 2>/dev/null || true; done <"$QUILLON_TEST_SESSION/prefixes"
fi
WINEPREFIX="$QUILLON_WINEPREFIX" wineserver -k 2>/dev/null || true
rm -rf "$QUILLON_TEST_SESSION"
exit $rc
