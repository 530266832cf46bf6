#!/usr/bin/env bash
# The README's first command as a newcomer types it, in a fresh clone of this tree's commit:
#   1. `tools/run.sh` with DISPLAY naming an X server of this script's own (a desktop user): it
#      builds quillon.exe, makes the clone's Wine prefix and starts the game; the main window has
#      to show on that screen with the game's triangle and square in it, the triangle moving.
#   2. `tools/run.sh` without DISPLAY (its own virtual X server), while the wineserver of run 1 still
#      runs from the other display: the game again, read from the screen run.sh made.
#   3. The state the README's command once met: quillon.exe started straight under Wine (not
#      through wine-run.sh) on the default desktop that a test session's start (`tools/wine-run.sh
#      --prepare`) left without a display, where no window can be made. The program has to say so
#      once (the fatal error's one critical line) and end with the fatal-error code 3: no crash
#      report, no minidump.
#   4. `tools/run.sh --rom <the triangle ROM>` (the program's own command line) on this script's X
#      server, from that same wineserver: the triangle.
# Each run is ended once seen; none may log a critical line. The screen is read through X
# (tools/x-window-look.py), as a user sees it. Exits 0 when all pass.
# The clone's build is cheap when this tree was built just before: ccache's base directory covers
# both trees (tools/test.sh sets it for its builds too), so the clone's compilations hit the cache.
# tools/test.sh runs it after the Windows tests.
# Usage: tools/test-readme.sh   (QUILLON_README_KEEP=1 keeps the clone)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
look="$here/tools/x-window-look.py"
rev=$(git -C "$here" rev-parse HEAD) || exit 1
work="$here/build/readme"
clone="$work/quillon"
log() { printf '[readme] %s\n' "$*"; }

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
case "$clone/" in "$CCACHE_BASEDIR"/*) ;; *) export CCACHE_BASEDIR="$here" ;; esac
export CCACHE_NOHASHDIR=1
[ -z "$(git -C "$here" status --porcelain --untracked-files=no)" ] ||
  log "the tree has changes that are not committed: the clone has commit ${rev:0:12} only"

status=0
server_pid=""
run_pid=""
# The clone's Wine processes (only those: other prefixes' belong to others).
end_wine() { [ -d "$clone/build/wineprefix" ] && WINEPREFIX="$clone/build/wineprefix" wineserver -k 2>/dev/null; }
cleanup() {
  [ -z "$run_pid" ] || kill -- -"$run_pid" 2>/dev/null
  end_wine
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null
  [ "${QUILLON_README_KEEP:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
git clone -q --no-checkout "$here" "$clone" && git -C "$clone" checkout -q --detach "$rev" || exit 1
log "clone of ${rev:0:12} in $clone"

# This script's own X server, the screen of a desktop user.
Xvfb -displayfd 5 -nolisten tcp -screen 0 1280x1024x24 5>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  log "the X server did not come up within 10 s:"; cat "$work/xvfb.log"; exit 1
fi
screen=":$(tr -d '\n' <"$work/display")"

# The DISPLAY and XAUTHORITY of the clone's quillon.exe, once it runs (run 2's virtual X server).
program_display() {
  local p
  for p in $(pgrep -f 'quillon\.exe' 2>/dev/null); do
    grep -qz "^WINEPREFIX=$clone/build/wineprefix\$" "/proc/$p/environ" 2>/dev/null || continue
    tr '\0' '\n' <"/proc/$p/environ" | grep -E '^(DISPLAY|XAUTHORITY)='
    return 0
  done
  return 1
}

# The run's process lives (an ended one that the shell has not reaped yet does not).
running() { [ -e "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

# run NAME LIMIT_S CHECK [env...] -- [run.sh arguments...]: starts tools/run.sh in the clone with the
# environment given (DISPLAY=... or -u DISPLAY), waits up to LIMIT_S seconds from its "Starting" line
# (the end of the build) for CHECK to pass on the program's screen, then ends the program (its Wine
# server stays, as a user's does) and checks its log.
run() {
  local name=$1 limit=$2 check=$3 envs=() t0 started="" seen="" last="" display="" auth="" rc
  shift 3
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  local out="$work/$name.out"
  rm -rf "$clone/build/win64/frontend/logs"
  log "$name: tools/run.sh $* ($(printf '%s ' "${envs[@]}"))"
  t0=$SECONDS
  ( cd "$clone" && exec setsid env "${envs[@]}" tools/run.sh "$@" ) </dev/null >"$out" 2>&1 &
  run_pid=$!
  # The build's time is not limited here (the CI run's is); the game's start is.
  while running "$run_pid"; do
    if [ -z "$started" ]; then
      grep -q '^Starting ' "$out" && started=$SECONDS && log "$name: built in $((started - t0)) s"
    else
      if [ -z "$display" ]; then
        display=$(program_display | sed -n 's/^DISPLAY=//p')
        auth=$(program_display | sed -n 's/^XAUTHORITY=//p')
      fi
      if [ -n "$display" ]; then
        last=$(XAUTHORITY="${auth:-${XAUTHORITY:-}}" python3 "$look" "$display" Quillon 2>&1)
        if $check "$last"; then seen=$SECONDS; break; fi
      fi
      [ $((SECONDS - started)) -lt "$limit" ] || break
    fi
    sleep 0.5
  done
  grep '^\[wine-run\]' "$out" | sed "s/^/[readme] $name: /"
  local ended=""
  running "$run_pid" || { wait "$run_pid"; ended="tools/run.sh ended with exit code $?"; }
  if [ -n "$seen" ]; then
    log "$name: the game showed on $display $((seen - started)) s after the build ended: $last"
  elif [ -z "$started" ]; then
    log "$name: FAILED: ${ended:-tools/run.sh ended} before it started the program"; status=1
  elif [ -n "$ended" ]; then
    log "$name: FAILED: $ended $((SECONDS - started)) s after the build, before the game showed; last look: ${last:-none}"
    status=1
  else
    log "$name: FAILED: waited $limit s after the build for the game on ${display:-its screen}; last look: ${last:-none}"
    status=1
  fi
  # The program is ended with run.sh's process group (xvfb-run and its X server too); Wine's own
  # processes stay, as after a user's run.
  kill -- -"$run_pid" 2>/dev/null
  for _ in $(seq 1 100); do running "$run_pid" || break; sleep 0.1; done
  if running "$run_pid"; then log "$name: FAILED: tools/run.sh did not end within 10 s of SIGTERM"; status=1; fi
  wait "$run_pid" 2>/dev/null
  run_pid=""
  local logs critical
  logs=$(ls "$clone"/build/win64/frontend/logs/*.log 2>/dev/null)
  critical=$([ -z "$logs" ] || grep -h '\[critical\]' $logs)
  if [ -z "$logs" ]; then
    log "$name: FAILED: the program wrote no log"; status=1
  elif [ -n "$critical" ]; then
    log "$name: FAILED: its log has critical lines:"; head -n 20 <<<"$critical"; status=1
  fi
  if [ -z "$seen" ] || [ -n "$critical" ]; then
    log "$name: the output of tools/run.sh from its start of the program:"
    sed -n '/^Starting /,$p' "$out" | tail -n 40
  fi
}

# The looks' tests. The game: its triangle's three corners and its square, the triangle moving
# (where its red corner is differs from the first look's).
first_place=""
game_moves() {
  [[ $1 =~ red\ ([0-9]+)\ green\ ([0-9]+)\ blue\ ([0-9]+)\ square\ ([0-9]+).*triangle\ at\ ([0-9,]+) ]] || return 1
  local r=${BASH_REMATCH[1]} g=${BASH_REMATCH[2]} b=${BASH_REMATCH[3]} s=${BASH_REMATCH[4]} at=${BASH_REMATCH[5]}
  [ "$r" -ge 100 ] && [ "$g" -ge 100 ] && [ "$b" -ge 100 ] && [ "$s" -ge 100 ] || return 1
  if [ -z "$first_place" ]; then first_place=$at; return 1; fi
  [ "$at" != "$first_place" ]
}
# The triangle ROM: its three corners.
triangle_shows() {
  [[ $1 =~ red\ ([0-9]+)\ green\ ([0-9]+)\ blue\ ([0-9]+) ]] || return 1
  [ "${BASH_REMATCH[1]}" -ge 100 ] && [ "${BASH_REMATCH[2]}" -ge 100 ] && [ "${BASH_REMATCH[3]}" -ge 100 ]
}

# The shell of the clone's default desktop runs and has no DISPLAY.
shell_without_display() {
  local p
  for p in $(pgrep -f 'explorer\.exe /desktop$' 2>/dev/null); do
    grep -qz "^WINEPREFIX=$clone/build/wineprefix\$" "/proc/$p/environ" 2>/dev/null || continue
    grep -qz '^DISPLAY=' "/proc/$p/environ" || return 0
  done
  return 1
}

# Run 3: the main window cannot be made.
no_window() {
  local out="$work/no-window.out" rc logs critical
  rm -rf "$clone/build/win64/frontend/logs"
  end_wine
  ( cd "$clone" && tools/wine-run.sh --prepare ) || { log "no-window: tools/wine-run.sh --prepare failed"; status=1; return; }
  for _ in $(seq 1 600); do shell_without_display && break; sleep 0.1; done
  if ! shell_without_display; then
    log "no-window: FAILED: waited 60 s for the desktop's shell without a display"; status=1; return
  fi
  ( cd "$clone" && exec env WINEPREFIX="$clone/build/wineprefix" WINEDEBUG=-all WINEARCH=win64 \
      WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY="$screen" timeout 60 wine build/win64/frontend/quillon.exe \
      "Z:$clone/build/win64/testdata/roms/play.z64" ) </dev/null >"$out" 2>&1
  rc=$?
  logs=$(ls "$clone"/build/win64/frontend/logs/*.log 2>/dev/null)
  critical=$([ -z "$logs" ] || grep -h '\[critical\]' $logs)
  if [ "$rc" = 3 ] && [ "$(grep -c . <<<"$critical")" = 1 ] &&
     grep -q '\[FatalError\] Cannot create the main window' <<<"$critical" &&
     [ ! -e "$clone/build/win64/frontend/logs/quillon.dmp" ]; then
    log "no-window: said once, exit code 3: ${critical#*\[critical\] }"
  else
    log "no-window: FAILED: exit code $rc (3 expected), $(grep -c . <<<"$critical") critical lines (the fatal" \
        "error's one expected), minidump $([ -e "$clone/build/win64/frontend/logs/quillon.dmp" ] && echo written || echo none):"
    head -n 20 <<<"$critical"
    status=1
  fi
}

t_all=$SECONDS
run "display" 60 game_moves DISPLAY="$screen" --
first_place=""
run "no-display" 60 game_moves -u DISPLAY --
no_window
run "arguments" 60 triangle_shows DISPLAY="$screen" -- --rom "$clone/build/win64/testdata/roms/video_triangle.z64"
log "$( [ "$status" = 0 ] && echo passed || echo FAILED ) in $((SECONDS - t_all)) s"
exit "$status"
