#!/usr/bin/env bash
# Runs the Windows window tests N times over, each pass all of them at once as ctest's parallelism
# allows, and counts the failures: the check that tests side by side do not disturb each other.
# Usage: tools/stress.sh N [jobs]   (jobs: tests at once, default the machine's cores)
#   STRESS_TESTS=REGEX picks other tests (default: every test whose program opens windows).
#   Needs a built win64 tree (cmake --build --preset win64); each pass's log is kept in
#   build/win64/stress/.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
passes=${1:?usage: tools/stress.sh N [jobs]}
jobs=${2:-$(nproc)}
regex=${STRESS_TESTS:-'^(views|settings|actions|lua|shell_win|input_win|e2e)_|_dialog$|_window$'}
logs="build/win64/stress"
mkdir -p "$logs"

declare -A failures=()
failed_total=0
tests_total=0
t0=$SECONDS
for i in $(seq 1 "$passes"); do
  t1=$SECONDS
  log="$logs/pass-$i.log"
  QUILLON_TEST_SLOTS=$jobs xvfb-run -a -s "-screen 0 1280x1024x24" tools/wine-session.sh \
    ctest --preset win64 -R "$regex" -j "$jobs" >"$log" 2>&1
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  n=$(sed -nE 's/.* out of ([0-9]+).*/\1/p' <<<"$line")
  tests_total=$((tests_total + ${n:-0}))
  failed_here=()
  while read -r t; do
    [ -n "$t" ] || continue
    failed_here+=("$t")
    failures[$t]=$(( ${failures[$t]:-0} + 1 ))
    failed_total=$((failed_total + 1))
  done < <(sed -n '/The following tests FAILED/,$p' "$log" | sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) .*/\1/p')
  echo "[stress] pass $i: ${line:-no ctest summary} in $((SECONDS - t1)) s, load $(cut -d' ' -f1-3 /proc/loadavg)" \
       "${failed_here[*]:+- failed: ${failed_here[*]}}"
done

echo "[stress] $failed_total failures in $tests_total test runs ($passes passes, $jobs at once, $((SECONDS - t0)) s)"
for t in "${!failures[@]}"; do echo "  $t: ${failures[$t]} of $passes"; done | sort
[ "$failed_total" = 0 ]
