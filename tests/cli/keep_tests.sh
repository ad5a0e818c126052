#!/usr/bin/env bash
# End-to-end cases of the keep rules, the output formats, --stats and the
# merge of summaries, one per CTest test:
#   keep_tests.sh EXECUTABLE CASE
# 77: skipped, with the reason on standard output.
set -uo pipefail

exe=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/checks.sh"

# A log with regular visitors, rare ones, ties, and an address with leading zeros.
make_log() {
    awk 'BEGIN {
        for (i = 0; i < 20000; i++) {
            h = (i % 3 == 0) ? i % 7 : (i % 5 == 0 ? i % 211 : i)
            printf "%06d GET /x from 10.%d.%d.%d\n", i, int(h / 65536) % 256, int(h / 256) % 256, h % 256
        }
        print "late 010.000.000.001 and 192.168.1.1"
    }' >"$1"
}

case_formats() {
    make_log "$work/a.log"
    "$exe" --format counts --min-count 1 "$work/a.log" >"$work/counts" || fail "counts"
    # Each format against the counts, read by a real parser.
    "$exe" --format csv --min-count 1 "$work/a.log" >"$work/csv" || fail "csv"
    "$exe" --format json --min-count 1 "$work/a.log" >"$work/json" || fail "json"
    python3 - "$work" <<'PY' || fail "csv and json do not parse to the counts"
import csv, json, sys
d = sys.argv[1]
want = [tuple(l.rstrip("\n").split("\t")) for l in open(f"{d}/counts")]
assert want and all(len(w) == 2 for w in want)
with open(f"{d}/csv", newline="") as f:
    raw = f.read()
assert raw.endswith("\r\n") and "\n" not in raw.replace("\r\n", "")
rows = list(csv.reader(raw.splitlines(True)))
assert rows[0] == ["address", "count"], rows[0]
assert [tuple(r) for r in rows[1:]] == want
items = json.loads(open(f"{d}/json", encoding="utf-8").read())
assert [(i["address"], str(i["count"])) for i in items] == want
assert all(set(i) == {"address", "count"} and type(i["count"]) is int for i in items)
assert json.loads(open(f"{d}/json").read()) == items
PY
    # An empty list is still one JSON array, and CSV its header.
    : >"$work/empty.log"
    [ "$("$exe" --format json "$work/empty.log")" = "[]" ] || fail "empty json"
    [ "$("$exe" --format csv "$work/empty.log")" = $'address,count\r' ] || fail "empty csv"

    # list is the default; the documents are byte for byte those of --discouraged and --banned.
    "$exe" "$work/a.log" >"$work/l1"
    "$exe" --format list "$work/a.log" >"$work/l2"
    cmp -s "$work/l1" "$work/l2" || fail "--format list differs from the default"
    for kind in discouraged banned; do
        "$exe" --"$kind" --reason=x "$work/a.log" >"$work/d1"
        "$exe" --format "$kind" --reason=x "$work/a.log" >"$work/d2"
        cmp -s "$work/d1" "$work/d2" || fail "--format $kind differs from --$kind"
        "$exe" --"$kind" --format "$kind" "$work/a.log" >"$work/d3" || fail "--$kind --format $kind"
    done

    # nft: more addresses than one statement takes; every address by its value.
    "$exe" --format nft --min-count 1 --nft-set ip:fw:bad_hosts "$work/a.log" >"$work/nft" || fail "nft"
    python3 - "$work" <<'PY' || fail "nft script"
import re, sys
d = sys.argv[1]
lines = open(f"{d}/nft").read().split("\n")
assert lines[0] == "add table ip fw", lines[0]
assert lines[1] == "add set ip fw bad_hosts { type ipv4_addr; }", lines[1]
assert lines[-1] == ""
octet = r"(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])"
addr = rf"{octet}\.{octet}\.{octet}\.{octet}"
statement = re.compile(rf"add element ip fw bad_hosts \{{ {addr}(, {addr})* \}}")
got = []
for line in lines[2:-1]:
    assert statement.fullmatch(line), line[:80]
    elements = line[line.index("{") + 2:-2].split(", ")
    assert len(elements) <= 1024
    got += elements
value = lambda a: ".".join(str(int(p)) for p in a.split("."))
want = [value(l.split("\t")[0]) for l in open(f"{d}/counts")]
assert got == want and len(lines) > 4 and "10.0.0.1" in got
PY
    if command -v nft >/dev/null && unshare -n true 2>/dev/null; then
        unshare -n nft -c -f "$work/nft" || fail "nft -c rejects the script"
        "$exe" --format nft "$work/empty.log" >"$work/nft-empty"
        unshare -n nft -c -f "$work/nft-empty" || fail "nft -c rejects the empty script"
    else
        echo "nft -c not run here (no nft, or no private network namespace)"
    fi

    # ipset: a create, then an add each, as ipset restore reads them.
    "$exe" --format ipset --min-count 1 --ipset-set web.bad-1 "$work/a.log" >"$work/ipset" || fail "ipset"
    python3 - "$work" <<'PY' || fail "ipset lines"
import re, sys
d = sys.argv[1]
lines = open(f"{d}/ipset").read().split("\n")
assert lines[0] == "create web.bad-1 hash:ip -exist" and lines[-1] == ""
octet = r"(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])"
add = re.compile(rf"add web\.bad-1 ({octet}\.{octet}\.{octet}\.{octet}) -exist")
got = [add.fullmatch(l).group(1) for l in lines[1:-1]]
value = lambda a: ".".join(str(int(p)) for p in a.split("."))
assert got == [value(l.split("\t")[0]) for l in open(f"{d}/counts")]
PY
}

