#!/usr/bin/env bash
# The memo's text on the way out and in through X, in the real program under Xvfb: a list of
# 100 000 addresses opened on the command line, selected with Ctrl+A, is what another program
# gets from the primary selection (X asks the memo for it only then), with LF between lines and
# no CR; it stays what was selected after the list is deleted; Ctrl+C puts LF on the clipboard
# too; a primary selection of another program with CR LF pasted by the middle button gives the
# memo two lines, and the clipboard they go to has LF again.
# Usage: memo_selection.sh PROGRAM
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$@"
fi
program=$2
left=274
top=154

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
for ((i = 0; i < 100000; i++)); do
    echo "10.$((i >> 16)).$(((i >> 8) & 255)).$((i & 255)) GET /"
done >"$work/access.log"
cut -d' ' -f1 "$work/access.log" >"$work/expected.txt"

"$program" "$work/access.log" &
pid=$!
failures=0
check() { # name expected-file actual-file
    if cmp -s "$2" "$3"; then
        echo "ok: $1"
    else
        echo "FAIL: $1: $(head -c 80 "$3" | od -c | head -3)"
        failures=$((failures + 1))
    fi
}

timeout 20 xdotool search --sync --onlyvisible --name "^$work/access\\.log\$" >/dev/null
sleep 1 # let the list arrive
memo_x=$(($left + 100))
memo_y=$(($top + 150))
xdotool mousemove $memo_x $memo_y click 1
xdotool key ctrl+a
sleep 0.3
# The list ends with a line break, which the memo's text keeps.
timeout 10 xclip -o -selection primary >"$work/primary.txt" || true
check "the primary selection holds the whole list with LF" "$work/expected.txt" "$work/primary.txt"

xdotool key Delete
sleep 0.3
timeout 10 xclip -o -selection primary >"$work/primary-after.txt" || true
check "the primary selection keeps what was selected" "$work/expected.txt" "$work/primary-after.txt"

xdotool key ctrl+z ctrl+a ctrl+c
sleep 0.3
timeout 10 xclip -o -selection clipboard >"$work/clipboard.txt" || true
check "the clipboard holds the list with LF" "$work/expected.txt" "$work/clipboard.txt"

# Another program's selection, with CR LF, pasted into the emptied memo by the middle button.
xdotool key ctrl+a Delete
printf '1.1.1.1\r\n2.2.2.2\r\n' | xclip -selection primary
xdotool mousemove $memo_x $memo_y click 2
sleep 0.3
xdotool key ctrl+a ctrl+c
sleep 0.3
timeout 10 xclip -o -selection clipboard >"$work/pasted.txt" || true
printf '1.1.1.1\n2.2.2.2\n' >"$work/pasted-expected.txt"
check "CR LF pasted in comes out as LF" "$work/pasted-expected.txt" "$work/pasted.txt"

kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
[ "$failures" -eq 0 ]
