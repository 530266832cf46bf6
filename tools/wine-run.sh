#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build's own, quietly.
# Usage: tools/wine-run.sh program.exe [args...]
#        tools/wine-run.sh --test BUILD_DIR test.exe [args...]   (ctest's runner of every Windows test)
#        tools/wine-run.sh --prepare
#
# --test runs the program alone on a screen of its own: its own X server (Xvfb) and, in the one
# wineserver the tests share, its own Wine desktop (BUILD_DIR/quillon_test_desktop.exe). Tests side
# by side then never share a foreground window, a focus, a cursor position or the pixels of a
# screen (each X server has its own pointer, which a cursor warp moves). A test that fails keeps its
# output in BUILD_DIR/failed/<program>.log (so does a program that a test expects to fail: its runner
# cannot tell); one that outlives QUILLON_TEST_DEADLINE seconds (default 180, below ctest's limit) is
# ended there with a picture of its desktop and the list of its windows.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${QUILLON_WINEPREFIX:-${here}/build/wineprefix}"
# QUILLON_WINEDEBUG sets Wine's debug channels to look into a failure (WINEDEBUG syntax).
export WINEDEBUG="${QUILLON_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
# Without a sound card Wine's ALSA driver finds no device, and the sound library prints a page of its
# errors to the console the first time a program looks for an audio output: the driver is left out
# (programs see no audio device either way).
if ! grep -qs '^ *[0-9]' /proc/asound/cards; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv=d"
fi
export WINEARCH=win64

test_build=""
if [ "${1:-}" = "--test" ]; then
  test_build=$2
  shift 2
fi

mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9

# The prefix counts as made only once wineboot has finished: its registry files appear while it is
# still at work, and a program started in a half-made prefix can hang.
# A program that crashes must not wait for a click on Wine's crash dialog (the test would hang until
# its timeout): the debugger prints the backtrace to the test's output and ends the program instead.
ready="$WINEPREFIX/.quillon-ready-2"
if [ ! -f "$ready" ]; then
  [ -f "$WINEPREFIX/system.reg" ] || { env -u DISPLAY wineboot -i </dev/null >/dev/null 2>&1 || true; }
  env -u DISPLAY wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1 || true
  wineserver -w || true
  touch "$ready"
fi

# The processes that pgrep's arguments find and that run in this prefix.
prefix_pids() {
  local p
  for p in $(pgrep "$@" 2>/dev/null); do
    grep -qz "^WINEPREFIX=$WINEPREFIX\$" "/proc/$p/environ" 2>/dev/null && echo "$p"
  done
}

# Wine's own background processes (services, a desktop's shell) are started by whichever program
# first needs them and inherit its output. Under ctest that output is the test's pipe, which then
# stays open after the test has ended: ctest waits for it until the timeout. So an anchor starts the
# services first, with no output of a test and no X display (for a program run by hand, on its
# display: see below), and keeps them up while tests come and go (an hour at most; a test session
# ends it with `wineserver -k`).
anchor_alive() {
  local pid
  [ -f "$WINEPREFIX/.quillon-anchor-2" ] && read -r pid <"$WINEPREFIX/.quillon-anchor-2" || return 1
  # `wine ping` runs as start.exe /exec ping ..., which waits for ping.exe. A number that the system
  # gave again to another prefix's anchor is not this one.
  grep -qa 'ping' "/proc/$pid/cmdline" 2>/dev/null &&
    grep -qz "^WINEPREFIX=$WINEPREFIX\$" "/proc/$pid/environ" 2>/dev/null
}
server_alive() { [ -n "$(prefix_pids -x 'wineserver64|wineserver')" ]; }
# start_anchor [DISPLAY]: the anchor, and every process it starts, runs on that X display, or on none.
start_anchor() {
  anchor_alive && return 0
  local display=(-u DISPLAY)
  [ -z "${1:-}" ] || display=("DISPLAY=$1")
  setsid env "${display[@]}" wine ping -n 3600 127.0.0.1 </dev/null >/dev/null 2>&1 8>&- 9>&- &
  echo "$!" >"$WINEPREFIX/.quillon-anchor-2"
}

