#!/usr/bin/env bash
# The script machine beside Lua 5.4 on the same algorithms: recursive
# fib(25) ten times, 10M rounds of s = (s*7 + i) mod 1009, and 1M sends of
# a one-argument method. Builds the Release configuration in build-release/,
# compiles bench.sc and main.sc with the kit (PLAVEN), runs each program in
# qel (QEL_VIRTUAL_TIME=1) and in lua5.4, the best of RUNS runs each, and
# prints the times and the ratios. qel's start-up is taken off: the same
# game run with a count of 0 is timed and subtracted (and lua5.4's with an
# empty program). Times are the processes' CPU time (perf stat task-clock)
# where perf works, else wall time: on a busy machine waiting for a CPU
# then does not count.
# Then runs compile.sh beside it, when present, and prints its lines.
#   bench/lua/run.sh [RUNS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs="${1:-3}"

if ! command -v lua5.4 >/dev/null || ! command -v luac5.4 >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lua5.4 >/dev/null
    else
        sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lua5.4 >/dev/null
    fi
fi

build="${QEL_RELEASE_BUILD:-$root/build-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 8 --target qel PLAVEN >/dev/null
bin="$build/bin"

work="$(mktemp -d /tmp/qel_luabench_XXXXXX)"
trap 'rm -rf "$work"' EXIT

# game DIR WHICH COUNT: the benchmark game compiled into DIR.
game() {
    local dir="$1"
    mkdir -p "$dir"
    cp "$root"/kit/*.sc "$root"/kit/*.sh "$root"/kit/selector "$root"/kit/900.voc "$root"/kit/offsets.txt "$dir"/
    cp "$here/bench.sc" "$dir/bench.sc"
    sed -e "s/WHICH/$2/" -e "s/COUNT/$3/" "$here/main.sc" >"$dir/main.sc"
    (cd "$dir" && "$bin/PLAVEN" -H -O base bench main >/dev/null)
    local cfg="minhunk = 1k\npatchdir = $dir\n"
    for d in "$root"/interpreter/core/drivers/files/?null.drv; do
        case "$(basename "$d")" in
            v*) cfg+="videodrv = $d\n" ;; k*) cfg+="kbddrv = $d\n" ;; j*) cfg+="joydrv = $d\n" ;;
            s*) cfg+="sounddrv = $d\n" ;; a*) cfg+="audiodrv = $d\n" ;;
        esac
    done
    printf "$cfg" >"$dir/resource.cfg"
    cp "$root/interpreter/core/errors/INTERP.ERR" "$dir/"
}

use_perf=0
if perf stat -x, -e task-clock -o "$work/perf" -- true 2>/dev/null && grep -q task-clock "$work/perf"; then
    use_perf=1
fi

# timed CMD...: runs CMD (output in $work/out), prints its time in ns.
timed() {
    if [ "$use_perf" = 1 ]; then
        perf stat -x, -e task-clock -o "$work/perf" -- "$@" </dev/null >"$work/out" 2>/dev/null
        awk -F, '/task-clock/ { printf "%d\n", $1 * 1000000 }' "$work/perf"
    else
        local t0 t1
        t0=$(date +%s%N)
        "$@" </dev/null >"$work/out" 2>/dev/null
        t1=$(date +%s%N)
        echo $((t1 - t0))
    fi
}

# best_qel DIR, best_lua ARGS...: the best time of $runs runs in ns; the
# program's output in $work/out.
best_qel() {
    local dir="$1" b="" t
    for _ in $(seq "$runs"); do
        t=$(cd "$dir" && QEL_VIRTUAL_TIME=1 timed "$bin/qel")
        if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    echo "$b"
}
best_lua() {
    local b="" t
    for _ in $(seq "$runs"); do
        t=$(timed lua5.4 "$@")
        if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    echo "$b"
}

names=("fib(25) x10" "(s*7+i) mod 1009, 10M" "1M one-argument sends")
units=(2428800 10000000 1000000)
unit=("call" "iteration" "send")
counts=(10 1000 100)
luas=(fib.lua arith.lua send.lua)

[ "$use_perf" = 1 ] && clock="CPU time" || clock="wall time"
echo "best of $runs runs, $clock, start-up taken off"
printf '%-24s %12s %12s %-22s %8s\n' "work" "qel ms" "lua5.4 ms" "qel/lua5.4 per unit" "ratio"
for i in 0 1 2; do
    game "$work/g$i" "$i" "${counts[$i]}"
    game "$work/e$i" "$i" 0
    q=$(best_qel "$work/g$i"); qout="$(cat "$work/out")"
    e=$(best_qel "$work/e$i")
    l=$(best_lua "$here/${luas[$i]}"); lout="$(cat "$work/out")"
    lua0=$(best_lua -e "")
    qn=$((q - e)); ln=$((l - lua0))
    [ "$qn" -gt 0 ] || qn=1
    [ "$ln" -gt 0 ] || ln=1
    check="same result"
    [ "$qout" = "$lout" ] || check="results differ: qel '$qout', lua '$lout'"
    awk -v n="${names[$i]}" -v q="$qn" -v l="$ln" -v u="${units[$i]}" -v w="${unit[$i]}" -v c="$check" 'BEGIN {
        printf "%-24s %12.1f %12.1f %5.1f/%-5.1f ns/%s %6.2fx  %s\n", n, q / 1e6, l / 1e6, q / u, l / u, w, q / l, c }'
done

if [ -x "$here/compile.sh" ] || [ -f "$here/compile.sh" ]; then
    echo
    QEL_RELEASE_BUILD="$build" bash "$here/compile.sh"
fi
