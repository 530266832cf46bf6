#!/usr/bin/env bash
# Runs a Windows test program under Wine in a prefix of the build's own, quietly.
# Usage: tools/wine-run.sh program.exe [args...]   |   tools/wine-run.sh --prepare
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${QUILLON_WINEPREFIX:-${here}/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9

# The prefix counts as made only once wineboot has finished: its registry files appear while it is
# still at work, and a program started in a half-made prefix can hang.
# A program that crashes must not wait for a click on Wine's crash dialog (the test would hang until
# its timeout): the debugger prints the backtrace to the test's output and ends the program instead.
ready="$WINEPREFIX/.quillon-ready-2"
if [ ! -f "$ready" ]; then
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i </dev/null >/dev/null 2>&1 || true; }
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1 || true
  wineserver -w || true
  touch "$ready"
fi

# Wine's own background processes (services, the desktop of the X display) are started by whichever
# program first needs them and inherit its output. Under ctest that output is the test's pipe, which
# then stays open after the test has ended: ctest waits for it until the timeout. So an anchor starts
# them first, with no output of a test, and keeps them up while tests come and go (an hour at most;
# a test session ends it with `wineserver -k`). The desktop belongs to one X display: an anchor of
# another display is replaced.
anchor="$WINEPREFIX/.quillon-anchor"
anchor_display() {
  local pid display
  [ -f "$anchor" ] && read -r pid display <"$anchor" && echo "$display"
}
anchor_alive() {
  local pid display
  [ -f "$anchor" ] || return 1
  read -r pid display <"$anchor" || return 1
  [ "$display" = "${DISPLAY:-}" ] || return 1
  # `wine ping` runs as start.exe /exec ping ..., which waits for ping.exe.
  grep -qa 'ping' "/proc/$pid/cmdline" 2>/dev/null
}
desktop_up() {
  local p
  for p in $(pgrep -f 'explorer.exe /desktop' 2>/dev/null); do
    grep -qz "^WINEPREFIX=$WINEPREFIX\$" "/proc/$p/environ" 2>/dev/null && return 0
  done
  return 1
}
if ! anchor_alive; then
  # Only a desktop of another display is in the way; an anchor that has merely run out is replaced.
  if [ -f "$anchor" ] && [ "$(anchor_display)" != "${DISPLAY:-}" ]; then wineserver -k 2>/dev/null || true; fi
  setsid wine ping -n 3600 127.0.0.1 </dev/null >/dev/null 2>&1 &
  echo "$! ${DISPLAY:-}" >"$anchor"
  if [ -n "${DISPLAY:-}" ] && ! desktop_up; then
    setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    for _ in $(seq 1 100); do desktop_up && break; sleep 0.2; done
  fi
fi
flock -u 9
exec 9>&-

[ "${1:-}" = "--prepare" ] && exit 0
exec wine "$@"
