#!/usr/bin/env bash
# How the workers get a regular file's bytes: the program's pread into reused
# page-aligned buffers against the file mapped read-only (mmap, with
# MADV_SEQUENTIAL, MAP_POPULATE, MADV_POPULATE_READ per chunk or MADV_WILLNEED
# ahead). The mapping is an experiment kept out of the program: a file
# truncated under it would end the program with SIGBUS. This script builds
# the CLI of the committed tree twice, as it is and with bench/mmap-read.patch
# applied (one build for each way of mapping). It first times every way in
# one hyperfine run for each CPU set (ROUNDS runs of them; pread first and
# last, so that a drift of the machine shows), then compares each pair with
# bench/compare_builds.sh, on one CPU, two and all of them.
#
#   bash bench/read_paths.sh [SIZE_MB...]        default: 1024
#
# Environment: MODES (kReadMode values of the patch, default "1 2 3 4 5"),
# CPU_SETS (default "0 0-1"; all CPUs are timed too), ROUNDS (default 3),
# and those of compare_builds.sh (RUNS, LOG_DIR, BUILD).
#
# Measured on 15 CPUs (Linux 7.3, ext4, 1 GiB generated log, page cache warm;
# medians of 10 runs, seconds, from three hyperfine runs of all ways for each
# CPU set, with the ways chosen at run time in one build; the machine was
# shared, the spread of pread's six medians is given. Two runs of
# compare_builds.sh agreed but for one figure, mmap on one CPU at -12 %,
# where the identical stream rows of that run differed by 27 %):
#
# | CPUs | pread (the program) | mmap | + MADV_SEQUENTIAL | + MAP_POPULATE |
# |---|---|---|---|---|
# | 1 (taskset -c 0) | 0.285 (0.284-0.286) | 0.300 (+5 %) | 0.299 (+5 %) | 0.314 (+10 %) |
# | 2 (taskset -c 0-1) | 0.189 (0.181-0.195) | 0.215 (+14 %) | 0.213 (+13 %) | 0.245 (+30 %) |
# | 15 | 0.044 (0.042-0.046) | 0.080 (+80 %) | 0.079 (+78 %) | 0.132 (+200 %) |
#
# The 16 M distinct addresses on 15 CPUs: pread 0.29-0.30 s, mmap 0.34 s,
# MADV_SEQUENTIAL 0.33-0.38 s. MADV_POPULATE_READ per chunk and
# MADV_WILLNEED ahead were slower than pread on every count (+5 to +17 % on
# one CPU, +7 to +27 % on two, +60 to +175 % on 15), and the mapped pages
# count in the peak resident size: 1.8 GB in place of 0.69 GB for the 16 M
# distinct addresses. Where the time goes (perf, one CPU): pread spends 16 % of the samples in the kernel's copy
# (_copy_to_iter); mapped, the copy is gone but the first pass over the
# bytes (the NUL check's memchr) grows from 2 % to 13 %, now waiting on
# memory page by page, and the faults and the unmapping add 6 %. On 15 CPUs
# the workers' faults wait on each other (touching 1 GiB mapped took 10 ms on
# 15 threads, 46 ms on one) and the unmapping takes 6 ms on one CPU, in a
# load of 44 ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sizes=("$@")
if ((${#sizes[@]} == 0)); then sizes=(1024); fi
modes=${MODES:-1 2 3 4 5}
declare -A names=([1]="mmap" [2]="mmap + MADV_SEQUENTIAL" [3]="mmap + MAP_POPULATE"
    [4]="mmap + MADV_POPULATE_READ per chunk" [5]="mmap + MADV_WILLNEED ahead")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git -C "$root" archive HEAD | tar -x -C "$work/src"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_BUILD_GUI=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
cli() { # NAME: builds the CLI and keeps it as $work/NAME
    cmake --build "$work/build" --target velmora-banned-ip-list >/dev/null
    cp "$work/build/src/cli/velmora-banned-ip-list" "$work/$1"
}
cli pread
git -C "$work/src" apply -C1 "$root/bench/mmap-read.patch" 2>/dev/null ||
    (cd "$work/src" && patch -p1 -F2 --quiet <"$root/bench/mmap-read.patch") || {
    echo "bench/mmap-read.patch no longer applies to src/core/load/OffsetReader.cpp" >&2
    exit 1
}
reader=$work/src/src/core/load/OffsetReader.cpp
for mode in $modes; do
    sed -i "s/constexpr int kReadMode = [0-9]*;/constexpr int kReadMode = $mode;/" "$reader"
    cli "map$mode"
done

export CPU_SETS=${CPU_SETS:-0 0-1}
build=${BUILD:-$root/build/release}
runs=${RUNS:-10}
dir=${LOG_DIR:-${TMPDIR:-/tmp}}
out=$work
made=()
source "$root/bench/speed_logs.sh"
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target make_log >/dev/null)
make_log "${sizes[0]}"
cat "$log" >/dev/null
header="| CPUs | pread |"
rule="|---|---|"
for mode in $modes; do
    header+=" ${names[$mode]} |"
    rule+="---|"
done
echo "$(nproc) CPUs online, ${sizes[0]} MiB log, medians of $runs runs, every way in one hyperfine run"
echo
echo "$header pread again |"
echo "$rule---|"
for cpus in $CPU_SETS all; do
    for ((round = 1; round <= ${ROUNDS:-3}; ++round)); do
        run=()
        if [ "$cpus" != all ]; then run=(taskset -c "$cpus"); fi
        commands=("${run[*]} $work/pread $log")
        for mode in $modes; do commands+=("${run[*]} $work/map$mode $log"); done
        commands+=("${run[*]} $work/pread $log")
        mapfile -t m < <(medians "${commands[@]}")
        echo "| $cpus | $(printf '%s\n' "${m[@]}" | awk 'NR == 1 { p = $1 }
            { printf NR == 1 ? "%.4f s" : " | %.4f s (%+.0f %%)", $1, ($1 / p - 1) * 100 }') |"
    done
done

for mode in $modes; do
    echo
    echo "### before: pread, after: ${names[$mode]}"
    bash "$root/bench/compare_builds.sh" "$work/pread" "$work/map$mode" "${sizes[@]}"
done
