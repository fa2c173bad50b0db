#!/usr/bin/env bash
# Instructions from exec to the first painted window, and a SIGTERM half a second later, under callgrind.
# usage: bench/startup_instructions.sh PROGRAM OUT_FILE [PROGRAM OPTIONS]   (the program runs with --demo)
set -euo pipefail
program=$1
out=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME=$work XDG_CONFIG_HOME=$work/.config QT_QPA_PLATFORM=offscreen LOADPANEL_REPORT_SHOWN=1
valgrind --tool=callgrind --callgrind-out-file="$out" "$program" --demo "$@" >"$work/stdout" 2>"$work/stderr" &
pid=$!
for _ in $(seq 600); do
    [ -s "$work/stdout" ] && break
    sleep 0.1
done
sleep 0.5
kill -TERM "$pid"
wait "$pid" || true
grep -h "^summary:\|^totals:" "$out" | head -1
