#!/usr/bin/env bash
# The production chain on the sample, step by step. Each step prints what
# it did. Called by sample.sh with QEL_BIN (the programs), QEL_OUT (a fresh
# output folder) and QEL_MODE (headless or window).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$QEL_BIN"; out="$QEL_OUT"

step() { echo "== $*"; }

step "programs built:"
ls "$bin" | tr '\n' ' '; echo