case_keep_usage() {
    printf '1.1.1.1 2.2.2.2 1.1.1.1\n' >"$work/a.log"
    while IFS='|' read -r args want; do
        # shellcheck disable=SC2086
        "$exe" $args "$work/a.log" >"$work/out" 2>"$work/err"
        code=$?
        [ "$code" -eq 2 ] || fail "$args: exit $code, expected 2"
        grep -qF -- "$want" "$work/err" || fail "$args: stderr '$(head -1 "$work/err")' lacks '$want'"
        [ -s "$work/out" ] && fail "$args: wrote to standard output"
    done <<'EOF_CASES'
--min-count 0|--min-count: "0" is not a whole number of at least 1
--top -3|--top
--top 1x|--top: "1x" is not a whole number
--min-count 99999999999999999999999|--min-count
--keep twice|--keep: unknown rule "twice"
--keep once --top 3|--keep cannot be combined with --top
--keep once --min-count 3|--keep cannot be combined with --min-count
--min-count 2 --top 3|--top
--format yaml|unknown format "yaml"
--banned --format csv|--banned and --format csv
--nft-set inet:filter:x|--nft-set applies to --format nft only
--format nft --nft-set arp:filter:x|is not FAMILY:TABLE:SET
--format nft --nft-set inet:filter|is not FAMILY:TABLE:SET
--format nft --nft-set inet:fil;ter:x|is not FAMILY:TABLE:SET
--format ipset --ipset-set -x|is no set name
--format ipset --ipset-set a_name_that_is_far_too_long_for_ipset|is no set name
--as-list --format json|--as-list cannot be combined with --format
--as-list --merge|--as-list cannot be combined with --merge
EOF_CASES
    # Each rule as the command line gives it.
    [ "$("$exe" --keep once "$work/a.log")" = "2.2.2.2" ] || fail "--keep once"
    [ "$("$exe" --min-count 2 "$work/a.log")" = "1.1.1.1" ] || fail "--min-count 2"
    [ "$("$exe" --top 5 --format counts "$work/a.log")" = $'1.1.1.1\t2\n2.2.2.2\t1' ] || fail "--top 5"
}

