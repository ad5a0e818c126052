#!/usr/bin/env bash
# Real server logs, in one run on the same files:
#  1. fourteen rotated logs (access.log, access.log.1 plain, access.log.2.gz to
#     access.log.13.gz) read by velmora-banned-ip-list in one call, against
#     `zcat -f … | rg -o -P <strict> | mawk <exactly-once>`, and against our
#     own read of the largest file alone (the compressed files are read in
#     parallel, so the whole set should take little more than one file);
#  2. the 1 GiB log with an exclusion list of 100 000 ranges against the plain
#     load of the same log (the rules must cost at most 10 %), the two runs
#     alternating.
# Checks that the pipeline prints the same list, prints the best of RUNS wall
# times and the ratios.
#
#   bash bench/compare_real_logs.sh [SIZE_MB]   MiB per rotated log, default 64
#
# Environment: RUNS (default 3), BUILD (default build/release), LOG_DIR (where
# generated logs are kept for the next run; default ${TMPDIR:-/tmp}).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
runs=${RUNS:-3}
size_mb=${1:-64}

for tool in /usr/bin/time rg mawk zcat gzip; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

(cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target velmora-banned-ip-list make_log >/dev/null)
exe=$build/src/cli/velmora-banned-ip-list
dir=${LOG_DIR:-${TMPDIR:-/tmp}}/velmora-rotated-${size_mb}mb
mkdir -p "$dir"

# Rotated logs of different days: a seed each, so addresses recur across files
# only as the generator's regular clients do.
logs=("$dir/access.log" "$dir/access.log.1")
for i in $(seq 2 13); do logs+=("$dir/access.log.$i.gz"); done
for i in $(seq 0 13); do
    file=${logs[$i]}
    if [ ! -f "$file" ]; then
        echo "generating $file"
        "$build/bench/make_log" --seed $((i + 1)) "$size_mb" "$dir/part"
        if [[ $file == *.gz ]]; then gzip -6 -c "$dir/part" >"$file.part"; else cp "$dir/part" "$file.part"; fi
        mv "$file.part" "$file"
        rm -f "$dir/part"
    fi
done

big=${LOG_DIR:-${TMPDIR:-/tmp}}/velmora-bench-1024mb.log
if [ ! -f "$big" ]; then
    echo "generating $big"
    "$build/bench/make_log" 1024 "$big.part"
    mv "$big.part" "$big"
fi
ranges=$dir/exclude-100000.txt
if [ ! -f "$ranges" ]; then
    # Aligned networks of /20 to /32 spread over the address space.
    mawk 'BEGIN { srand(5); for (i = 0; i < 100000; i++) {
        p = 20 + int(rand() * 13); a = int(rand() * 4294967296)
        m = 2 ^ (32 - p); a = a - a % m
        printf "%d.%d.%d.%d/%d\n", int(a / 16777216), int(a / 65536) % 256, int(a / 256) % 256, a % 256, p } }' >"$ranges"
fi

strict='\b(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\b'
once='!($0 in n) { order[++k] = $0 } { n[$0]++ } END { for (i = 1; i <= k; i++) if (n[order[i]] == 1) print order[i] }'
export strict once exe big ranges
files="${logs[*]}"
export files largest="${logs[13]}"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
declare -A seconds
time_best() {
    local name=$1 command=$2 best="" i t
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%e' -o "$out/time" bash -c "$command" >"$out/$name.out"
        read -r t <"$out/time"
        if [ -z "$best" ] || mawk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    seconds[$name]=$best
}

cat "${logs[@]}" "$big" >/dev/null # into the page cache, for every contender alike
time_best ours14 '"$exe" $files'
time_best pipeline14 'zcat -f $files | rg --no-filename --no-line-number -o -P "$strict" | mawk "$once"'
time_best ourslargest '"$exe" "$largest"'
# The two loads alternate, so that the other work on the machine weighs on both alike; the
# medians of three times RUNS runs, as a few percent are at stake.
pairs=$((3 * runs))
: >"$out/plain.times"
: >"$out/excluded.times"
# timed TIMES OUTPUT COMMAND...: appends the command's wall time in seconds, to the millisecond.
timed() {
    local times=$1 output=$2 start end
    shift 2
    start=$(date +%s%N)
    "$@" >"$output"
    end=$(date +%s%N)
    mawk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }' >>"$times"
}
for ((i = 0; i < pairs; i++)); do
    timed "$out/plain.times" "$out/plain.out" "$exe" "$big"
    timed "$out/excluded.times" "$out/excluded.out" "$exe" --exclude "$ranges" "$big"
done
median() { sort -n "$1" | mawk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds[plain]=$(median "$out/plain.times")
seconds[excluded]=$(median "$out/excluded.times")

status=0
if ! cmp -s "$out/ours14.out" "$out/pipeline14.out"; then
    echo "MISMATCH: the zcat | rg | mawk pipeline printed a different list" >&2
    status=1
fi

printf 'fourteen logs of %s MiB each (2 plain, 12 gzip), %s addresses listed; best of %s runs, %s cores\n' \
    "$size_mb" "$(wc -l <"$out/ours14.out")" "$runs" "$(nproc)"
printf '  ours, all fourteen:         %6.2f s\n' "${seconds[ours14]}"
printf '  zcat | rg | mawk:           %6.2f s\n' "${seconds[pipeline14]}"
printf '  ours, largest (.13.gz) alone: %4.2f s\n' "${seconds[ourslargest]}"
printf '1 GiB log, %s addresses listed with the exclusions\n' "$(wc -l <"$out/excluded.out")"
printf '  plain load:                 %6.3f s (median of %s)\n' "${seconds[plain]}" "$pairs"
printf '  with 100 000 ranges:        %6.3f s (median of %s)\n' "${seconds[excluded]}" "$pairs"
mawk -v o="${seconds[ours14]}" -v p="${seconds[pipeline14]}" -v l="${seconds[ourslargest]}" \
    -v a="${seconds[plain]}" -v e="${seconds[excluded]}" 'BEGIN {
    if (o <= 0) o = 0.01; if (l <= 0) l = 0.01; if (a <= 0) a = 0.01
    printf "ours is %.1fx as fast as the pipeline; all fourteen take %.2fx the largest alone;\n", p / o, o / l
    printf "the exclusion list costs %+.1f %% over the plain load\n", (e / a - 1) * 100
}'
exit "$status"
