#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh            normal build in build/
#   scripts/test.sh --sanitize AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build="$QEL_ROOT/build"
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
for a in "$@"; do
    case "$a" in
        --sanitize) build="$QEL_ROOT/build-asan"; opts=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCH=OFF -DWERROR=ON) ;;
        -h|--help) sed -n 2,4p "$0"; exit 0 ;;
        *) echo "unknown option: $a" >&2; exit 2 ;;
    esac
done

qel_install_packages
qel_configure "$build" "${opts[@]}"
cmake --build "$build" -j "$(qel_jobs)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest -j "$(qel_jobs)" --output-on-failure --timeout 600
