#!/usr/bin/env bash
# The production chain on the sample game (kit/sample), step by step: each
# step prints one line of what it did; a failing step stops the chain with
# a message and a non-zero exit. Called by sample.sh with
#   QEL_BIN   the folder of the programs (build/bin)
#   QEL_OUT   a fresh output folder
#   QEL_MODE  headless (default) or window
# Layout of QEL_OUT afterwards:
#   art/ msg/ rec/ aud/ scr/   the sources, as generated, converted and compiled
#   game/                      RESOURCE.MAP, RESOURCE.000, resource.cfg, drivers
#   logs/                      each program's output
#   screen.png                 the screen when the game ended
set -euo pipefail
case "${1:-}" in
    -h|--help) sed -n 2,12p "$0"; exit 0 ;;
    "") ;;
    *) echo "sample-chain.sh takes no arguments (-h for help)" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${QEL_BIN:?QEL_BIN names the programs folder}"
out="${QEL_OUT:?QEL_OUT names the output folder}"
mode="${QEL_MODE:-headless}"
sample="$root/kit/sample"
bin="$(cd "$bin" && pwd)"
mkdir -p "$out"; out="$(cd "$out" && pwd)"
mkdir -p "$out/logs"

n=0
step() { n=$((n + 1)); printf '%2d. %s\n' "$n" "$*"; }
note() { printf '    %s\n' "$*"; }
missing() { printf '    not yet available: %s\n' "$*"; }
die() {
    printf 'sample chain stopped at step %d: %s\n' "$((n + 1))" "$*" >&2
    exit 1
}

# run LOG DIR PROGRAM ARGS...: runs a program in DIR with its output in
# logs/LOG; stops the chain when it fails.
run() {
    local log="$out/logs/$1" dir="$2" prog="$3"; shift 3
    local status=0 where="${dir#"$out"}"
    where="${where#/}"
    (cd "$dir" && "$bin/$prog" "$@") </dev/null >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        sed 's/^/    | /' "$log" | tail -n 15 >&2
        die "$prog $* (in ${where:-the output folder}) ended with status $status; its output is in logs/${log##*/}"
    fi
}

for p in qel qel-mksample KAVSET HOLMEC GADRIN PIRLAN NORVAK QODUMP PLAVEN STAVO; do
    [ -x "$bin/$p" ] || die "the program $p is missing from $bin (build first: cmake --build build)"
done
[ -f "$bin/INTERP.ERR" ] || die "INTERP.ERR is missing from $bin"
step "programs: $(ls "$bin" | grep -cv '\.drv$\|\.ERR$') in $bin"

# Art, the message file and a recording, generated.
run mksample.log "$out" qel-mksample "$out"
step "qel-mksample: palette 999, picture 100, views 100 and 998 in art/; msg/100.msg; rec/100.wav"

# Fonts ship with the interpreter's text part.
fonts=()
if compgen -G "$root/kit/fonts/*.fon" >/dev/null; then
    for f in "$root"/kit/fonts/*.fon; do cp "$f" "$out/art/"; fonts+=("$(basename "$f" .fon)"); done
    step "fonts: ${fonts[*]} copied from kit/fonts"
else
    step "fonts"
    missing "no font files under kit/fonts; the volume holds no font"
fi

# The recording: a header for the audio resource, a round trip back to a
# WAVE file (checked by sox when installed), then the delta compression.
mkdir -p "$out/aud" "$out/chk"
run kavset.log "$out" KAVSET rec/100.wav aud/100.aud
step "KAVSET: rec/100.wav -> aud/100.aud ($(stat -c %s "$out/aud/100.aud") bytes with its audio header)"
run holmec.log "$out" HOLMEC aud/100.aud chk/100.wav
back="$out/chk/100.wav"
[ -s "$back" ] || die "HOLMEC wrote no chk/100.wav"
if command -v soxi >/dev/null; then
    info="$(soxi -r "$back") Hz, $(soxi -c "$back") channel, $(soxi -d "$back")"
else
    info="$(stat -c %s "$back") bytes (sox is not installed: not checked)"
fi
step "HOLMEC: aud/100.aud -> chk/$(basename "$back"): $info"
before=$(stat -c %s "$out/aud/100.aud")
run gadrin.log "$out" GADRIN aud/100.aud
step "GADRIN: aud/100.aud compressed in place, $before -> $(stat -c %s "$out/aud/100.aud") bytes"
# fmt FILE: "LENGTH RATE BITS FLAGS" from PIRLAN's listing of one file.
fmt() {
    run pirlan.log "$out" PIRLAN "$1"
    awk '$1 == "[ZAM" { print $3, $4, $5, $6 == "" || $6 ~ /\// ? "-" : $6; exit }' "$out/logs/pirlan.log"
}
read -r len rate bits flags <<<"$(fmt aud/100.aud)"
[ -n "${len:-}" ] || die "PIRLAN did not list aud/100.aud (logs/pirlan.log)"
kind="${bits%B}-bit"
case "$flags" in *C*) kind="$kind, compressed" ;; esac
step "PIRLAN: aud/100.aud holds $len bytes of samples, $rate Hz, $kind"
run norvak.log "$out" NORVAK aud/100.aud chk/100x.aud
read -r len2 _ <<<"$(fmt chk/100x.aud)"
recorded=$(( $(stat -c %s "$out/rec/100.wav") - 44 ))
[ "${len2:-0}" -eq "$recorded" ] || die "NORVAK expanded aud/100.aud to ${len2:-no} samples; the recording has $recorded"
step "NORVAK: aud/100.aud expanded into chk/100x.aud, $len2 samples as recorded"

# The message file.
run qodump.log "$out/msg" QODUMP 100.msg
count="$(sed -n 's/^Count: *\([0-9]*\).*/\1/p;T;q' "$out/logs/qodump.log")"
[ -n "$count" ] || die "QODUMP printed no message count (logs/qodump.log)"
step "QODUMP: msg/100.msg holds $count messages"

