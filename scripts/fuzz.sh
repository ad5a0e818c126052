#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a share of SECONDS
# (default 60). New inputs go to build/fuzz/corpus/<target>/, crash inputs to
# build/fuzz/artifacts/; the seeds in fuzz/corpus/ are only read. Exits
# non-zero when any target crashes, leaks or hangs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi

cmake --preset fuzz
cmake --build --preset fuzz

build=build/fuzz
mapfile -t targets < <(grep -v '^$' "$build/fuzz/fuzzers.txt")
mode="$(cat "$build/fuzz/mode.txt")"
if ((${#targets[@]} == 0)); then
    echo "no fuzz targets" >&2
    exit 1
fi
share=$((seconds / ${#targets[@]}))
if ((share < 1)); then share=1; fi

failed=()
for target in "${targets[@]}"; do
    seeds="fuzz/corpus/$target"
    binary="$build/fuzz/$target"
    echo "== $target ($mode, ${share}s)"
    if [ "$mode" = libfuzzer ]; then
        work="$build/corpus/$target"
        mkdir -p "$work" "$build/artifacts"
        args=(-max_total_time="$share" -timeout=10 -print_final_stats=1
              -artifact_prefix="$build/artifacts/$target-" "$work")
        if [ -d "$seeds" ]; then args+=("$seeds"); fi
        if ! "$binary" "${args[@]}"; then failed+=("$target"); fi
    else
        if ! "$binary" "$seeds"; then failed+=("$target"); fi
    fi
done

if ((${#failed[@]})); then
    echo "fuzzing failed: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing passed: ${targets[*]}"
