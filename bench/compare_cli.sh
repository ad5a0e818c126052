#!/usr/bin/env bash
# velmora-banned-ip-list against the pipelines an administrator would use instead
# (rg or grep for the strict pattern, then an order-keeping exactly-once filter in
# awk), in one run on the same log. Checks that all three print the same list and
# prints the best of RUNS wall times, the ratios and the peak memory.
#
#   bash bench/compare_cli.sh [LOG | SIZE_MB]     default: a generated 1024 MB log
#
# Environment: RUNS (default 3), BUILD (default build/release), LOG_DIR (where a
# generated log is kept for the next run; default ${TMPDIR:-/tmp}).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
runs=${RUNS:-3}
arg=${1:-1024}

if [ ! -x /usr/bin/time ]; then
    echo "needs /usr/bin/time (Debian package 'time')" >&2
    exit 1
fi
for tool in rg grep awk; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

(cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target velmora-banned-ip-list make_log >/dev/null)
exe=$build/src/cli/velmora-banned-ip-list

if [ -f "$arg" ]; then
    log=$arg
else
    log=${LOG_DIR:-${TMPDIR:-/tmp}}/velmora-bench-${arg}mb.log
    if [ ! -f "$log" ]; then
        echo "generating a ${arg} MB log at $log"
        "$build/bench/make_log" "$arg" "$log.part"
        mv "$log.part" "$log"
    fi
fi

strict='\b(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\b'
# Keeps one entry per distinct address, like ours; prints those seen exactly once
# in the order they first came.
once='!($0 in n) { order[++k] = $0 } { n[$0]++ } END { for (i = 1; i <= k; i++) if (n[order[i]] == 1) print order[i] }'
export strict once log exe

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# time_best NAME COMMAND: best wall time of $runs runs, and the peak RSS of that run.
declare -A seconds peak
time_best() {
    local name=$1 command=$2 best="" best_rss="" i t rss
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%e %M' -o "$out/time" bash -c "$command" >"$out/$name.out"
        read -r t rss <"$out/time"
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
            best_rss=$rss
        fi
    done
    seconds[$name]=$best
    peak[$name]=$best_rss
}

size=$(stat -c %s "$log")
cat "$log" >/dev/null # into the page cache, for every contender alike
time_best cat 'cat "$log" >/dev/null'
time_best ours '"$exe" "$log"'
time_best rg 'rg --no-filename --no-line-number -o -P "$strict" "$log" | awk "$once"'
time_best grep 'LC_ALL=C grep -oP "$strict" "$log" | awk "$once"'

status=0
for name in rg grep; do
    if ! cmp -s "$out/ours.out" "$out/$name.out"; then
        echo "MISMATCH: the $name pipeline printed a different list" >&2
        status=1
    fi
done

mib() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }
printf 'log: %s (%s MiB), %s addresses listed, best of %s runs\n' "$log" "$(mib "$size")" \
    "$(wc -l <"$out/ours.out")" "$runs"
printf '%-6s %9s %10s %12s\n' tool seconds MiB/s "peak RSS MiB"
for name in cat ours rg grep; do
    awk -v n="$name" -v s="${seconds[$name]}" -v b="$size" -v r="${peak[$name]}" \
        'BEGIN { printf "%-6s %9.2f %10.0f %12.1f\n", n, s, (s > 0 ? b / 1048576 / s : 0), r / 1024 }'
done
awk -v o="${seconds[ours]}" -v r="${seconds[rg]}" -v g="${seconds[grep]}" -v c="${seconds[cat]}" 'BEGIN {
    if (o <= 0) o = 0.01
    printf "ours is %.1fx as fast as the rg pipeline and %.1fx as fast as the grep pipeline;\n", r / o, g / o
    printf "it takes %.1fx the time cat takes to read the log\n", (c > 0 ? o / c : 0)
}'
exit "$status"