# A program run by hand shows its windows on the caller's X display, through the prefix's default
# desktop. Wine's start-up makes that desktop from the first process of a wineserver: it runs
# `wineboot --init`, which starts the services and `winemenubuilder -a -r`, and winemenubuilder, the
# first to ask for the desktop's window, starts the desktop's shell, `explorer.exe /desktop`, each with
# the environment of the process that started it. The shell loads the display driver of its DISPLAY
# (none without one) and binds the desktop to it. The wineserver keeps the desktop, and that binding,
# while any process uses it (the anchor does), also after the shell has ended (as it does when its X
# server goes): a shell started later is not asked for, and every program gets the first binding. With
# none, each top-level window fails ("no driver could be loaded"). So the desktop counts as the caller's
# only while its first shell runs on the caller's display, and a wineserver whose desktop is another's
# is ended and started again from the caller's display.
desktop_shells() { prefix_pids -f 'explorer\.exe /desktop$'; }
# The DISPLAY of the running shell of the default desktop ("none" without one); nothing when none runs.
desktop_display() {
  local p d
  for p in $(desktop_shells); do
    d=$(tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | sed -n 's/^DISPLAY=//p')
    echo "${d:-none}"
    return 0
  done
}
rm -f "$WINEPREFIX/.quillon-desktop"
if [ -n "$test_build" ] || [ "${1:-}" = "--prepare" ]; then
  start_anchor
elif [ -z "${DISPLAY:-}" ]; then
  echo "[wine-run] DISPLAY is not set: $1 has no screen to show its windows on (tools/run.sh starts a virtual one)" >&2
  start_anchor
else
  shown=$(desktop_display)
  if server_alive && [ "$shown" != "$DISPLAY" ]; then
    if [ -n "$(prefix_pids -f 'explorer\.exe /desktop=')" ]; then
      echo "[wine-run] tests run in $WINEPREFIX, whose desktop is not on $DISPLAY: run $1 once they have" \
           "ended, or in a prefix of its own (QUILLON_WINEPREFIX)" >&2
      exit 1
    fi
    case "$shown" in
      "") was="its shell has ended" ;;
      none) was="its shell has no display" ;;
      *) was="its shell is on $shown" ;;
    esac
    echo "[wine-run] Wine's desktop in $WINEPREFIX is not on $DISPLAY ($was); its wineserver starts again" \
         "from $DISPLAY" >&2
    wineserver -k 2>/dev/null || true
    for _ in $(seq 1 300); do server_alive || break; sleep 0.1; done
    if server_alive; then
      echo "[wine-run] the wineserver of $WINEPREFIX did not end within 30 s of wineserver -k" >&2
      exit 1
    fi
  fi
  if [ "$(desktop_display)" != "$DISPLAY" ]; then
    start_anchor "$DISPLAY"
    # The shell comes from the anchor's start-up; one started here takes its place should that start-up
    # not ask for the desktop, and ends at once when a shell is there. Both are on $DISPLAY.
    setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 8>&- 9>&- &
    for _ in $(seq 1 600); do [ "$(desktop_display)" = "$DISPLAY" ] && break; sleep 0.1; done
    if [ "$(desktop_display)" != "$DISPLAY" ]; then
      shown=$(desktop_display)
      echo "[wine-run] waited 60 s for the shell of Wine's desktop (explorer.exe /desktop of $WINEPREFIX)" \
           "on $DISPLAY: ${shown:+it is on }${shown:-it did not come up}" >&2
      exit 1
    fi
  fi
fi
flock -u 9
exec 9>&-

[ "${1:-}" = "--prepare" ] && exit 0
[ -n "$test_build" ] || exec wine "$@"

# --- a test on a screen of its own ---
launcher="$test_build/quillon_test_desktop.exe"
if [ ! -f "$launcher" ]; then
  echo "[wine-run] $launcher is missing: build the target quillon_test_desktop" >&2
  exit 2
