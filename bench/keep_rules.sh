#!/usr/bin/env bash
# The keep rules and the summaries against the exactly-once run, page cache
# warm, output to /dev/null, with hyperfine:
#   - --min-count 2 and --top 100 against the exactly-once list of the 1 GiB log
#     of make_log;
#   - the summary (--format counts --min-count 1) of a log of 16 M distinct
#     addresses against its exactly-once list;
#   - --merge of ten summaries of 1 M distinct addresses each against `cat` of
#     the ten files;
#   - the exactly-once list of the 1 GiB log with an exclusion list of 100 000
#     ranges against the one without (the list compare_real_logs.sh makes).
#
# Under `taskset -c CPUS` every command runs on those CPUs.
#
#   bash bench/keep_rules.sh
#
# Environment: RUNS (default 10), BUILD (default build/release), LOG_DIR
# (default ${TMPDIR:-/tmp}); generated files are deleted at the end unless
# KEEP_LOGS=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
runs=${RUNS:-10}
dir=${LOG_DIR:-${TMPDIR:-/tmp}}
command -v hyperfine >/dev/null || { echo "needs hyperfine" >&2; exit 1; }
(cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target velmora-banned-ip-list make_log >/dev/null)
exe=$build/src/cli/velmora-banned-ip-list
out=$(mktemp -d)
made=()
cleanup() {
    rm -rf "$out"
    if [ "${KEEP_LOGS:-0}" != 1 ] && ((${#made[@]})); then rm -f "${made[@]}"; fi
}
trap cleanup EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

source "$root/bench/speed_logs.sh"
make_log 1024
ranges=$dir/exclude-100000.txt
if [ ! -f "$ranges" ]; then
    # Aligned networks of /20 to /32 spread over the address space.
    awk 'BEGIN { srand(5); for (i = 0; i < 100000; i++) {
        p = 20 + int(rand() * 13); a = int(rand() * 4294967296)
        m = 2 ^ (32 - p); a = a - a % m
        printf "%d.%d.%d.%d/%d\n", int(a / 16777216), int(a / 65536) % 256, int(a / 256) % 256, a % 256, p } }' >"$ranges.part"
    mv "$ranges.part" "$ranges"
    made+=("$ranges")
fi
mapfile -t m < <(medians "$exe --output /dev/null $log" "$exe --exclude $ranges --output /dev/null $log")
echo "1 GiB log: once ${m[0]} s, with 100 000 exclusion ranges ${m[1]} s ($(ratio "${m[1]}" "${m[0]}")x)"

mapfile -t m < <(medians "$exe --output /dev/null $log" "$exe --min-count 2 --output /dev/null $log" \
    "$exe --top 100 --output /dev/null $log")
echo "1 GiB log: once ${m[0]} s, --min-count 2 ${m[1]} s ($(ratio "${m[1]}" "${m[0]}")x), --top 100 ${m[2]} s ($(ratio "${m[2]}" "${m[0]}")x)"

make_distinct
mapfile -t m < <(medians "$exe --output /dev/null $distinct" \
    "$exe --format counts --min-count 1 --output /dev/null $distinct")
echo "16 M distinct: list ${m[0]} s, summary ${m[1]} s ($(ratio "${m[1]}" "${m[0]}")x)"

summaries=()
for i in $(seq 0 9); do
    s=$dir/velmora-keep-summary-$i.counts
    if [ ! -f "$s" ]; then
        awk -v part="$i" 'BEGIN {
            for (j = 0; j < 1048576; j++) {
                k = j + part * 524288  # half of each file overlaps the next
                printf "%d.%d.%d.%d\t%d\n", 10 + int(k / 16777216), int(k / 65536) % 256,
                    int(k / 256) % 256, k % 256, 1 + j % 9
            }
        }' >"$s.part"
        mv "$s.part" "$s"
        made+=("$s")
    fi
    summaries+=("$s")
done
mapfile -t m < <(medians "cat ${summaries[*]}" "$exe --merge --min-count 1 --format counts --output /dev/null ${summaries[*]}")
echo "merge of ten 1 M summaries: cat ${m[0]} s, merge ${m[1]} s ($(ratio "${m[1]}" "${m[0]}")x)"