case_stats() {
    printf '1.1.1.1 2.2.2.2 1.1.1.1\n10.0.0.1 3.3.3.3\n' >"$work/a.log"
    "$exe" --stats --min-count 1 --exclude-special "$work/a.log" >"$work/out" 2>"$work/err" || fail "stats run"
    p=velmora-banned-ip-list
    sed '$d' "$work/err" >"$work/figures"
    printf '%s\n' "$p: bytes read: $(stat -c %s "$work/a.log")" "$p: addresses found: 5" \
        "$p: distinct addresses: 4" "$p: kept: 3" "$p: left out by --exclude-special: 1" >"$work/want"
    cmp -s "$work/figures" "$work/want" || fail "stats: $(cat "$work/err")"
    tail -1 "$work/err" | grep -qE "^$p: seconds: [0-9]+\.[0-9]{3}$" || fail "stats: no seconds"
    [ "$(wc -l <"$work/out")" -eq 3 ] || fail "stats: list changed"
}

# Summaries of three parts of a log, made in parallel by GNU parallel on local
# job slots and merged, equal one run over the whole log, for every keep rule
# and with the rules applied at the merge.
case_merge_parallel() {
    command -v parallel >/dev/null || { echo "GNU parallel not installed"; exit 77; }
    make_log "$work/all.log"
    split -n l/3 -d "$work/all.log" "$work/part."
    mkdir "$work/sums"
    # shellcheck disable=SC2016
    parallel --will-cite -j 3 "$exe" --format counts --min-count 1 '{}' '>' "$work/sums/{/}.counts" \
        ::: "$work"/part.0[0-2] || fail "parallel summaries"
    gzip "$work/sums/part.01.counts"
    printf '10.0.0.0/24\n' >"$work/office.txt"
    for rule in "" "--min-count 1" "--min-count 2" "--min-count 500" "--top 1" "--top 10" "--top 100000"; do
        for format in counts list; do
            # shellcheck disable=SC2086
            "$exe" $rule --format $format --exclude "$work/office.txt" "$work/all.log" >"$work/one" ||
                fail "one run $rule"
            # shellcheck disable=SC2086
            "$exe" --merge $rule --format $format --exclude "$work/office.txt" \
                "$work/sums/part.00.counts" - "$work/sums/part.02.counts" \
                <"$work/sums/part.01.counts.gz" >"$work/merged" || fail "merge $rule"
            cmp -s "$work/one" "$work/merged" || fail "merge differs from one run: '$rule' $format"
        done
    done
    [ "$("$exe" --merge "$work/sums/part.00.counts" "$work/sums/part.02.counts" | wc -l)" -gt 100 ] ||
        fail "merge: too few kept to show anything"
}

case_merge_errors() {
    printf '1.1.1.1\t2\n2.2.2.2\t1\n' >"$work/good.counts"
    printf '3.3.3.3\t1\n4.4.4.4 7\n' >"$work/bad.counts"
    printf 'old\n' >"$work/out"
    "$exe" --merge --output "$work/out" "$work/good.counts" "$work/bad.counts" 2>"$work/err"
    [ $? -eq 1 ] || fail "bad summary: exit code"
    grep -qF "Datei \"$work/bad.counts\", Zeile 2: \"4.4.4.4 7\" ist keine Zeile einer Zusammenfassung" \
        "$work/err" || fail "bad summary: $(cat "$work/err")"
    [ "$(cat "$work/out")" = old ] || fail "bad summary: output written"
    # A log given as a summary fails the same way, naming its first line.
    printf 'GET / from 1.1.1.1\n' >"$work/a.log"
    "$exe" --merge "$work/a.log" >"$work/out2" 2>"$work/err"
    [ $? -eq 1 ] && [ ! -s "$work/out2" ] || fail "log as summary"
    grep -qF "Zeile 1:" "$work/err" || fail "log as summary: $(cat "$work/err")"
}

"case_$case_name"
if ((failures)); then
    exit 1
fi