# The scripts: the bootstrap kit's class library with the sample's own
# script 0 in place of the kit's.
mkdir -p "$out/scr"
for f in selector system.sh game.sh base.sc offsets.txt 900.voc; do cp "$root/kit/$f" "$out/scr/"; done
cp "$sample"/src/*.sc "$out/scr/"
run plaven.log "$out/scr" PLAVEN -H -O base main
outputs="$(cd "$out/scr" && ls *.scr *.hep *.tex *.voc 2>/dev/null | tr '\n' ' ' || true)"
step "PLAVEN -H -O base main: $outputs"

# Everything into one volume and its map.
mkdir -p "$out/game"
cp "$sample/where" "$out/where"
if [ ${#fonts[@]} -gt 0 ]; then
    awk -v fonts="${fonts[*]}" '{ print } /^\(art$/ { n = split(fonts, f, " "); for (i = 1; i <= n; i++) print "font " f[i] }' \
        "$sample/resource.txt" >"$out/resource.txt"
else
    cp "$sample/resource.txt" "$out/resource.txt"
fi
run stavo.log "$out" STAVO -v -w where -f resource.txt -o game
[ -s "$out/game/RESOURCE.000" ] && [ -s "$out/game/RESOURCE.MAP" ] || die "STAVO wrote no volume and map"
entries=$(grep '^ResType:' "$out/logs/stavo.log" | sort -u | wc -l)
step "STAVO: $entries resources -> game/RESOURCE.000 ($(stat -c %s "$out/game/RESOURCE.000") bytes), game/RESOURCE.MAP ($(stat -c %s "$out/game/RESOURCE.MAP") bytes)"

# The game folder: the volume and map only (no patch files), the
# configuration, the stand-in drivers and the error texts.
video=headless
if [ "$mode" = window ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then video=window; fi
cp "$bin"/*.drv "$bin/INTERP.ERR" "$out/game/"
cat >"$out/game/resource.cfg" <<EOF
videodrv = $video.drv
kbddrv = khost.drv
joydrv = jnull.drv
sounddrv = snull.drv
audiodrv = anull.drv
minhunk = 200k
EOF
step "game/resource.cfg: video $video.drv, keyboard khost.drv, no joystick, sound or audio"
if [ "$mode" = window ] && [ "$video" = headless ]; then
    note "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the game runs headless"
fi

# The game. Headless runs keep virtual time, so a run gives the same screen
# every time.
rm -f "$out/screen.png"
status=0
if [ "$video" = headless ]; then
    (cd "$out/game" && QEL_VIRTUAL_TIME=1 QEL_SCREENSHOT="$out/screen.png" \
        timeout 120 "$bin/qel" -u resource.cfg) </dev/null >"$out/logs/qel.log" 2>&1 || status=$?
else
    (cd "$out/game" && QEL_SCREENSHOT="$out/screen.png" "$bin/qel" -u resource.cfg) \
        </dev/null >"$out/logs/qel.log" 2>&1 || status=$?
fi
if [ "$status" -eq 0 ]; then
    step "qel ($video): started on game/ and ended with status 0"
elif grep -q 'is not available' "$out/logs/qel.log"; then
    step "qel ($video): started on game/ and stopped at a call this interpreter lacks"
    missing "$(grep -m1 'is not available' "$out/logs/qel.log" | sed 's/^ *//')"
elif [ "$status" -eq 124 ]; then
    die "qel did not end within 120 seconds (logs/qel.log)"
else
    sed 's/^/    | /' "$out/logs/qel.log" | tail -n 15 >&2
    die "qel ended with status $status (logs/qel.log)"
fi
[ -s "$out/screen.png" ] || die "qel wrote no screen.png"
# What the run proves. The game folder holds no patch files, so the sample
# palette's sky colour on the screen's colour map can only have come from
# the volume; resource.use (-u) names the resources the run asked for.
if command -v identify >/dev/null; then
    colourmap="$(identify -verbose "$out/screen.png" 2>/dev/null || true)"
    if grep -q '^ *1: (96,160,232)' <<<"$colourmap"; then
        note "palette 999 was read from the volume"
    else
        missing "the screen's colours are not palette 999's: qel did not take it from the volume"
    fi
fi
if grep -Eq '[[:space:]]script[[:space:]]+0+[[:space:]]*$' "$out/game/resource.use" 2>/dev/null; then
    note "the game's script 0 was loaded"
    if grep -q 'sample game: play' "$out/logs/qel.log"; then
        note "the game's play method ran (its debug line is in logs/qel.log)"
    fi
    if grep -q 'The sample game has ended.' "$out/logs/qel.log"; then
        note "the play method ran to its end (quit text: The sample game has ended.)"
    fi
else
    missing "qel does not load the game's scripts yet (script 0 was never asked for)"
fi

if command -v identify >/dev/null; then
    size="$(identify -format '%wx%h' "$out/screen.png")"
    colours="$(identify -format '%k' "$out/screen.png")"
    [ "$size" = 320x200 ] || die "screen.png is $size, not 320x200"
    step "screen.png: $size, $colours colours"
    # The mouse cursor (view 998) alone adds a colour or two.
    if [ "$colours" -le 3 ]; then
        missing "the screen holds only the background and the cursor: the game did not draw (the interpreter does not yet run the game's drawing)"
    fi
else
    step "screen.png: $(stat -c %s "$out/screen.png") bytes (ImageMagick is not installed: not checked)"
fi
echo "sample chain done: outputs in $out"
