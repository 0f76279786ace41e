#!/usr/bin/env bash
# The main job: builds every program, then runs the production chain on the
# sample game of kit/sample (scripts/sample-chain.sh) into out/, ending with
# the interpreter running the game from its volume and out/screen.png.
#   scripts/sample.sh          headless
#   scripts/sample.sh --window in an SDL window where a display exists
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mode=headless
for a in "$@"; do
    case "$a" in
        --window) mode=window ;;
        -h|--help) sed -n 2,6p "$0"; exit 0 ;;
        *) echo "unknown option: $a" >&2; exit 2 ;;
    esac
done

qel_install_packages
build="$QEL_ROOT/build"
qel_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== building"
cmake --build "$build" -j "$(qel_jobs)"

out="$QEL_ROOT/out"
rm -rf "$out"; mkdir -p "$out"
export QEL_BIN="$build/bin" QEL_OUT="$out" QEL_MODE="$mode"
bash "$QEL_ROOT/scripts/sample-chain.sh"
