#!/usr/bin/env bash
# End-to-end cases of the address families (--family), one per CTest test:
#   family_tests.sh EXECUTABLE CASE
set -uo pipefail

exe=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/checks.sh"

# A dual-stack server's log: IPv6 clients in their usual forms, IPv4 clients
# on the IPv6 socket (::ffff:a.b.c.d) and on their own, and the traps.
make_log() {
    cat >"$1" <<'LOG'
2001:db8::7 - - [10/Oct/2023:13:55:36 +0000] "GET / HTTP/1.1" 200
[2001:DB8:0:0:0:0:0:7]:51234 GET /again
::ffff:203.0.113.5 - - [10/Oct/2023:13:55:37 +0000] "GET /a HTTP/1.1" 200
203.0.113.5 - - [10/Oct/2023:13:55:38 +0000] "GET /b HTTP/1.1" 200
fe80::1%eth0 std::vector 00:1a:2b:3c:4d:5e 12:34:56 64:ff9b::198.51.100.1
198.51.100.9 2001:db8:0:1::1 ::ffff:192.0.2.44
LOG
}

case_forms() {
    make_log "$work/a.log"
    "$exe" "$work/a.log" >"$work/default" || fail "default"
    "$exe" --family 4 "$work/a.log" >"$work/four" || fail "--family 4"
    cmp -s "$work/default" "$work/four" || fail "--family 4 differs from the default"
    printf '198.51.100.1\n198.51.100.9\n192.0.2.44\n' | cmp -s - "$work/four" ||
        fail "--family 4: $(cat "$work/four")"
    "$exe" --family 6 "$work/a.log" >"$work/six" || fail "--family 6"
    printf '::ffff:203.0.113.5\nfe80::1\n64:ff9b::c633:6401\n2001:db8:0:1::1\n::ffff:192.0.2.44\n' |
        cmp -s - "$work/six" || fail "--family 6: $(cat "$work/six")"
    "$exe" --family both --format counts --min-count 1 "$work/a.log" >"$work/both" ||
        fail "--family both"
    printf '2001:db8::7\t2\n203.0.113.5\t2\nfe80::1\t1\n64:ff9b::c633:6401\t1\n198.51.100.9\t1\n2001:db8:0:1::1\t1\n192.0.2.44\t1\n' |
        cmp -s - "$work/both" || fail "--family both: $(cat "$work/both")"
    # A compressed log and a pipe give the same.
    gzip -c "$work/a.log" >"$work/a.log.gz"
    "$exe" --family both --format counts --min-count 1 - <"$work/a.log.gz" |
        cmp -s - "$work/both" || fail "--family both from a gzip pipe"
}

case_usage() {
    for bad in 5 ipv6 "" BOTH; do
        "$exe" --family "$bad" - </dev/null >"$work/out" 2>"$work/err"
        expect_code 2 $? "--family '$bad'"
        grep -qF -- "--family: unknown family \"$bad\"; the families are 4, 6 and both" "$work/err" ||
            fail "--family '$bad': $(cat "$work/err")"
    done
    "$exe" --help | grep -qF -- "--family FAMILY" || fail "--help does not name --family"
    # The IPv6 set's name, NAME_v6, must fit ipset's 31 characters too.
    long=abcdefghijklmnopqrstuvwxyz012
    "$exe" --format ipset --ipset-set "$long" - </dev/null >"$work/out" 2>&1
    expect_code 0 $? "a 29-character ipset name with IPv4 alone"
    "$exe" --family both --format ipset --ipset-set "$long" - </dev/null >"$work/out" 2>"$work/err"
    expect_code 2 $? "a 29-character ipset name with IPv6"
    grep -qF "at most 28 characters" "$work/err" || fail "ipset name: $(cat "$work/err")"
}

"case_$case_name"
if ((failures)); then
    exit 1
fi
