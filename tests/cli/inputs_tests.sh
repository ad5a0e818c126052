#!/usr/bin/env bash
# The command line's inputs, one case per CTest test: streams given as files,
# thousands of files at once, --files0-from, and the progress line.
#   inputs_tests.sh EXECUTABLE SANITIZED CASE
set -uo pipefail

exe=$(realpath "$1")
sanitized=$2
case_name=$3
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

source "$(dirname "$0")/checks.sh"

# output_is FILE TEXT WHAT: the file holds the lines of TEXT (printf's escapes).
output_is() {
    local file=$1 want=$2 what=$3
    printf "$want" >"$work/want"
    cmp -s "$file" "$work/want" || fail "$what: printed '$(cat "$file")', expected '$(cat "$work/want")'"
}

# The writers of the FIFOs are done once the program has read them; one that still waits
# (for a reader that failed) is ended.
end_writers() {
    kill $(jobs -p) 2>/dev/null
    wait
}

# Two small logs, one of them gzip: as one log, 1.1.1.1 is in both.
make_logs() {
    printf '1.1.1.1\n2.2.2.2\n' >"$work/a.log"
    printf '3.3.3.3\n1.1.1.1\n' | gzip -c >"$work/b.gz"
}

# A FIFO, a process substitution, /dev/stdin and /proc/self/fd/N read as `-` is, gzip
# recognised by its first bytes; a socket connected to, or given as standard input.
case_streams() {
    make_logs
    mkfifo "$work/fifo"
    for writer in "cat $work/a.log" "cat $work/b.gz"; do
        # The writer may come before the reader opens the FIFO, or after.
        for delay in 0 0.3; do
            (sleep "$delay"; $writer >"$work/fifo") &
            "$exe" "$work/fifo" >"$work/out" 2>"$work/err"
            expect_code 0 $? "FIFO from $writer, $delay s"
            end_writers
            zcat -f "$work/${writer##*/}" >"$work/want"
            cmp -s "$work/out" "$work/want" || fail "FIFO from $writer: printed '$(cat "$work/out")'"
        done
    done

    "$exe" <(zcat "$work/b.gz") "$work/a.log" >"$work/out"
    expect_code 0 $? "process substitution"
    output_is "$work/out" '3.3.3.3\n2.2.2.2\n' "process substitution"
    "$exe" "$work/a.log" <(cat "$work/b.gz") >"$work/out"
    output_is "$work/out" '2.2.2.2\n3.3.3.3\n' "process substitution of gzip"
    "$exe" --as-list <(printf '1.1.1.1\n1.1.1.1\nx\n') >"$work/out"
    expect_code 0 $? "process substitution as a list"
    output_is "$work/out" '1.1.1.1\n1.1.1.1\nx\n' "process substitution as a list"

    cat "$work/b.gz" | "$exe" /dev/stdin "$work/a.log" >"$work/out"
    expect_code 0 $? "/dev/stdin as a pipe"
    output_is "$work/out" '3.3.3.3\n2.2.2.2\n' "/dev/stdin as a pipe"
    "$exe" /dev/stdin <"$work/a.log" >"$work/out"
    output_is "$work/out" '1.1.1.1\n2.2.2.2\n' "/dev/stdin as a file"
    "$exe" /proc/self/fd/5 /dev/fd/6 5< <(cat "$work/a.log") 6< <(printf '4.4.4.4\n') >"$work/out"
    expect_code 0 $? "/proc/self/fd/N and /dev/fd/N"
    output_is "$work/out" '1.1.1.1\n2.2.2.2\n4.4.4.4\n' "/proc/self/fd/N and /dev/fd/N"

    # One writer feeding two FIFOs in turn, the first with more than a pipe holds: the second
    # is opened only once the first is read to its end, as cat reads them.
    mkfifo "$work/second"
    seq 1 200000 | sed 's/.*/8.8.8.8 &/' >"$work/big.log"
    (cat "$work/big.log" >"$work/fifo"; printf '9.9.9.9\n' >"$work/second") &
    timeout 60 "$exe" "$work/fifo" "$work/second" >"$work/out"
    expect_code 0 $? "two FIFOs fed in turn"
    output_is "$work/out" '9.9.9.9\n' "two FIFOs fed in turn"
    end_writers

    # Sockets made by python3 (scripts/install-deps.sh installs it).
    python3 - "$exe" "$work" <<'EOF' || fail "sockets: see above"
import socket, subprocess, sys, threading
exe, work = sys.argv[1], sys.argv[2]
# A listening socket in the file system: connected to, read to its end.
server = socket.socket(socket.AF_UNIX)
server.bind(work + "/sock")
server.listen(1)
def serve():
    peer, _ = server.accept()
    peer.sendall(b"5.5.5.5\n6.6.6.6\n5.5.5.5\n")
    peer.close()
threading.Thread(target=serve, daemon=True).start()
got = subprocess.run([exe, work + "/sock"], capture_output=True, timeout=60)
if got.returncode != 0 or got.stdout != b"6.6.6.6\n":
    sys.exit(f"named socket: {got}")
# A socket as standard input, named /dev/stdin.
ours, theirs = socket.socketpair()
ours.sendall(b"7.7.7.7\n")
ours.shutdown(socket.SHUT_WR)
got = subprocess.run([exe, "/dev/stdin"], stdin=theirs, capture_output=True, timeout=60)
if got.returncode != 0 or got.stdout != b"7.7.7.7\n":
    sys.exit(f"socket as /dev/stdin: {got}")
EOF
}