fi
# Named for the program, and for its arguments where it has some (tests that run one tool differently).
name=$(basename "$1" .exe)
[ $# -lt 2 ] || name="$name-$(printf '%s\0' "${@:2}" | md5sum | cut -c1-8)"
failed="$test_build/failed"
mkdir -p "$failed"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-test.XXXXXX")
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and names it once it takes clients; -terminate ends it with its
# last client should this script be killed.
Xvfb -displayfd 5 -terminate -nolisten tcp -screen 0 1280x1024x24 5>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "[wine-run] the X server of $name did not come up within 10 s:" >&2
  cat "$work/xvfb.log" >&2
  exit 2
fi
export DISPLAY=":$(tr -d '\n' <"$work/display")"

# In a test session (tools/wine-session.sh sets QUILLON_TEST_SESSION) each test that runs at once
# has a prefix, so a wineserver, of its own: a copy of the build's prefix (files linked, registry
# copied), one of QUILLON_TEST_SLOTS (default: the cores), made when the session's first test starts
# and taken by one test at a time. Wine rewrites the display devices in its registry each time a
# process starts on a desktop of the wineserver's, and a process opening a Direct3D, DXGI or
# Direct2D adapter meanwhile fails (DXGI_ERROR_UNSUPPORTED: about 1 in 600 device creations beside
# tests starting, none without); with one wineserver the tests did that to each other.
session=${QUILLON_TEST_SESSION:-}
if [ -n "$session" ] && [ -d "$session" ]; then
  slots=${QUILLON_TEST_SLOTS:-$(nproc)}
  base="${WINEPREFIX}-slots"
  exec 8>"$session/pool.lock"
  flock 8
  if [ ! -f "$session/ready" ]; then
    for k in $(seq 1 "$slots"); do
      WINEPREFIX="$base/$k" wineserver -k 2>/dev/null || true
      rm -rf "${base:?}/$k"
      mkdir -p "$base/$k"
      cp -al "$WINEPREFIX/drive_c" "$base/$k/"
      cp -a "$WINEPREFIX/dosdevices" "$WINEPREFIX"/*.reg "$WINEPREFIX/.update-timestamp" "$base/$k/" 2>/dev/null
      rm -f "$base/$k/.quillon-anchor-2"
      echo "$base/$k" >>"$session/prefixes"
    done
    for k in $(seq 1 "$slots"); do WINEPREFIX="$base/$k" start_anchor; done
    # A test starts once its wineserver's services have: started by the test, they would hold its
    # output open (see the anchor above), and a test's first devices would be enumerated meanwhile.
    booting=()
    for k in $(seq 1 "$slots"); do
      WINEPREFIX="$base/$k" env -u DISPLAY wine cmd.exe /c exit </dev/null >/dev/null 2>&1 8>&- &
      booting+=($!)
    done
    wait "${booting[@]}"
    touch "$session/ready"
  fi
  flock -u 8
  exec 8>&-
  # The slot's lock is held while any process of the test lives (they inherit it).
  slot=""
  while [ -z "$slot" ]; do
    for k in $(seq 1 "$slots"); do
      exec {slot_fd}>"$base/$k.lock"
      if flock -n "$slot_fd"; then slot=$k; break; fi
      exec {slot_fd}>&-
    done
    [ -n "$slot" ] || sleep 0.05
  done
  export WINEPREFIX="$base/$slot"
fi

# Wine sees the Unix root as drive Z:.
program="Z:${1//\//\\}"
shift
set +e
exec {out_fd}> >(tee "$work/output.log")
tee_pid=$!
# The launcher runs with Wine's error lines on (the test and its shell get WINEDEBUG as asked): a
# start that Wine ends before the launcher's first line (seen once in CI: exit code 1, no output, in
# 0.17 s) then says why. Such a start ran nothing of the test, so it is made again, at most twice,
# and said; a launcher that started reports whatever happens after.
export QUILLON_TEST_WINEDEBUG="$WINEDEBUG" QUILLON_TEST_ALIVE="Z:${work//\//\\}\\alive"
for attempt in 1 2 3; do
  rm -f "$work/alive"
  started=${EPOCHREALTIME/./}
  WINEDEBUG="${QUILLON_LAUNCHER_WINEDEBUG:--all,err+all}" wine "$launcher" "quillon-$name-$$-$attempt" \
    "${QUILLON_TEST_DEADLINE:-180}" "Z:${failed//\//\\}\\$name" "$program" "$@" >&"$out_fd" 2>&1
  rc=$?
  [ "$rc" != 0 ] && [ ! -e "$work/alive" ] || break
  said="[wine-run] Wine ended the launcher of $name before it started (exit code $rc after"
  said+=" $(( (${EPOCHREALTIME/./} - started) / 1000 )) ms, try $attempt of 3; prefix $WINEPREFIX:"
  said+=" wineserver $(server_alive && echo running || echo gone), anchor $(anchor_alive && echo up || echo down))"
  echo "$said" >&"$out_fd"
  # A test that passes after such a start shows no output: the session lists them at its end.
  [ -z "$session" ] || [ ! -d "$session" ] || echo "$said" >>"$session/restarts"
done
exec {out_fd}>&-
# A process the test left behind outside its job (Wine's debugger, started by a crash, has been
# seen to hang after its program ended) would hold the output open, and ctest would wait for it
# until the test's timeout: given 10 s to end, it is ended, and said.
for _ in $(seq 1 100); do
  kill -0 "$tee_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$tee_pid" 2>/dev/null; then
  pipe=$(readlink "/proc/$tee_pid/fd/0" 2>/dev/null)
  for p in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "${pipe//[/\\[}" 2>/dev/null | cut -d/ -f3 | sort -u); do
    [ "$p" = "$tee_pid" ] && continue
    echo "[wine-run] $name left a process holding its output after it ended: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null) (ended)"
    kill -9 "$p" 2>/dev/null
  done
fi
wait "$tee_pid" 2>/dev/null
if [ "$rc" != 0 ]; then
  cp "$work/output.log" "$failed/$name.log"
  echo "[wine-run] $name failed (exit code $rc); its output is kept in $failed/$name.log"
fi
exit "$rc"
