#!/usr/bin/env bash
# Builds both targets and runs every test: native Linux, native Linux under AddressSanitizer and
# UndefinedBehaviorSanitizer, native Linux under ThreadSanitizer, the Windows cross build under
# Wine, and bounded libFuzzer runs of the savestate reader, the RSP audio and display-list
# interpreters, the texture cache and the readers of users' files (clang, all side by side). Every
# preset runs under Xvfb: windows and OpenGL contexts (llvmpipe) need a display on both targets.
# After the Windows tests, the README's first command runs as written in a fresh clone of this
# commit (tools/test-readme.sh).
# Exits non-zero on any failure, or when a target ran no test; a failed test is never run again.
# A failed test's artefacts are kept in build/<preset>/failed/ (build/<preset>.failed/ when pruned).
# Usage: tools/test.sh [preset...]   (default: linux linux-asan linux-tsan linux-fuzz win64)
# QUILLON_PRUNE_BUILDS=1 removes each build tree once its tests have run (CI does).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux linux-asan linux-tsan linux-fuzz win64)

t0=$SECONDS
# Compilations are cached by paths relative to the tree, so that the README test's clone of this
# tree (under build/) finds the objects of this tree's own build.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
tools/deps.sh || exit 1
echo "[test] dependencies: $((SECONDS - t0)) s"

status=0
mkdir -p build
# A native preset's tests run while the next preset builds: the build does not wait for them, and on a
# fresh machine that saves minutes. The Windows tests wait for all of them and run alone, since a
# busy machine makes Wine drop the synthesized keys of the menu walkthroughs.
pids=()
run_tests() {
  local p=$1 t2=$SECONDS log="build/$p/ctest.log" rc line
  local runner=(xvfb-run -a -s "-screen 0 1280x1024x24") extra=()
  # The Windows tests share one Wine prefix; each runs on a screen of its own (tools/wine-run.sh
  # --test), so as many run at once as there are cores.
  if [ "$p" = win64 ]; then runner+=(tools/wine-session.sh); extra=(-j "$(nproc)"); fi
  rm -rf "build/$p/failed"
  "${runner[@]}" ctest --preset "$p" "${extra[@]}" >"$log" 2>&1
  rc=$?
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  [ -n "$line" ] || line=$(grep -E 'No tests were found' "$log" | tail -n 1)
  if ! grep -qE 'out of [1-9][0-9]*' "$log"; then rc=1; line="${line:-no ctest summary}; ran no test"; fi
  {
    echo "${line:-no ctest summary} (build $(cat "build/$p.build-seconds") s, tests $((SECONDS - t2)) s)"
    echo "$rc"
  } >"build/$p.result"
  # What the failed tests left behind (their output, a picture of a window test's screen). A passing
  # run can leave files there too: the output of a program that a test expects to fail.
  # The whole log of a failing run (what the failed tests printed), the summary line of a passing one.
  if [ "$rc" != 0 ]; then
    cat "$log"
    if [ -d "build/$p/failed" ] && [ -n "$(ls -A "build/$p/failed")" ]; then
      echo "[test] $p: artefacts of the failed tests in build/$p/failed:"
      ls "build/$p/failed" | sed 's/^/  /'
    fi
  fi
  echo "[test] $p tests done: $line; free disk: $(df -h --output=avail . | tail -n 1 | tr -d ' ')"
  [ "$rc" != 0 ] || grep '^\[wine-session\]' "$log"
  # The build trees together outgrow a small CI disk: a clean clone keeps only the logs.
  if [ "${QUILLON_PRUNE_BUILDS:-0}" = 1 ]; then
    mv "$log" "build/$p.ctest.log"
    if [ -d "build/$p/failed" ]; then rm -rf "build/$p.failed"; mv "build/$p/failed" "build/$p.failed"; fi
    rm -rf "build/$p"
  fi
}

for p in "${presets[@]}"; do
  rm -f "build/$p.result"
  t1=$SECONDS
  if ! cmake --preset "$p" >"build-$p.configure.log" 2>&1; then
    cat "build-$p.configure.log"; echo "[test] $p: configure failed"
    echo -e "configure failed\n1" >"build/$p.result"; continue
  fi
  rm -f "build-$p.configure.log"
  if ! cmake --build --preset "$p"; then
    echo "[test] $p: build failed"
    echo -e "build failed\n1" >"build/$p.result"; continue
  fi
  echo "$((SECONDS - t1))" >"build/$p.build-seconds"
  echo "[test] $p built in $((SECONDS - t1)) s; its tests run (log: build/$p/ctest.log)"
  if [ "$p" = win64 ]; then
    for pid in "${pids[@]}"; do wait "$pid"; done
    pids=()
    run_tests "$p"
  else
    run_tests "$p" &
    pids+=($!)
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

# The README's first command, once the Windows build has filled the cache (its tree may be gone).
readme=""
for p in "${presets[@]}"; do [ "$p" != win64 ] || readme=1; done
if [ -n "$readme" ] && grep -qE '^(configure|build) failed$' build/win64.result 2>/dev/null; then
  readme="readme: not run (the Windows build failed)"
elif [ -n "$readme" ]; then
  t3=$SECONDS
  tools/test-readme.sh 2>&1 | tee build/readme.log
  if [ "${PIPESTATUS[0]}" = 0 ]; then readme="readme: passed ($((SECONDS - t3)) s)"
  else readme="readme: FAILED ($((SECONDS - t3)) s; log: build/readme.log)"; status=1; fi
fi

summary=()
for p in "${presets[@]}"; do
  if [ -f "build/$p.result" ]; then
    summary+=("$p: $(sed -n 1p "build/$p.result")")
    [ "$(sed -n 2p "build/$p.result")" = 0 ] || status=1
  else
    summary+=("$p: no result"); status=1
  fi
  rm -f "build/$p.result" "build/$p.build-seconds"
done
[ -z "$readme" ] || summary+=("$readme")

echo
echo "[test] summary"
for s in "${summary[@]}"; do echo "  $s"; done
echo "[test] total: $((SECONDS - t0)) s"
exit $status
