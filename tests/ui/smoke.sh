#!/usr/bin/env bash
# Smoke test of the real program: starts it under Xvfb, takes a screenshot of the screen, checks
# that the skinned frame, title bar and controls are drawn where the window is designed, opens a
# small log through the open dialog (caption, focus back on the window afterwards), opens
# the About window through the information picture, checks it the same way (its screenshot is
# about-window.png beside the main one) and closes it with its close button, then closes the
# program with the title bar's close button and expects exit code 0.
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

# "Open IP Liste" through the skinned open dialog, the file name typed as a user would: the
# caption becomes the path, and the keyboard focus comes back to the main window although no
# window manager is there to give it back.
# Polls for a visible window whose name matches; a single search can fail on a window that goes
# away while it looks (the closing dialog).
wait_for_name() { # regex seconds
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        if xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
log=$(mktemp --suffix=.log)
trap 'kill "$pid" 2>/dev/null || true; rm -f "$log"' EXIT
printf '1.2.3.4 a\n5.6.7.8 b\n1.2.3.4 c\n' >"$log"
xdotool mousemove $(($left + 311)) $(($top + 51)) click 1
if wait_for_name '^(Öffnen|Open)$' 10; then
    sleep 0.5
    xdotool type --delay 2 "$log"
    xdotool key Return
    if wait_for_name "^$log\$" 10; then
        echo "ok: the opened file's path is the caption"
    else
        echo "FAIL: the caption did not become $log"
        failures=$((failures + 1))
    fi
    for ((i = 0; i < 50; i++)); do
        focus=$(xdotool getwindowfocus getwindowname 2>/dev/null || true)
        [ "$focus" = "$log" ] && break
        sleep 0.1
    done
    if [ "$focus" = "$log" ]; then
        echo "ok: the keyboard focus is back on the main window"
    else
        echo "FAIL: after the dialog the keyboard focus is on '$focus'"
        failures=$((failures + 1))
    fi
else
    echo "FAIL: no open dialog"
    failures=$((failures + 1))
fi

# The information picture opens the About window, centred over the main window; its own
# screenshot goes beside the main window's.
xdotool mousemove $(($left + 356)) $(($top + 349)) click 1
about=$(timeout 10 xdotool search --sync --onlyvisible --name '^Form2$' | head -1)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$about")" # X, Y, WIDTH, HEIGHT
main_left=$left main_top=$top main_shot=$shot
left=$X top=$Y shot=$(dirname "$main_shot")/about-screen.png
import -window root "$shot"
convert "$shot" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$(dirname "$main_shot")/about-window.png"
# Centred: the 430 by 450 window's top left is 13 and 20 pixels left of and above the 405 by
# 410 main window's, give or take the rounding of the centre.
if [ "$WIDTH,$HEIGHT" != "430,450" ] || ((X < main_left - 14 || X > main_left - 12 || Y < main_top - 21 || Y > main_top - 19)); then
    echo "FAIL: About window at $X,$Y size ${WIDTH}x$HEIGHT, wanted 430x450 centred over the main window"
    failures=$((failures + 1))
fi
expect "About: dark glass title bar" 200 6 'b > r && r + g + b < 450'
expect "About: panel, light silver" 230 360 'r > 200 && g > 200 && b > 200 && b >= r'
share "About: title icon, partly red" 6 3 25 25 'r > 0.7 && g < 0.4 && b < 0.4' 5
share "About: title text, light letters" 40 8 60 16 'r > 0.85 && g > 0.85 && b > 0.85' 5
share "About: dollar tile, black" 32 47 97 89 'r + g + b < 0.3' 10
share "About: coffee cup, green" 312 56 105 105 'g > 0.45 && r < 0.5 && b < 0.5' 10
share "About: Bitcoin disc, orange" 169 196 40 40 'r > 0.8 && g > 0.4 && g < 0.75 && b < 0.3' 30
share "About: appeal text, dark letters" 135 47 210 143 'r + g + b < 1.2' 2
share "About: product lines, dark letters" 56 263 200 78 'r + g + b < 1.2' 2
xdotool mousemove $(($left + 197)) $(($top + 403)) click 1
sleep 0.5
if xdotool search --onlyvisible --name '^Form2$' >/dev/null; then
    echo "FAIL: the About window's close button left it open"
    failures=$((failures + 1))
else
    echo "ok: the About window's close button hides it"
fi
left=$main_left top=$main_top shot=$main_shot

# The skinned close button ends the program normally.
xdotool mousemove $(($left + 382)) $(($top + 12)) click 1
code=0
timeout 10 tail --pid="$pid" -f /dev/null || code=124
wait "$pid" || code=$?
trap 'rm -f "$log"' EXIT
if [ "$code" -ne 0 ]; then
    echo "FAIL: the program ended with exit code $code"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
