#!/usr/bin/env bash
# The faults that only a real X server shows, with or without a window manager (openbox):
# the window's class matches the desktop entry's StartupWMClass, Ctrl+Shift+E opens
# "Exclusions…", the keyboard focus after a load through "Open IP Liste" is not in the reason
# box, a file dropped from another program is taken as a copy (the source keeps it), and at
# QT_SCALE_FACTOR=1.5 the open dialog fits a 1000-pixel screen and keeps its size from one
# opening to the next (its screenshot: open-dialog-1.5.png in the folder given).
# Usage: real_window.sh PROGRAM DRAG_SOURCE DESKTOP_ENTRY SCREENSHOT_FOLDER [openbox]
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --inside "$@"
fi
program=$2 drag_source=$3 entry=$4 shots=$5 wm=${6:-}
screen_w=1600 screen_h=1000

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
ok() { echo "ok${wm:+ ($wm)}: $*"; }
fail() {
    echo "FAIL${wm:+ ($wm)}: $*"
    failures=$((failures + 1))
}
# Polls for a visible window whose name matches; prints its id.
wait_for_name() { # regex seconds
    local i id
    for ((i = 0; i < $2 * 10; i++)); do
        if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
wait_gone() { # regex seconds
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

if [ "$wm" = openbox ]; then
    openbox --sm-disable &
    pids+=($!)
    for ((i = 0; i < 50; i++)); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
fi

# Starts the program at a scale; sets pid, win, left, top.
start() {
    scale=$1
    QT_SCALE_FACTOR=$scale "$program" &
    pid=$!
    pids+=("$pid")
    win=$(wait_for_name '^Velmora $' 20) || { fail "no main window at scale $scale"; exit 1; }
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$win")"
    left=$X top=$Y
}
# Screen coordinates of a point given in the window's 96-DPI pixels.
at() { awk -v l="$left" -v t="$top" -v s="$scale" -v x="$1" -v y="$2" \
    'BEGIN { printf "%d %d", l + x * s, t + y * s }'; }
click() { xdotool mousemove $(at "$1" "$2") click 1; }
# Closes the program through the title bar's close button and expects exit code 0.
finish() {
    click 382 12
    local code=0
    timeout 10 tail --pid="$pid" -f /dev/null || code=124
    wait "$pid" || code=$?
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code"
}
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true; }

start 1

# A dock finds the launcher by the window's class.
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
class=$(xprop -id "$win" WM_CLASS | sed 's/.*, "\(.*\)"$/\1/')
if [ -n "$wanted" ] && [ "$class" = "$wanted" ]; then
    ok "the window's class '$class' is the desktop entry's StartupWMClass"
else
    fail "window class '$class', StartupWMClass '$wanted'"
fi

# "Exclusions…" by its own key, which no window manager takes (Alt+Space is openbox's menu).
click 100 150
xdotool key ctrl+shift+e
if wait_for_name '^Exclusions$' 10 >/dev/null; then
    ok "Ctrl+Shift+E opens Exclusions"
    sleep 0.3
    xdotool key Escape
    wait_gone '^Exclusions$' 5 || fail "Esc left Exclusions open"
else
    fail "Ctrl+Shift+E opened nothing"
fi

# The focus after a load started with the mouse while the reason box had it: the next keys
# go to the list, not into "Ground".
log=$work/access.log
printf '1.2.3.4 a\n5.6.7.8 b\n1.2.3.4 c\n' >"$log"
click 300 160
click 311 51
if wait_for_name '^(Öffnen|Open)$' 10 >/dev/null; then
    sleep 0.5
    xdotool type --delay 2 "$log"
    xdotool key Return
    if wait_for_name "^$log\$" 10 >/dev/null; then
        sleep 0.5
        xdotool key ctrl+a ctrl+c
        sleep 0.3
        copied=$(clipboard)
        if [ "$copied" = "5.6.7.8" ]; then
            ok "after the load the keys go to the list"
        else
            fail "after the load Ctrl+A Ctrl+C copied '$copied' (the focus is not in the list)"
        fi
    else
        fail "the caption did not become $log"
    fi
else
    fail "no open dialog"
fi

# A file dragged from another program (a file manager proposes Move) is taken as a copy.
dropped=$work/dropped.log
printf '9.9.9.9 x\n' >"$dropped"
"$drag_source" "$dropped" >"$work/drag-result" &
pids+=($!)
source_win=$(wait_for_name '^drag source$' 10) || fail "no drag source"
eval "$(xdotool getwindowgeometry --shell "$source_win")"
xdotool mousemove $((X + 60)) $((Y + 60)) mousedown 1
read -r tx ty <<<"$(at 110 200)"
for step in 1 2 3 4 5 6 7 8; do
    sleep 0.1
    xdotool mousemove $((X + 60 + (tx - X - 60) * step / 8)) $((Y + 60 + (ty - Y - 60) * step / 8))
done
sleep 0.3
xdotool mouseup 1
if wait_for_name "^$dropped\$" 10 >/dev/null; then
    ok "the dropped file opened"
else
    fail "the dropped file did not open"
fi
result=$(cat "$work/drag-result")
if [ "$result" = copy ] && [ -f "$dropped" ]; then
    ok "the drop was taken as a copy"
else
    fail "the drag source was told '$result'"
fi
finish

# The open dialog at 1.5 on a 1000-pixel screen: inside the screen, the same size twice (the
# second time with the file chosen the first time selected).
start 1.5
sizes=()
for opening in 1 2; do
    click 311 51
    dialog=$(wait_for_name '^(Öffnen|Open)$' 10) || { fail "no open dialog at 1.5"; break; }
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    sizes+=("${WIDTH}x$HEIGHT")
    if ((X >= 0 && Y >= 0 && X + WIDTH <= screen_w && Y + HEIGHT <= screen_h)); then
        ok "the dialog at 1.5 is ${WIDTH}x$HEIGHT at $X,$Y, inside the screen"
    else
        fail "the dialog at 1.5 is ${WIDTH}x$HEIGHT at $X,$Y on a ${screen_w}x$screen_h screen"
    fi
    if [ "$opening" = 1 ] && [ -z "$wm" ]; then
        import -window root "$work/screen.png"
        convert "$work/screen.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$shots/open-dialog-1.5.png"
    fi
    if [ "$opening" = 1 ]; then
        # Confirmed: the next opening starts with that file selected.
        xdotool type --delay 2 "$log"
        xdotool key Return
        wait_for_name "^$log\$" 10 >/dev/null || fail "at 1.5 the caption did not become $log"
    else
        xdotool key Escape
    fi
    wait_gone '^(Öffnen|Open)$' 5 || fail "the dialog stayed open"
    sleep 0.3
done
[ "${sizes[0]:-}" = "${sizes[1]:-}" ] && ok "one size for both openings" ||
    fail "the dialog's sizes: ${sizes[*]}"
finish

[ "$failures" -eq 0 ]
