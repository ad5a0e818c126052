#!/usr/bin/env bash
# Smoke test of the real program: starts it under Xvfb, takes a screenshot of the screen, checks
# that the skinned frame, title bar and controls are drawn where the window is designed, then
# closes it with the title bar's close button and expects exit code 0.
# Usage: smoke.sh PROGRAM SCREENSHOT.png
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$@"
fi
program=$2
shot=$3
left=274
top=154

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

timeout 20 xdotool search --sync --onlyvisible --name '^Velmora $' >/dev/null
sleep 1 # let it paint
import -window root "$shot"

# "r g b" of the screen pixel at window coordinates x, y.
pixel() {
    convert "$shot" -format "%[fx:int(255*p{$(($left + $1)),$(($top + $2))}.r)] %[fx:int(255*p{$(($left + $1)),$(($top + $2))}.g)] %[fx:int(255*p{$(($left + $1)),$(($top + $2))}.b)]" info:
}
failures=0
expect() { # name x y condition-on-r,g,b
    read -r r g b <<<"$(pixel "$2" "$3")"
    if ! (($4)); then
        echo "FAIL: $1 at $2,$3 is rgb($r,$g,$b), wanted $4"
        failures=$((failures + 1))
    else
        echo "ok: $1 rgb($r,$g,$b)"
    fi
}
share() { # name x y width height condition-on-r,g,b-in-0..1 minimum-percent
    local at
    at=$(convert "$shot" -crop "$4x$5+$(($left + $2))+$(($top + $3))" +repage -fx "$6" \
        -format "%[fx:int(100*mean)]" info:)
    if ((at < $7)); then
        echo "FAIL: $1: $at% of the pixels, wanted at least $7%"
        failures=$((failures + 1))
    else
        echo "ok: $1 ($at%)"
    fi
}
expect "dark glass title bar" 200 6 'b > r && r + g + b < 450'
expect "dark frame, left edge" 3 200 'r + g + b < 300'
expect "dark frame, bottom edge" 200 406 'r + g + b < 300'
expect "close button" 382 12 'r > b'
expect "memo, white inside" 100 150 'r == 255 && g == 255 && b == 255'
expect "panel, light silver" 230 250 'r > 200 && g > 200 && b > 200 && b >= r'
expect "scroll bar track" 213 200 'r < 255 && r > 180'
expect "the Open button's face" 250 48 'r > 200 && g > 200'
expect "the reason box, white" 300 160 'r == 255 && g == 255 && b == 255'
share "title icon, 25 by 25, partly red" 6 3 25 25 'r > 0.7 && g < 0.4 && b < 0.4' 5
share "about picture, mostly blue" 336 329 40 40 'b > 0.6 && r < 0.5' 40
share "logo, blue" 247 178 121 127 'b > 0.5 && r < 0.4' 5
share "title text, light letters" 40 8 200 16 'r > 0.85 && g > 0.85 && b > 0.85' 5

# The skinned close button ends the program normally.
xdotool mousemove $(($left + 382)) $(($top + 12)) click 1
code=0
timeout 10 tail --pid="$pid" -f /dev/null || code=124
wait "$pid" || code=$?
trap - EXIT
if [ "$code" -ne 0 ]; then
    echo "FAIL: the program ended with exit code $code"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
