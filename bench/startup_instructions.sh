#!/usr/bin/env bash
# Instructions from exec to the first painted window, and to a SIGTERM half a second later, under callgrind.
# usage: bench/startup_instructions.sh PROGRAM OUT_FILE [PROGRAM OPTIONS]   (the program runs with --demo)
# The first paint's report line is the program's one puts(), so callgrind dumps just before it: OUT_FILE.1
# holds the instructions to the first paint, OUT_FILE those after it. Prints both counts and their sum.
set -euo pipefail
program=$1
out=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME=$work XDG_CONFIG_HOME=$work/.config QT_QPA_PLATFORM=offscreen LOADPANEL_REPORT_SHOWN=1
rm -f "$out" "$out".*
valgrind --tool=callgrind --dump-before=puts --callgrind-out-file="$out" "$program" --demo "$@" \
    >"$work/stdout" 2>"$work/stderr" &
pid=$!
for _ in $(seq 600); do
    [ -s "$work/stdout" ] && break
    sleep 0.1
done
sleep 0.5
kill -TERM "$pid"
wait "$pid" || true
count() { grep -h "^summary:" "$1" | head -1 | cut -d' ' -f2; }
first=$(count "$out.1")
after=$(count "$out")
echo "to the first paint: $first; after it, to the end: $after; whole run: $((first + after))"
