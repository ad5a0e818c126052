#!/usr/bin/env bash
# Two builds of velmora-banned-ip-list on the cases of loader_speed.sh, each
# case one hyperfine run that holds both binaries (and `cat` as the floor), so
# that a change is judged against the code before it on the same machine in
# the same minute. Page cache warm, output to /dev/null, medians.
#
#   bash bench/compare_builds.sh BEFORE_EXE AFTER_EXE [SIZE_MB...]   default: 64 1024 4096
#
# Environment: RUNS (default 10), BUILD (for make_log; default build/release),
# LOG_DIR (default ${TMPDIR:-/tmp}), CPU_SETS (the `taskset -c` lists the 1 GiB
# log is also read on, default 0); generated logs are kept for the next call
# unless CLEAN_LOGS=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
runs=${RUNS:-10}
dir=${LOG_DIR:-${TMPDIR:-/tmp}}
before=$1
after=$2
shift 2
sizes=("$@")
if ((${#sizes[@]} == 0)); then sizes=(64 1024 4096); fi

source "$root/bench/speed_logs.sh"
prepare "$([ "${CLEAN_LOGS:-0}" = 1 ] && echo 0 || echo 1)" make_log

row() { # NAME FLOOR BEFORE AFTER
    awk -v n="$1" -v c="$2" -v b="$3" -v a="$4" 'BEGIN {
        printf "| %s | %.4f s | %.4f s | %.4f s | %+.1f %% |\n", n, c, b, a, (a / b - 1) * 100 }'
}

echo "$(nproc) CPUs online, $runs runs per command"
echo
echo "| case | floor | before | after | after vs before |"
echo "|---|---|---|---|---|"
for size in "${sizes[@]}"; do
    make_log "$size"
    cat "$log" >/dev/null
    mapfile -t m < <(medians "cat $log" "$before $log" "$after $log")
    row "$size MiB log (floor: cat)" "${m[0]}" "${m[1]}" "${m[2]}"
done

make_log 1024
mapfile -t m < <(medians "bash -c 'cat $log | cat'" "bash -c 'cat $log | $before'" \
    "bash -c 'cat $log | $after'")
row "1 GiB on standard input (floor: cat \| cat)" "${m[0]}" "${m[1]}" "${m[2]}"
for cpus in ${CPU_SETS:-0}; do
    mapfile -t m < <(medians "taskset -c $cpus cat $log" "taskset -c $cpus $before $log" \
        "taskset -c $cpus $after $log")
    if [ "$cpus" = 0 ]; then
        row "1 GiB on one CPU (floor: cat)" "${m[0]}" "${m[1]}" "${m[2]}"
    else
        row "1 GiB on CPUs $cpus (floor: cat)" "${m[0]}" "${m[1]}" "${m[2]}"
    fi
done

make_distinct
cat "$distinct" >/dev/null
mapfile -t m < <(medians "cat $distinct" "$before $distinct" "$after $distinct")
row "16 M distinct addresses, list (floor: cat)" "${m[0]}" "${m[1]}" "${m[2]}"
mapfile -t m < <(medians "cat $distinct" "$before --banned $distinct" "$after --banned $distinct")
row "16 M distinct addresses, --banned (floor: cat)" "${m[0]}" "${m[1]}" "${m[2]}"
