#!/usr/bin/env bash
# A forced scan level on the command line: an unknown one stops the command
# with the message and exit status 1 before anything is written; a known one
# loads as usual.
#   byte_scan_level.sh EXECUTABLE
set -uo pipefail

exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"

printf 'from 1.2.3.4 at noon\n' >"$work/log"
printf 'old\n' >"$work/kept.txt"

VELMORA_BYTE_SCAN=fast "$exe" --output "$work/kept.txt" "$work/log" >"$work/out" 2>"$work/err"
code=$?
[ "$code" -eq 1 ] || fail "unknown level: exit code $code, expected 1"
want='velmora-banned-ip-list: VELMORA_BYTE_SCAN="fast" is not a scan level of this processor; use scalar'
case "$(cat "$work/err")" in
"$want"*) ;;
*) fail "unknown level: stderr was '$(cat "$work/err")'" ;;
esac
[ ! -s "$work/out" ] || fail "unknown level: something on standard output"
[ "$(cat "$work/kept.txt")" = old ] || fail "unknown level: --output was changed"

for level in scalar sse2; do
    out=$(VELMORA_BYTE_SCAN=$level "$exe" "$work/log" 2>&1)
    code=$?
    [ "$code" -eq 0 ] && [ "$out" = 1.2.3.4 ] || fail "$level: exit code $code, output '$out'"
done

exit $((failures > 0))