# A device other than standard input and a folder are refused, before anything is read:
# a FIFO named before them is never opened, so its writer is never let in.
case_refused() {
    make_logs
    for device in /dev/zero /dev/null; do
        "$exe" "$work/a.log" "$device" >"$work/out" 2>"$work/err"
        expect_code 1 $? "$device"
        stderr_is "$work/err" "velmora-banned-ip-list: Datei $device kann nicht geöffnet werden. Keine reguläre Datei" "$device"
        [ -s "$work/out" ] && fail "$device: printed '$(cat "$work/out")'"
    done
    mkfifo "$work/fifo"
    for bad in /dev/zero "$work" "$work/missing.log"; do
        timeout 60 "$exe" "$work/fifo" "$bad" >"$work/out" 2>"$work/err"
        expect_code 1 $? "FIFO, then $bad"
        grep -q "^velmora-banned-ip-list: Datei $bad/\? kann nicht geöffnet werden\. " "$work/err" ||
            fail "FIFO, then $bad: stderr was '$(cat "$work/err")'"
    done
}

# 3000 files, mostly gzip, under a limit of 256 open files: one log in the order given, and
# memory that does not grow with the number of files (all of them at once took 809 MB).
case_many_files() {
    local n=3000
    mkdir "$work/logs"
    (
        cd "$work/logs" || exit 1
        for ((i = 1; i <= n; i++)); do
            printf 'GET from 10.%d.%d.1 and 192.0.2.1\n' $((i / 256)) $((i % 256)) >"f$i.log"
        done
        # Every tenth stays text; the others are compressed, each on its own.
        find . -name 'f*[1-9].log' -exec gzip {} +
    )
    local files=()
    for ((i = 1; i <= n; i++)); do
        if [ -e "$work/logs/f$i.log" ]; then files+=("$work/logs/f$i.log"); else files+=("$work/logs/f$i.log.gz"); fi
        [ "$i" -eq 1500 ] && files+=(-)
    done
    {
        for ((i = 1; i <= n; i++)); do
            printf '10.%d.%d.1\n' $((i / 256)) $((i % 256))
            [ "$i" -eq 1500 ] && printf '203.0.113.9\n'
        done
    } >"$work/want"
    # The peak by GNU time (scripts/install-deps.sh installs it); not under the sanitizers,
    # whose shadow memory counts too.
    local measure=()
    if [ "$sanitized" = 0 ]; then
        [ -x /usr/bin/time ] || fail "$n files: /usr/bin/time (GNU time) is missing"
        measure=(/usr/bin/time -f %M -o "$work/peak")
    fi
    (
        ulimit -n 256
        printf '203.0.113.9\n' | "${measure[@]}" "$exe" "${files[@]}" >"$work/out" 2>"$work/err"
    )
    expect_code 0 $? "$n files"
    cmp -s "$work/out" "$work/want" || fail "$n files: the list differs ($(wc -l <"$work/out") lines)"
    [ -s "$work/err" ] && fail "$n files: stderr: $(cat "$work/err")"
    if [ ${#measure[@]} -gt 0 ]; then
        local peak
        peak=$(tail -1 "$work/peak")
        [ "$peak" -lt $((200 << 10)) ] || fail "$n files: peak of $peak KiB, more than 200 MiB"
    fi
}

# --files0-from: names ended by NULs, with blanks and line breaks in them, from a file, a
# pipe or standard input; an empty name and a misplaced - fail with their place.
case_files0_from() {
    make_logs
    mkdir "$work/odd dir"
    printf '4.4.4.4\n' >"$work/odd dir/with blank.log"
    printf '5.5.5.5\n' >"$work/odd dir/with"$'\n'"line break.log"
    printf '%s\0' "$work/a.log" "$work/odd dir/with blank.log" "$work/odd dir/with"$'\n'"line break.log" \
        "$work/b.gz" >"$work/names"
    "$exe" --files0-from "$work/names" >"$work/out" 2>"$work/err"
    expect_code 0 $? "list from a file"
    output_is "$work/out" '2.2.2.2\n4.4.4.4\n5.5.5.5\n3.3.3.3\n' "list from a file"
    "$exe" --files0-from=- <"$work/names" >"$work/out"
    output_is "$work/out" '2.2.2.2\n4.4.4.4\n5.5.5.5\n3.3.3.3\n' "list from standard input"
    # As find writes it, the last name without its NUL, and as a process substitution.
    find "$work/odd dir" -name '*blank*' -print0 | "$exe" --files0-from - >"$work/out"
    output_is "$work/out" '4.4.4.4\n' "list from find"
    "$exe" --files0-from <(printf '%s\0%s' "$work/b.gz" "$work/a.log") >"$work/out"
    output_is "$work/out" '3.3.3.3\n2.2.2.2\n' "list as a process substitution"
    # A - in a list from a file reads standard input there.
    printf '%s\0-\0' "$work/a.log" >"$work/with-stdin"
    printf '6.6.6.6\n' | "$exe" --files0-from "$work/with-stdin" >"$work/out"
    output_is "$work/out" '1.1.1.1\n2.2.2.2\n6.6.6.6\n' "- in the list"
    # An empty list: no log, an empty list, and standard input is not read.
    : >"$work/empty"
    "$exe" --files0-from "$work/empty" </dev/zero >"$work/out"
    expect_code 0 $? "empty list"
    [ -s "$work/out" ] && fail "empty list: printed '$(cat "$work/out")'"

    local list expect
    while IFS='|' read -r list bytes expect; do
        if [ "$list" = - ]; then
            printf -- "$bytes" | "$exe" --files0-from - >"$work/out" 2>"$work/err"
        else
            printf -- "$bytes" >"$work/$list"
            (cd "$work" && "$exe" --files0-from "$list" <"$work/a.log") >"$work/out" 2>"$work/err"
        fi
        expect_code 1 $? "list '$bytes'"
        stderr_is "$work/err" "velmora-banned-ip-list: $expect" "list '$bytes'"
        [ -s "$work/out" ] && fail "list '$bytes': printed '$(cat "$work/out")'"
    done <<EOF
-|$work/a.log\\0\\0$work/b.gz\\0|-:2: invalid zero-length file name
names.bad|\\0|names.bad:1: invalid zero-length file name
names.bad|$work/a.log\\0$work/b.gz\\0\\0|names.bad:3: invalid zero-length file name
-|$work/a.log\\0-\\0|-:2: when reading file names from standard input, no file name of '-' allowed
names.bad|-\\0-\\0|names.bad:2: standard input (-) can be read only once
EOF

    "$exe" --files0-from "$work/missing" >"$work/out" 2>"$work/err"
    expect_code 1 $? "missing list"
    stderr_is "$work/err" "velmora-banned-ip-list: Datei $work/missing kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden" "missing list"

    "$exe" --files0-from "$work/names" "$work/a.log" >"$work/out" 2>"$work/err"
    expect_code 2 $? "list and operands"
    head -2 "$work/err" >"$work/err2"
    stderr_is "$work/err2" "velmora-banned-ip-list: extra operand '$work/a.log'
file operands cannot be combined with --files0-from" "list and operands"
}

# run_on_terminal COMMAND: runs the shell command with a pseudo-terminal for its standard
# streams; what the terminal showed goes to $work/screen.
run_on_terminal() {
    script -qec "$1" /dev/null >"$work/screen" </dev/null
}

# feed_slowly FIFO [FIRST LAST]: writes FIRST, six lines, one every 0.4 s, so that a load of
# them takes more than the second after which the progress line appears, then LAST (both
# with printf's escapes).
feed_slowly() {
    (
        printf "${2:-}"
        for i in 1 2 3 4 5 6; do printf '10.0.0.%d\n' "$i"; sleep 0.4; done
        printf "${3:-}"
    ) >"$1" &
}

# On a terminal a slow load shows the line, cleared before the list or an error's message;
# with --no-progress, or with standard error not a terminal, nothing of it appears.
case_progress() {
    if ! script -qec true /dev/null >/dev/null 2>&1 </dev/null; then
        echo "SKIP: script (util-linux) cannot make a pseudo-terminal here"
        exit 77
    fi
    mkfifo "$work/slow"
    printf '10.0.0.1\n10.0.0.2\n10.0.0.3\n10.0.0.4\n10.0.0.5\n10.0.0.6\n' | sed 's/$/\r/' >"$work/list"

    feed_slowly "$work/slow"
    run_on_terminal "'$exe' '$work/slow'"
    expect_code 0 $? "progress"
    end_writers
    # The line rewrites itself with \r; the last drawing is covered by blanks, and the list
    # starts at the start of the line.
    grep -aq $'^\rReading: [0-9.]* [KMG]*i*B, [0-9.]* [KMG]*i*B/s' "$work/screen" ||
        fail "progress: no progress line in '$(cat -A "$work/screen")'"
    tr -d '\n' <"$work/screen" | grep -aq $'\r *\r10\\.0\\.0\\.1\r10\\.0\\.0\\.2' ||
        fail "progress: the line was not cleared before the list: '$(cat -A "$work/screen")'"
    sed 's/^.*\r\(10\.0\.0\.1\r\)$/\1/' "$work/screen" | grep -a '^10' >"$work/shown"
    cmp -s "$work/shown" "$work/list" || fail "progress: the list was '$(cat -A "$work/shown")'"

    # A load that fails at its end (UTF-8 by its mark, then a byte that is not): the message
    # starts on a cleared line.
    feed_slowly "$work/slow" '\xef\xbb\xbf' 'broken \xc3( here\n'
    run_on_terminal "'$exe' '$work/slow'"
    expect_code 1 $? "progress, then an error"
    end_writers
    tr -d '\n' <"$work/screen" | grep -aq $'Reading: [^\r]*\r *\rvelmora-banned-ip-list: Keine Zuordnung ' ||
        fail "progress, then an error: '$(cat -A "$work/screen")'"

    feed_slowly "$work/slow"
    run_on_terminal "'$exe' --no-progress '$work/slow'"
    end_writers
    cmp -s "$work/screen" "$work/list" || fail "--no-progress: '$(cat -A "$work/screen")'"

    feed_slowly "$work/slow"
    run_on_terminal "'$exe' '$work/slow' 2>'$work/err'"
    end_writers
    cmp -s "$work/screen" "$work/list" || fail "standard error to a file: '$(cat -A "$work/screen")'"
    [ -s "$work/err" ] && fail "standard error to a file: '$(cat -A "$work/err")'"
}

"case_$case_name"
if [ "$failures" -ne 0 ]; then
    echo "$case_name: $failures failure(s)" >&2
    exit 1
fi
echo "$case_name: ok"
