#!/usr/bin/env bash
# Runs a Windows test program under Wine in a prefix of the build's own, quietly.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${QUILLON_WINEPREFIX:-${here}/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Creating a prefix is not safe to run twice at once; ctest runs tests in parallel.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1 || true; wineserver -w || true; }
  flock -u 9
fi
exec wine "$@"
