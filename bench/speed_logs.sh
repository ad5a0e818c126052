# Sourced by the speed scripts: their preparation, the logs they measure on
# and hyperfine's medians. Needs $root, $build (for make_log), $dir (where the
# logs go) and $runs; prepare sets $out (a scratch folder) and the array
# `made` of the files generated here.

# prepare KEEP TARGET...: stops unless hyperfine, taskset, awk and
# /usr/bin/time are there; builds the release TARGETs; and at exit removes
# $out and, unless KEEP is 1, the logs generated here.
prepare() {
    local keep=$1
    shift
    for tool in hyperfine taskset awk /usr/bin/time; do
        command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
    done
    (cd "$root" && cmake --preset release >/dev/null &&
        cmake --build --preset release --target "$@" >/dev/null)
    out=$(mktemp -d)
    made=()
    keep_logs=$keep
    trap 'rm -rf "$out"; if [ "$keep_logs" != 1 ] && ((${#made[@]})); then rm -f "${made[@]}"; fi' EXIT
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fmt() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }

# make_log SIZE_MB: sets $log to a generated access log of that size.
make_log() {
    log=$dir/velmora-speed-$1mb.log
    if [ ! -f "$log" ]; then
        "$build/bench/make_log" "$1" "$log.part"
        mv "$log.part" "$log"
        made+=("$log")
    fi
}

# make_mixed_log SIZE_MB: sets $mixed to a generated access log of that size
# with every other client an IPv6 one (make_log --ipv6).
make_mixed_log() {
    mixed=$dir/velmora-speed-$1mb-ipv6.log
    if [ ! -f "$mixed" ]; then
        "$build/bench/make_log" "$1" "$mixed.part" --ipv6
        mv "$mixed.part" "$mixed"
        made+=("$mixed")
    fi
}

# make_distinct: sets $distinct to a log of 16 M distinct addresses, each once.
make_distinct() {
    distinct=$dir/velmora-speed-distinct.log
    if [ ! -f "$distinct" ]; then
        awk 'BEGIN {
            for (i = 0; i < 16777216; i++)
                printf "%d.%d.%d.%d - - [22/Dec/2026:08:00:00 +0000] \"GET /index.php HTTP/1.1\" 200 512\n",
                    10 + int(i / 65536) % 200, int(i / 256) % 256, i % 256, 1 + int(i / 13107200)
        }' >"$distinct.part"
        mv "$distinct.part" "$distinct"
        made+=("$distinct")
    fi
}

# medians COMMAND...: hyperfine's median seconds of each, in the order given,
# one per line, from one run that holds them all.
medians() {
    hyperfine -N --output=null --warmup 2 --runs "$runs" --export-csv "$out/h.csv" "$@" \
        >/dev/null 2>"$out/h.err" || { cat "$out/h.err" >&2; exit 1; }
    awk -F, 'NR > 1 { print $4 }' "$out/h.csv"
}
