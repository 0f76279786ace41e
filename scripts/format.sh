#!/usr/bin/env bash
# Formats every C++ file of the project with the committed .clang-format.
#   scripts/format.sh          rewrite the files in place
#   scripts/format.sh --check  list the files that differ; exit 1 if any do
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fmt=""
for c in clang-format-14 clang-format; do
    if command -v "$c" >/dev/null 2>&1; then fmt="$c"; break; fi
done
if [ -z "$fmt" ]; then
    echo "format.sh: clang-format not found (apt-get install clang-format-14)" >&2
    exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
case "${1:-}" in
    -h|--help) sed -n 2,4p "$0"; exit 0 ;;
    --check)
        bad=0
        for f in "${files[@]}"; do
            if ! "$fmt" --dry-run -Werror "$f" >/dev/null 2>&1; then
                echo "not formatted: $f"
                bad=1
            fi
        done
        [ "$bad" -eq 0 ] && echo "format check: ${#files[@]} files formatted"
        exit "$bad"
        ;;
    "") printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc 2>/dev/null || echo 4)" "$fmt" -i ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
esac
