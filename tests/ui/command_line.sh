#!/usr/bin/env bash
# The real program started with files on its command line ("Open with" from a file manager) under
# Xvfb: they open as one log, the caption names the first by its full path with " (+N)" for the
# others, and the memo holds the addresses that occur once in all of them together. Its
# screenshot goes to the path given.
# Usage: command_line.sh PROGRAM SCREENSHOT.png
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$@"
fi
program=$2
shot=$3
left=274
top=154

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
printf '1.2.3.4 a\n5.6.7.8 b\n' >"$work/access.log"
printf '5.6.7.8 c\n9.9.9.9 d\n' >"$work/access.log.1"

# A relative name, as a shell in the log folder passes it.
(cd "$work" && exec "$program" ./access.log "$work/access.log.1") &
pid=$!

failures=0
caption="$work/access.log (+1)"
if timeout 20 xdotool search --sync --onlyvisible --name "^$(printf '%s' "$caption" | sed 's/[.()+]/\\&/g')\$" >/dev/null; then
    echo "ok: the caption is '$caption'"
else
    echo "FAIL: no window captioned '$caption'"
    failures=$((failures + 1))
fi
sleep 1 # let the list paint
import -window root "$shot"

# The memo's text through the clipboard, as a user would copy it.
xdotool mousemove $(($left + 100)) $(($top + 150)) click 1
xdotool key ctrl+a ctrl+c
sleep 0.5
text=$(timeout 5 xclip -o -selection clipboard | tr -d '\r' || true)
if [ "$text" = $'1.2.3.4\n9.9.9.9' ]; then
    echo "ok: the list holds the addresses that occur once in both files"
else
    echo "FAIL: the list is '$text'"
    failures=$((failures + 1))
fi

xdotool mousemove $(($left + 382)) $(($top + 12)) click 1
code=0
timeout 10 tail --pid="$pid" -f /dev/null || code=124
wait "$pid" || code=$?
pid=
if [ "$code" -ne 0 ]; then
    echo "FAIL: the program ended with exit code $code"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
