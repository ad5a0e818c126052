#!/usr/bin/env bash
# Applies the repository's .clang-format to every C++ file that git tracks, or with --check
# lists the files that differ and fails, without changing any.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    if ! clang-format --dry-run -Werror "${files[@]}"; then
        echo "These files differ from .clang-format; run: bash scripts/format.sh" >&2
        exit 1
    fi
    echo "format: ${#files[@]} files match .clang-format"
else
    clang-format -i "${files[@]}"
fi
