#!/usr/bin/env bash
# Runs a command (a whole ctest run of the Windows build) with one Wine prefix made, and Wine's
# background processes started, before the first test, and stops them all after the last one.
# Usage: tools/wine-session.sh command [args...]   (run it inside the X server's session)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_WINEPREFIX="${QUILLON_WINEPREFIX:-${here}/build/wineprefix}"
"$here/tools/wine-run.sh" --prepare
"$@"
rc=$?
WINEPREFIX="$QUILLON_WINEPREFIX" wineserver -k 2>/dev/null || true
exit $rc
