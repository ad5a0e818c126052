#!/usr/bin/env bash
# Two builds of velmora-banned-ip-list per core count: `taskset` on every
# command (`cat` as the floor included), on the 1 GiB generated log and the
# log of 16 M distinct addresses, each case one hyperfine run that holds all
# three; then each build's peak memory on the distinct log per core count.
# Page cache warm, output to /dev/null, medians.
#
#   bash bench/count_cores.sh BEFORE_EXE AFTER_EXE [CPU_LIST...]   default: 0 0-1 0-(all)
#
# Environment: RUNS (default 10), BUILD (for make_log; default build/release),
# LOG_DIR (default ${TMPDIR:-/tmp}); generated logs are kept for the next call
# unless CLEAN_LOGS=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
runs=${RUNS:-10}
dir=${LOG_DIR:-${TMPDIR:-/tmp}}
before=$1
after=$2
shift 2
cpus=("$@")
if ((${#cpus[@]} == 0)); then cpus=(0 0-1 "0-$(($(nproc) - 1))"); fi

source "$root/bench/speed_logs.sh"
prepare "$([ "${CLEAN_LOGS:-0}" = 1 ] && echo 0 || echo 1)" make_log
make_log 1024
make_distinct

echo "$runs runs per command"
echo
echo "| CPUs | log | cat | before | after | after ÷ before | after ÷ cat |"
echo "|---|---|---|---|---|---|---|"
for c in "${cpus[@]}"; do
    for file in "$log" "$distinct"; do
        cat "$file" >/dev/null
        mapfile -t m < <(medians "taskset -c $c cat $file" "taskset -c $c $before $file" \
            "taskset -c $c $after $file")
        awk -v c="$c" -v n="$(basename "$file")" -v f="${m[0]}" -v b="${m[1]}" -v a="${m[2]}" \
            'BEGIN { printf "| %s | %s | %.4f s | %.4f s | %.4f s | %.3f | %.2f |\n", c, n, f, b, a, a / b, a / f }'
    done
done

peak() { # CPUS EXE: peak resident MiB on the distinct log
    /usr/bin/time -v taskset -c "$1" "$2" "$distinct" 2>&1 >/dev/null |
        awk '/Maximum resident/ { printf "%.0f", $6 / 1024 }'
}
echo
echo "| CPUs | peak memory before | after |"
echo "|---|---|---|"
for c in "${cpus[@]}"; do
    echo "| $c | $(peak "$c" "$before") MiB | $(peak "$c" "$after") MiB |"
done
