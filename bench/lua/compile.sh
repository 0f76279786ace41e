#!/usr/bin/env bash
# Compile speed of PLAVEN beside luac5.4 on the same generated programs:
#   100k lines as 101 scripts of about 1,000 lines each, and
#   400k lines of procedures in one source (-H, optimiser on).
# Both compilers get the same procedures (loops, branches, arithmetic,
# calls, strings, one function per PLAVEN procedure) with the same line
# counts. Prints lines per second, peak memory and the ratios.
#   bench/lua/compile.sh [BUILD_DIR]   (default build-release/, built here)
# Environment: QEL_COMPILE_RUNS (best of N runs, default 3); QEL_COMPILE_WORK
# (a folder to keep the generated sources in, for profiling; default a
# temporary folder, removed at the end); QEL_PLAVEN (another PLAVEN to
# measure, e.g. an older build, instead of BUILD_DIR's).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath -m "${1:-$root/build-release}")"
runs="${QEL_COMPILE_RUNS:-3}"

if ! command -v luac5.4 >/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "luac5.4 is missing: sudo apt-get install -y lua5.4" >&2
        exit 1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lua5.4 >/dev/null
fi
if [ ! -x /usr/bin/time ]; then
    echo "/usr/bin/time is missing: apt-get install -y time" >&2
    exit 1
fi
if [ -z "${1:-}" ] && [ -z "${QEL_PLAVEN:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j 8 --target PLAVEN >/dev/null
fi
plaven="${QEL_PLAVEN:-$build/bin/PLAVEN}"
[ -x "$plaven" ] || { echo "no $plaven" >&2; exit 1; }

if [ -n "${QEL_COMPILE_WORK:-}" ]; then
    work="$(realpath -m "$QEL_COMPILE_WORK")"; mkdir -p "$work"
else
    work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fi

# gen LANG FIRST COUNT SCRIPT: COUNT procedures numbered from FIRST, as
# PLAVEN (sc) or Lua (lua) text; each procedure is 12 lines in both.
gen() {
    awk -v lang="$1" -v first="$2" -v count="$3" -v script="$4" 'BEGIN {
        if (lang == "sc") { print "(script# " script ")"; print "(local total [tab 20])" }
        else { print "total = 0"; print "tab = {}" }
        for (k = first; k < first + count; ++k) {
            m = 3 + k % 7; c = 100 + k % 89; prev = (k > first) ? k - 1 : first
            if (lang == "sc") {
                print "(procedure (p" k " a b &tmp i t)"
                print "\t(= t " m ")"
                print "\t(for ((= i 0)) (< i a) ((++ i))"
                print "\t\t(if (> (* i " m ") b)"
                print "\t\t\t(+= t (- i b))"
                print "\t\telse"
                print "\t\t\t(= t (+ t (* i 2) " c "))))"
                print "\t(while (> t " c ") (= t (/ t 2)))"
                print "\t(= [tab (mod t 20)] (+ [tab (mod a 20)] 1))"
                print "\t(if (== a 0) (return \"text " k "\"))"
                print "\t(= total (+ total (p" prev " (- a 1) t)))"
                print "\t(return (& t $7FFF)))"
            } else {
                print "function p" k "(a, b)"
                print "\tlocal t = " m
                print "\tfor i = 0, a - 1 do"
                print "\t\tif i * " m " > b then"
                print "\t\t\tt = t + (i - b)"
                print "\t\telse"
                print "\t\t\tt = t + i * 2 + " c " end end"
                print "\twhile t > " c " do t = t // 2 end"
                print "\ttab[t % 20] = (tab[a % 20] or 0) + 1"
                print "\tif a == 0 then return \"text " k "\" end"
                print "\ttotal = total + p" prev "(a - 1, t)"
                print "\treturn t & 0x7FFF end"
            }
        }
    }'
}

lines() { cat "$@" | wc -l; }

