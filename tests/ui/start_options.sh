#!/usr/bin/env bash
# The window program's command line before any window: --help prints the usage on the standard
# output and exits 0, and without a display the program says so in one line and exits 1
# instead of aborting. Needs no X server.
# Usage: start_options.sh PROGRAM
set -uo pipefail
program=$1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for option in --help -h; do
    out=$("$program" "$option" 2>/dev/null)
    code=$?
    [ "$code" -eq 0 ] || fail "$option exits $code"
    [ "$(head -1 <<<"$out")" = "Usage: VelmoraBannedIPList [FILE]..." ] || fail "$option prints '$out'"
done
# After "--" it is a file name, not the option: with no display, the program tries to start.
err=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" -- --help 2>&1 >/dev/null)
code=$?
[ "$code" -eq 1 ] || fail "-- --help without a display exits $code"

for display in "" ":4711"; do
    err=$(env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" 2>&1 >/dev/null)
    code=$?
    [ "$code" -eq 1 ] || fail "with DISPLAY='$display' the program exits $code"
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "with DISPLAY='$display' it says: $err"
    case $err in
    "VelmoraBannedIPList: the window cannot be shown: could not connect to display${display:+ $display}") ;;
    *) fail "with DISPLAY='$display' it says: $err" ;;
    esac
done
[ "$failures" -eq 0 ] && echo "ok: --help, -h and a missing display"
[ "$failures" -eq 0 ]
