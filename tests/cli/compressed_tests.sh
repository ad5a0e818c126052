#!/usr/bin/env bash
# Every compressed format through the command line, its files made by the
# format's own tool; one CTest test per format:
#   compressed_tests.sh EXECUTABLE FORMAT      FORMAT: gz zst xz bz2 lz4
set -uo pipefail

exe=$1
kind=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A pack=([gz]="gzip -c" [zst]="zstd -q -c" [xz]="xz -c" [bz2]="bzip2 -c" [lz4]="lz4 -q -c")
declare -A name=([gz]=gzip [zst]=zstd [xz]=xz [bz2]=bzip2 [lz4]=lz4)
command -v "${pack[$kind]%% *}" >/dev/null || { echo "needs ${pack[$kind]%% *}" >&2; exit 1; }

failures=0
fail() {
    echo "FAIL: $kind: $*" >&2
    failures=$((failures + 1))
}

# Two streams in one file, as `cat a b` and logrotate's delaycompress write
# them, a name that says nothing of the format, beside a plain log and
# standard input in the same format.
printf '1.1.1.1 once\n2.2.2.2 in both\n' >"$work/access.log"
printf '3.3.3.3\n2.2.2.2 again\n' | ${pack[$kind]} >"$work/access.log.1"
printf '4.4.4.4\n' | ${pack[$kind]} >>"$work/access.log.1"
printf '5.5.5.5\n1.1.1.1\n' | ${pack[$kind]} >"$work/stdin"
"$exe" "$work/access.log" "$work/access.log.1" - <"$work/stdin" >"$work/out" 2>"$work/err"
[ $? -eq 0 ] || fail "exit code $?: $(cat "$work/err")"
[ "$(cat "$work/out")" = "$(printf '3.3.3.3\n4.4.4.4\n5.5.5.5')" ] || fail "list: $(cat "$work/out")"

# Text that begins like this format, compressed: read once, as text.
printf '%s 6.6.6.6\n' "$(head -c 4 "$work/stdin" | tr -d '\0')" | ${pack[$kind]} >"$work/lookalike"
"$exe" "$work/lookalike" >"$work/out" 2>"$work/err" || fail "lookalike: $(cat "$work/err")"
[ "$(cat "$work/out")" = 6.6.6.6 ] || fail "lookalike: $(cat "$work/out")"

# Cut, or damaged behind a NUL that ends the text: exit 1 with the file's
# name and the format; --output keeps its old content.
size=$(stat -c %s "$work/access.log.1")
head -c $((size - 3)) "$work/access.log.1" >"$work/cut"
{ printf '7.7.7.7\n\0'; seq 1 20000; } | ${pack[$kind]} >"$work/nul"
"$exe" "$work/nul" >"$work/out" 2>"$work/err" || fail "intact file with a NUL: $(cat "$work/err")"
nul_size=$(stat -c %s "$work/nul")
cp "$work/nul" "$work/damaged"
# The last bytes: every format's checksum or end marker is there.
printf '\x55\x55' | dd of="$work/damaged" bs=1 seek=$((nul_size - 4)) conv=notrunc status=none
printf 'precious\n' >"$work/keep.txt"
for bad in cut damaged; do
    "$exe" --output "$work/keep.txt" "$work/access.log" "$work/$bad" >"$work/out" 2>"$work/err"
    code=$?
    [ $code -eq 1 ] || fail "$bad: exit code $code"
    grep -q "^velmora-banned-ip-list: Datei \"$work/$bad\" ist beschädigt oder unvollständig (${name[$kind]}): " "$work/err" ||
        fail "$bad: stderr was '$(cat "$work/err")'"
    [ "$(cat "$work/keep.txt")" = precious ] || fail "$bad: --output was changed"
done
# The format's own tool agrees that these files are damaged.
for bad in cut damaged; do
    ${pack[$kind]%% *} -d -c <"$work/$bad" >/dev/null 2>&1 && fail "$bad: ${pack[$kind]%% *} reads it"
done

exit $((failures > 0))
