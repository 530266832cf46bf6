#!/usr/bin/env bash
# Builds quillon.exe and starts it under Wine on the project's little game (tests/roms/game/play.s: a
# picture the built-in video plugin draws from a display list each frame, with a square controller 1
# steers), or on the arguments given, as its own command line. Without a display it runs inside a
# virtual X server.
# Usage: tools/run.sh [quillon.exe arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
tools/deps.sh win64
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target quillon test_roms
exe=build/win64/frontend/quillon.exe
game=build/win64/testdata/roms/play.z64
if [ $# -eq 0 ]; then
  set -- "Z:$here/$game"
fi
echo "Starting $exe $*; its log goes to build/win64/frontend/logs/"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" tools/wine-run.sh "$exe" "$@"
fi
exec tools/wine-run.sh "$exe" "$@"
