#!/usr/bin/env bash
# What looking for IPv6 addresses too costs: velmora-banned-ip-list with
# --family 4 and --family both on the generated access log, which holds no
# IPv6 address (but a time with colons on every line), and --family both on
# the same log with every other client an IPv6 one (make_log --ipv6), each
# against `cat` of its log. Page cache warm, output to /dev/null; every figure
# is the median of RUNS runs of one hyperfine run that holds all the commands,
# those on all CPUs and those on one (taskset -c $PIN, `cat` included), so
# the ratios compare like with like on a busy machine.
#
#   bash bench/ipv6_speed.sh [SIZE_MB]     default: 1024
#
# Environment: RUNS (default 10), PIN (the one CPU, default 0; on a shared
# machine one that others leave alone), BUILD (default build/release), LOG_DIR
# (default ${TMPDIR:-/tmp}); generated logs are deleted at the end unless
# KEEP_LOGS=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
runs=${RUNS:-10}
dir=${LOG_DIR:-${TMPDIR:-/tmp}}
size=${1:-1024}
pin=${PIN:-0}

source "$root/bench/speed_logs.sh"
prepare "${KEEP_LOGS:-0}" velmora-banned-ip-list make_log
exe=$build/src/cli/velmora-banned-ip-list

per_gib() { awk -v s="$1" -v b="$2" 'BEGIN { printf "%.3f s", s / (b / 1073741824) }'; }

make_log "$size"
make_mixed_log "$size"
cat "$log" "$mixed" >/dev/null

commands=()
for taskset in "" "taskset -c $pin "; do
    commands+=("${taskset}cat $log" "${taskset}$exe --family 4 $log"
        "${taskset}$exe --family both $log" "${taskset}cat $mixed"
        "${taskset}$exe --family both $mixed")
done
mapfile -t m < <(medians "${commands[@]}")

bytes=$(stat -c %s "$log")
mixed_bytes=$(stat -c %s "$mixed")
echo "$(nproc) CPUs online, $runs runs per command, logs of $size MiB"
echo
echo "| CPUs | cat LOG | --family 4 | --family both | both ÷ 4 | both ÷ cat | cat MIXED | --family both MIXED | ÷ cat |"
echo "|---|---|---|---|---|---|---|---|---|"
for row in 0 1; do
    i=$((row * 5))
    cpus=$([ "$row" = 0 ] && nproc || echo "1 (CPU $pin)")
    echo "| $cpus | $(fmt "${m[i]}") | $(fmt "${m[i + 1]}") | $(fmt "${m[i + 2]}") |" \
        "$(ratio "${m[i + 2]}" "${m[i + 1]}") | $(ratio "${m[i + 2]}" "${m[i]}") |" \
        "$(fmt "${m[i + 3]}") | $(fmt "${m[i + 4]}") | $(ratio "${m[i + 4]}" "${m[i + 3]}") |"
done
echo
echo "On one CPU, per GiB: --family 4 $(per_gib "${m[6]}" "$bytes"), --family both" \
    "$(per_gib "${m[7]}" "$bytes") (IPv4-only log), $(per_gib "${m[9]}" "$mixed_bytes") (mixed log)."