# measure DIR STATUS CMD...: runs CMD in DIR $runs times, each expected to
# end with STATUS; prints the best wall time (s, process start included)
# and that run's peak resident set (KB), as "SECONDS KB".
measure() {
    local dir="$1" want="$2"; shift 2
    local best="" kb="" rc
    for ((r = 0; r < runs; ++r)); do
        rc=0
        local t0 t1 s k
        t0=$(date +%s%N)
        (cd "$dir" && /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/out" 2>&1) || rc=$?
        t1=$(date +%s%N)
        if [ "$rc" -ne "$want" ]; then
            echo "failed (status $rc): $*" >&2; tail -5 "$work/out" >&2; exit 1
        fi
        s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
        k=$(tail -1 "$work/time")
        if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$s"; kb="$k"; fi
    done
    echo "$best $kb"
}

report() { # TITLE LINES QEL_S QEL_KB LUA_S LUA_KB
    awk -v t="$1" -v n="$2" -v qs="$3" -v qk="$4" -v ls="$5" -v lk="$6" 'BEGIN {
        printf "%-34s %8d lines\n", t, n
        printf "  PLAVEN   %10.0f lines/s %8.1f MB peak\n", n / qs, qk / 1024
        printf "  luac5.4  %10.0f lines/s %8.1f MB peak\n", n / ls, lk / 1024
        printf "  ratio    %10.2fx speed  %7.2fx memory (PLAVEN / luac5.4)\n", (n / qs) / (n / ls), qk / lk
    }'
}

# A game folder for PLAVEN: the kit's headers, selectors and vocabulary.
fresh_game() {
    rm -rf "$1"; mkdir -p "$1"
    cp "$root/kit/selector" "$root/kit/system.sh" "$root/kit/game.sh" "$root/kit/900.voc" "$1/"
}

# 100k lines: 101 scripts of 1,000 lines (83 procedures of 12 lines, plus 4).
many="$work/many"; fresh_game "$many"; mkdir -p "$work/many-lua"
names=()
for ((s = 1; s <= 101; ++s)); do
    gen sc $((s * 1000)) 83 "$s" >"$many/s$s.sc"
    gen lua $((s * 1000)) 83 "$s" >"$work/many-lua/s$s.lua"
    names+=("s$s")
done
n_many=$(lines "$many"/s*.sc)
[ "$n_many" -eq "$(lines "$work"/many-lua/*.lua)" ] || { echo "line counts differ" >&2; exit 1; }
measure "$many" 0 "$plaven" -H "${names[@]}" >"$work/m"
read -r qs qk <"$work/m"
[ -f "$many/101.scr" ] || { echo "PLAVEN wrote no 101.scr" >&2; exit 1; }
# luac5.4 (5.4.4) aborts when given several files, so it reads the 101
# files as one stream: one process, as PLAVEN, and no per-file cost.
measure "$work/many-lua" 0 bash -c 'cat "$@" | luac5.4 -o ../many.luac -' luac "${names[@]/%/.lua}" >"$work/m"
read -r ls lk <"$work/m"

# 400k lines of procedures in one source. PLAVEN compiles, optimises and
# assembles all of it; a script that large does not fit 64 KB, so the
# writer then refuses it ("Script too large.", status 1) - expected here.
big="$work/big"; fresh_game "$big"; mkdir -p "$work/big-lua"
gen sc 1 33333 1 >"$big/big.sc"
gen lua 1 33333 1 >"$work/big-lua/big.lua"
n_big=$(lines "$big/big.sc")
[ "$n_big" -eq "$(lines "$work/big-lua/big.lua")" ] || { echo "line counts differ" >&2; exit 1; }
measure "$big" 1 "$plaven" -H big >"$work/m"
read -r bqs bqk <"$work/m"
grep -q "Script too large" "$work/out" || { echo "PLAVEN: unexpected errors" >&2; tail -5 "$work/out" >&2; exit 1; }
measure "$work/big-lua" 0 luac5.4 -o "$work/big.luac" big.lua >"$work/m"
read -r bls blk <"$work/m"

echo "compile speed, best of $runs runs (PLAVEN $(basename "$build"))"
report "101 scripts of ~1,000 lines" "$n_many" "$qs" "$qk" "$ls" "$lk"
report "one source, -H, optimiser on" "$n_big" "$bqs" "$bqk" "$bls" "$blk"
