#!/usr/bin/env bash
# Builds the program and starts it. Until the Windows front-end exists, this builds the Windows
# target and runs the headless tool on the demo ROM under Wine, or says what is there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
tools/deps.sh win64
cmake --preset win64 >/dev/null
cmake --build --preset win64
exe=build/win64/frontend/quillon.exe
if [ -f "$exe" ]; then
  exec tools/wine-run.sh "$exe" "$@"
fi
headless=build/win64/tools/headless/headless.exe
demo=build/win64/testdata/roms/demo.z64
if [ -f "$headless" ] && [ -f "$demo" ]; then
  # The window program isn't there yet: run the demo ROM without a window for ten seconds of emulated
  # time and keep its last picture.
  echo "Running the demo ROM headless (the window program is not built yet); picture: build/demo.png"
  exec tools/wine-run.sh "$headless" --rom "Z:$here/$demo" --info --vis 600 \
    --screenshot "Z:$here/build/demo.png" "$@"
fi
echo "Quillon's window program is not built yet; the portable parts build and are tested with tools/test.sh."
