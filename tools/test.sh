#!/usr/bin/env bash
# Builds both targets and runs every test: native Linux, native Linux under AddressSanitizer and
# UndefinedBehaviorSanitizer, native Linux under ThreadSanitizer, the Windows cross build under
# Wine, and bounded libFuzzer runs of the savestate reader, the RSP audio and display-list
# interpreters, the texture cache and the readers of users' files (clang, all side by side). Every
# preset runs under Xvfb: windows and OpenGL contexts (llvmpipe) need a display on both targets.
# Exits non-zero on any failure, or when a target ran no test; a failed test is never run again.
# A failed test's artefacts are kept in build/<preset>/failed/ (build/<preset>.failed/ when pruned).
# Usage: tools/test.sh [preset...]   (default: linux linux-asan linux-tsan win64 linux-fuzz)
# QUILLON_PRUNE_BUILDS=1 removes each build tree once its tests have run (CI does).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux linux-asan linux-tsan win64 linux-fuzz)

t0=$SECONDS
tools/deps.sh || exit 1
echo "[test] dependencies: $((SECONDS - t0)) s"

status=0
summary=()
for p in "${presets[@]}"; do
  t1=$SECONDS
  if ! cmake --preset "$p" >"build-$p.configure.log" 2>&1; then
    cat "build-$p.configure.log"; echo "[test] $p: configure failed"; status=1; continue
  fi
  rm -f "build-$p.configure.log"
  if ! cmake --build --preset "$p"; then
    echo "[test] $p: build failed"; status=1; continue
  fi
  t2=$SECONDS
  log="build/$p/ctest.log"
  runner=(xvfb-run -a -s "-screen 0 1280x1024x24")
  # The Windows tests share one Wine prefix and one wineserver for the whole run; each runs on a
  # screen of its own (tools/wine-run.sh --test), so as many run at once as there are cores.
  extra=()
  if [ "$p" = win64 ]; then runner+=(tools/wine-session.sh); extra=(-j "$(nproc)"); fi
  rm -rf "build/$p/failed"
  "${runner[@]}" ctest --preset "$p" "${extra[@]}" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  [ -n "$line" ] || line=$(grep -E 'No tests were found' "$log" | tail -n 1)
  summary+=("$p: ${line:-no ctest summary} (build $((t2 - t1)) s, tests $((SECONDS - t2)) s)")
  if [ "$rc" != 0 ]; then status=1; fi
  # What the failed tests left behind (their output, a picture of a window test's screen). A passing
  # run can leave files there too: the output of a program that a test expects to fail.
  if [ "$rc" != 0 ] && [ -d "build/$p/failed" ] && [ -n "$(ls -A "build/$p/failed")" ]; then
    echo "[test] $p: artefacts of the failed tests in build/$p/failed:"
    ls "build/$p/failed" | sed 's/^/  /'
  fi
  if ! grep -qE 'out of [1-9][0-9]*' "$log"; then echo "[test] $p ran no test"; status=1; fi
  echo "[test] $p done; free disk: $(df -h --output=avail . | tail -n 1 | tr -d ' ')"
  # The four build trees together outgrow a small CI disk: a clean clone keeps only the logs.
  if [ "${QUILLON_PRUNE_BUILDS:-0}" = 1 ]; then
    mv "$log" "build/$p.ctest.log"
    if [ -d "build/$p/failed" ]; then rm -rf "build/$p.failed"; mv "build/$p/failed" "build/$p.failed"; fi
    rm -rf "build/$p"
  fi
done

echo
echo "[test] summary"
for s in "${summary[@]}"; do echo "  $s"; done
echo "[test] total: $((SECONDS - t0)) s"
exit $status
