#!/usr/bin/env bash
# velmora-banned-ip-list under an address-space limit (`prlimit --as`), one
# case per CTest test:
#   limits_tests.sh EXECUTABLE SANITIZED CASE
# Exits 77 (skipped) under the sanitizers, whose shadow memory alone takes
# terabytes of address space, and where prlimit is missing.
set -uo pipefail

exe=$1
sanitized=$2
case_name=$3
if [ "$sanitized" = 1 ]; then
    echo "SKIP: the sanitizers reserve more address space than any limit here allows"
    exit 77
fi
if ! command -v prlimit >/dev/null; then
    echo "SKIP: prlimit (util-linux) is missing"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Well above what a load of the log below needs (about 60 MiB of address space
# on 15 CPUs, most of it the program's libraries), and well below the 64 MiB a
# thread's malloc arena and the 8 MiB its stack reserve without the program's
# own sizing: 15 threads took up to 1 GiB.
limit=$((192 << 20))

# For the list taken as it stands: what the lines take (32 MB), twice for a
# document, and the program's own, with room; far below the lines as text.
as_list_limit=$((256 << 20))

source "$(dirname "$0")/checks.sh"

# A log of 45 MB with 500 000 distinct addresses, every 100th of them twice,
# so that the load runs on every CPU and its tables grow.
make_log() {
    awk 'BEGIN {
        for (i = 0; i < 500000; i++) {
            a = int(i / 65536) % 256; b = int(i / 256) % 256; c = i % 256
            printf "%06d - - [02/Jan/2027:10:00:00 +0000] \"GET /t/%d HTTP/1.1\" 200 5120 from 11.%d.%d.%d\n", i, i, a, b, c
            if (i % 100 == 0) printf "again 11.%d.%d.%d\n", a, b, c
        }
    }' >"$1"
}

case_all_threads() {
    make_log "$work/big.log"
    # A second file, compressed, read beside the first on a thread of its own.
    printf '198.51.100.7 and 11.0.0.1 again\n' | gzip -c >"$work/tail.log.gz"
    "$exe" "$work/big.log" "$work/tail.log.gz" >"$work/want"
    expect_lines=$(wc -l <"$work/want")
    [ "$expect_lines" -gt 490000 ] || fail "unlimited run: only $expect_lines lines"
    echo "CPUs: $(nproc), limit: $((limit >> 20)) MiB"
    prlimit --as=$limit "$exe" "$work/big.log" "$work/tail.log.gz" >"$work/out" 2>"$work/err"
    local code=$?
    [ $code -eq 0 ] || fail "under the limit: exit code $code, stderr '$(cat "$work/err")'"
    cmp -s "$work/out" "$work/want" || fail "under the limit: the list differs from the unlimited run's"
    # The documents' path too.
    prlimit --as=$limit "$exe" --banned "$work/big.log" >"$work/doc" 2>"$work/err"
    code=$?
    [ $code -eq 0 ] || fail "document under the limit: exit code $code, stderr '$(cat "$work/err")'"
}

case_long_rule_line() {
    # One line of 100 MB in an exclusion list: refused with the file and the
    # line after 64 KiB of it, under a limit that the line alone would pass.
    printf '10.0.0.0/8\n' >"$work/rules.txt"
    head -c 100000000 /dev/zero | tr '\0' '7' >>"$work/rules.txt"
    printf '\n' >>"$work/rules.txt"
    printf '1.2.3.4\n' >"$work/a.log"
    prlimit --as=$((128 << 20)) "$exe" --exclude "$work/rules.txt" "$work/a.log" >"$work/out" 2>"$work/err"
    local code=$?
    [ $code -eq 1 ] || fail "long rule line: exit code $code, expected 1"
    local want
    want="velmora-banned-ip-list: Datei \"$work/rules.txt\", Zeile 2: die Zeile ist länger als 65536 Bytes (\"$(printf '7%.0s' $(seq 60))…\")"
    [ "$(cat "$work/err")" = "$want" ] || fail "long rule line: stderr was '$(cat "$work/err")', expected '$want'"
    [ -s "$work/out" ] && fail "long rule line: printed '$(head -c 100 "$work/out")'"
}

case_as_list() {
    # A list of 4 million addresses, 56 MB, one a line, with a comment every
    # 1000 lines, taken as it stands. Held as lines of text it took about
    # eight times its size; as keys it takes 8 bytes a line.
    awk 'BEGIN {
        for (i = 0; i < 4000000; i++) {
            printf "%d.%d.%d.%d\n", 10 + int(i / 16777216), int(i / 65536) % 256, int(i / 256) % 256, i % 256
            if (i % 1000 == 0) printf "# block %d from 1.2.3.%d\n", i, i % 256
        }
    }' >"$work/edited.list"
    "$exe" --as-list "$work/edited.list" >"$work/want"
    cmp -s "$work/want" "$work/edited.list" || fail "as-list unlimited: the lines differ from the list's"
    echo "CPUs: $(nproc), limit: $((as_list_limit >> 20)) MiB"
    prlimit --as=$as_list_limit "$exe" --as-list "$work/edited.list" >"$work/out" 2>"$work/err"
    local code=$?
    [ $code -eq 0 ] || fail "as-list under the limit: exit code $code, stderr '$(cat "$work/err")'"
    cmp -s "$work/out" "$work/want" || fail "as-list under the limit: the lines differ"
    "$exe" --as-list --banned --reason x "$work/edited.list" >"$work/want"
    prlimit --as=$as_list_limit "$exe" --as-list --banned --reason x "$work/edited.list" >"$work/out" 2>"$work/err"
    code=$?
    [ $code -eq 0 ] || fail "as-list document under the limit: exit code $code, stderr '$(cat "$work/err")'"
    cmp -s "$work/out" "$work/want" || fail "as-list document under the limit: the document differs"
}

"case_$case_name"
exit $((failures > 0))
