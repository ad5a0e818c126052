#!/usr/bin/env bash
# The loader at the speed of reading the file: velmora-banned-ip-list against
# `cat` of the same log, page cache warm, output to /dev/null. Every figure is
# the median of RUNS runs of one hyperfine run that holds both commands, so
# the ratios compare like with like on a busy machine.
#
#   bash bench/loader_speed.sh [SIZE_MB...]     default: 64 1024 4096
#
# Tables: the CLI against `cat LOG` for each size; `cat LOG | CLI` against
# `cat LOG | cat` (1 GiB); a log of 16 M distinct addresses (list and
# --banned, with peak memory from /usr/bin/time); one thread (taskset -c 0)
# in seconds per GiB. Environment: RUNS (default 10), BUILD (default
# build/release), LOG_DIR (default ${TMPDIR:-/tmp}); generated logs are
# deleted at the end unless KEEP_LOGS=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
runs=${RUNS:-10}
dir=${LOG_DIR:-${TMPDIR:-/tmp}}
sizes=("$@")
if ((${#sizes[@]} == 0)); then sizes=(64 1024 4096); fi

source "$root/bench/speed_logs.sh"
prepare "${KEEP_LOGS:-0}" velmora-banned-ip-list make_log
exe=$build/src/cli/velmora-banned-ip-list

mib() { awk -v b="$1" 'BEGIN { printf "%.0f MiB", b / 1024 }'; } # from KiB

echo "$(nproc) CPUs online, $runs runs per command"
echo
echo "| log | cat LOG > /dev/null | CLI LOG > /dev/null | ratio |"
echo "|---|---|---|---|"
for size in "${sizes[@]}"; do
    make_log "$size"
    cat "$log" >/dev/null
    mapfile -t m < <(medians "cat $log" "$exe $log")
    echo "| $size MiB | $(fmt "${m[0]}") | $(fmt "${m[1]}") | $(ratio "${m[1]}" "${m[0]}") |"
done

make_log 1024
echo
echo "| 1 GiB on standard input | cat LOG \| cat | cat LOG \| CLI | ratio |"
echo "|---|---|---|---|"
mapfile -t m < <(medians "bash -c 'cat $log | cat'" "bash -c 'cat $log | $exe'")
echo "| pipe | $(fmt "${m[0]}") | $(fmt "${m[1]}") | $(ratio "${m[1]}" "${m[0]}") |"

echo
echo "| one thread (taskset -c 0), 1 GiB | time | s per GiB |"
echo "|---|---|---|"
mapfile -t m < <(medians "taskset -c 0 $exe $log")
echo "| CLI LOG | $(fmt "${m[0]}") | $(awk -v s="${m[0]}" -v b="$(stat -c %s "$log")" \
    'BEGIN { printf "%.2f", s / (b / 1073741824) }') |"

# 16 M distinct addresses, each once: a list of 16 M lines to print or encode.
make_distinct
cat "$distinct" >/dev/null
mapfile -t m < <(medians "cat $distinct" "$exe $distinct" "$exe --banned $distinct")
peak() { /usr/bin/time -f %M -o "$out/t" "$@" >/dev/null && cat "$out/t"; }
list_peak=$(peak "$exe" "$distinct")
banned_peak=$(peak "$exe" --banned "$distinct")
echo
echo "| 16 M distinct addresses ($(awk -v b="$(stat -c %s "$distinct")" 'BEGIN { printf "%.2f GB", b / 1e9 }')) | time | ratio to cat | peak memory |"
echo "|---|---|---|---|"
echo "| cat | $(fmt "${m[0]}") | 1.00 | |"
echo "| CLI (list) | $(fmt "${m[1]}") | $(ratio "${m[1]}" "${m[0]}") | $(mib "$list_peak") |"
echo "| CLI --banned | $(fmt "${m[2]}") | $(ratio "${m[2]}" "${m[0]}") ($(ratio "${m[2]}" "${m[1]}") of the list) | $(mib "$banned_peak") ($(ratio "$banned_peak" "$list_peak") of the list) |"
