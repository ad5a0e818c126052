#!/usr/bin/env bash
# A run of digits and full stops without a line break, 64 MiB of "1.2.3.4."
# repeated, loaded under an address-space limit far below what holding the
# run's matches would take (about 150 MB), as a file and from a pipe: the
# loader's memory stays bounded by its chunks and threads.
#   long_run_memory.sh EXECUTABLE
set -uo pipefail

exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
    yes 1.2.3.4. | head -n $((8 << 20)) | tr -d '\n'
    printf ' 5.6.7.8\n'
} >"$work/run.log"

failures=0
check() {
    local what=$1 code=$2
    if [ "$code" -ne 0 ]; then
        echo "FAIL: $what: exit code $code: $(cat "$work/err")" >&2
        failures=$((failures + 1))
    elif [ "$(cat "$work/out")" != "5.6.7.8" ]; then
        echo "FAIL: $what: printed '$(head -c 200 "$work/out")'" >&2
        failures=$((failures + 1))
    fi
}

# 100 MiB of address space, on one CPU (the first this test may use) with two
# malloc arenas, so that the limit does not depend on the machine's number of
# CPUs.
cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
limited() {
    (ulimit -v 102400 && MALLOC_ARENA_MAX=2 taskset -c "$cpu" "$@")
}

limited "$exe" "$work/run.log" >"$work/out" 2>"$work/err"
check "file" $?
limited "$exe" <"$work/run.log" >"$work/out" 2>"$work/err"
check "file on standard input" $?
cat "$work/run.log" | limited "$exe" >"$work/out" 2>"$work/err"
check "pipe" $?

[ "$failures" -eq 0 ]
