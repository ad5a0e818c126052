#!/usr/bin/env bash
# Compressed logs against the fastest decompressor of each format, in one run
# on the same files, page cache warm (hyperfine, a warm-up run, then RUNS):
#  1. the 1 GiB generated log as .gz (gzip -6), .zst (level 3), .xz (xz -6),
#     .bz2 (bzip2 -9) and .lz4 (lz4 -1): velmora-banned-ip-list FILE against
#     `igzip -dc`, `zstd -dc`, `xz -dc`, `bzip2 -dc`, `lz4 -dc` FILE > /dev/null;
#  2. fourteen rotated logs (two plain, twelve .gz of SIZE_MB each) in one call
#     against twelve `igzip -dc` at once, one process each, and against
#     `zcat … | rg -o -P <strict> | mawk <exactly-once>`, and against the
#     largest .gz alone.
# Prints hyperfine's medians and the ratios against the goals: at most 1.1x
# each tool, 1.3x the twelve igzip processes.
#
#   bash bench/compressed_speed.sh [SIZE_MB]   MiB per rotated log, default 64
#
# Environment: RUNS (default 10), BUILD (default build/release), LOG_DIR (where
# generated logs are kept for the next run; default ${TMPDIR:-/tmp}), BEFORE
# (another build's velmora-banned-ip-list, measured in the same hyperfine run
# as the CLI and the tool), CPUS (a `taskset -c` list every command runs on,
# the tools and the shells of the pipelines too; default all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
runs=${RUNS:-10}
size_mb=${1:-64}

for tool in hyperfine igzip zstd xz bzip2 lz4 gzip rg mawk zcat; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

(cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target velmora-banned-ip-list make_log >/dev/null)
exe=$build/src/cli/velmora-banned-ip-list
before=${BEFORE:-}
pin=${CPUS:+taskset -c $CPUS }
base=${LOG_DIR:-${TMPDIR:-/tmp}}

big=$base/velmora-compressed-1024mb.log
if [ ! -f "$big" ]; then
    echo "generating $big"
    "$build/bench/make_log" 1024 "$big.part"
    mv "$big.part" "$big"
fi
declare -A pack=([gz]="gzip -6 -c" [zst]="zstd -3 -c -q" [xz]="xz -6 -c" [bz2]="bzip2 -9 -c"
    [lz4]="lz4 -1 -c -q")
declare -A tool=([gz]="igzip -dc" [zst]="zstd -dc -q" [xz]="xz -dc" [bz2]="bzip2 -dc"
    [lz4]="lz4 -dc -q")
kinds=(gz zst xz bz2 lz4)
pids=()
for kind in "${kinds[@]}"; do
    if [ ! -f "$big.$kind" ]; then
        echo "compressing $big.$kind"
        (${pack[$kind]} "$big" >"$big.$kind.part" && mv "$big.$kind.part" "$big.$kind") &
        pids+=($!)
    fi
done

dir=$base/velmora-rotated-${size_mb}mb
mkdir -p "$dir"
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
for pid in "${pids[@]}"; do wait "$pid"; done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
median() { # the median of result $2 of a hyperfine JSON export, in seconds
    python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"
}
measure() { # name, commands...: their medians, one a line, from one hyperfine run
    local name=$1
    shift
    local commands=()
    for c in "$@"; do commands+=("$pin$c"); done
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$out/$name.json" \
        "${commands[@]}" >/dev/null 2>&1
    for i in $(seq 0 $(($# - 1))); do median "$out/$name.json" "$i"; done
}
ratio() { mawk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The same list from the compressed file as from the plain one.
"$exe" "$big" >"$out/plain.list"
for kind in "${kinds[@]}"; do
    "$exe" "$big.$kind" | cmp -s - "$out/plain.list" || { echo "$kind: the list differs" >&2; exit 1; }
done

printf '%-34s %9s %9s %7s %s' "1 GiB log" "CLI (s)" "tool (s)" ratio goal
[ -n "$before" ] && printf ' %10s %7s' "before (s)" ratio
echo
for kind in "${kinds[@]}"; do
    if [ -n "$before" ]; then
        mapfile -t m < <(measure "$kind" "$exe $big.$kind" "${tool[$kind]} $big.$kind" \
            "$before $big.$kind")
    else
        mapfile -t m < <(measure "$kind" "$exe $big.$kind" "${tool[$kind]} $big.$kind")
    fi
    r=$(ratio "${m[0]}" "${m[1]}")
    verdict=$(mawk -v r="$r" 'BEGIN { print (r <= 1.1 ? "holds (<= 1.1)" : "misses (<= 1.1)") }')
    printf '%-34s %9s %9s %7s %s' ".$kind against ${tool[$kind]}" "${m[0]}" "${m[1]}" "$r" "$verdict"
    [ -n "$before" ] && printf ' %10s %7s' "${m[2]}" "$(ratio "${m[2]}" "${m[1]}")"
    echo
done

strict='\b(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\b'
once='!($0 in n) { order[++k] = $0 } { n[$0]++ } END { for (i = 1; i <= k; i++) if (n[order[i]] == 1) print order[i] }'
printf '%s\n' "$strict" >"$out/strict"
printf '%s\n' "$once" >"$out/once.awk"
gz=("${logs[@]:2}")
# The shells of the floor and the pipeline run on the CPUs given, and so do
# the processes they start.
commands=("$exe ${logs[*]}" "$exe ${logs[13]}"
    "bash -c 'for f in ${gz[*]}; do igzip -dc \$f > /dev/null & done; wait'"
    "bash -c 'zcat -f ${logs[*]} | rg -o -P -f $out/strict | mawk -f $out/once.awk'")
[ -n "$before" ] && commands+=("$before ${logs[*]}")
mapfile -t m < <(measure rotated "${commands[@]}")
ours=${m[0]} alone=${m[1]} floor=${m[2]} pipeline=${m[3]}
printf '\n%-34s %9s\n' "fourteen rotated logs (${size_mb} MiB)" "median (s)"
printf '%-34s %9s\n' "the CLI, one call" "$ours" "the CLI, the largest .gz alone" "$alone" \
    "twelve igzip -dc at once" "$floor" "zcat | rg -o | mawk" "$pipeline"
[ -n "$before" ] && printf '%-34s %9s\n' "the build before, one call" "${m[4]}"
r=$(ratio "$ours" "$floor")
verdict=$(mawk -v r="$r" 'BEGIN { print (r <= 1.3 ? "holds (<= 1.3)" : "misses (<= 1.3)") }')
echo "CLI / twelve igzip: $r, $verdict"
[ -n "$before" ] && echo "before / twelve igzip: $(ratio "${m[4]}" "$floor")"
echo "CLI / the largest alone: $(ratio "$ours" "$alone")"
echo "CLI / zcat | rg | mawk: $(ratio "$ours" "$pipeline")"
if [ -n "${CPUS:-}" ]; then
    echo "on CPUs $CPUS of $(nproc)"
else
    echo "on $(nproc) cores"
fi
