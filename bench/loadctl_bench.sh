#!/usr/bin/env bash
# loadctl beside mbpoll on the simulated module, measured in one run: time per read at 9600 and 115200 baud
# against mbpoll and the wire time, four modules round-robin against the wire limit, start-up (hyperfine) and
# peak memory (/usr/bin/time -v).
#   bench/loadctl_bench.sh BUILD_DIR [WATCH_SECONDS=60]
set -euo pipefail
build=$1
watch_seconds=${2:-60}
loadctl=$build/cli/loadctl
loadsim=$build/sim/loadsim
. "$(dirname "$0")/loadsim_links.sh"

# ms per read of loadctl watch --interval 0 over 200 reads: (last elapsed - first elapsed) / 199.
loadctl_per_read() {
    "$loadctl" watch --port "$1" --interval 0 --count 200 --csv --quiet |
        awk -F, 'NR==2 {first=$2} NR>1 {last=$2} END {printf "%.2f\n", (last-first)*1000/199}'
}

# ms per read of mbpoll: its poll period over 10 s (the frames it reports at Ctrl-C), less its 10 ms pause. Each run
# gets a fresh module: a second mbpoll on the same pseudo-terminal gets no replies at all.
mbpoll_per_read() {
    local polls own
    own=$scratch/mbpoll$RANDOM
    "$loadsim" --link "$own" --baud "$1" >/dev/null &
    local pid=$!
    for _ in $(seq 50); do [ -e "$own" ] && break; sleep 0.1; done
    polls=$(timeout -s INT 10 mbpoll -m rtu -b "$1" -P none -a 1 -t 4 -r 1 -c 18 -l 10 "$own" 2>/dev/null |
                awk '/frames transmitted/ {print $1}')
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v n="$polls" 'BEGIN {printf "%.2f\n", 10000/n - 10}'
}

echo "== Time per read, median of 3 runs each, side by side (loadsim, answer delay 10 ms)"
printf '%-8s %-10s %-10s %-10s %-10s %-10s\n' baud loadctl mbpoll wire ratio_mb ratio_wire
for baud in 9600 115200; do
    start_sim --baud "$baud"
    ours=$(for _ in 1 2 3; do loadctl_per_read "$link"; done | median)
    theirs=$(for _ in 1 2 3; do mbpoll_per_read "$baud"; done | median)
    wire=$(awk -v b="$baud" 'BEGIN {printf "%.2f\n", (8 + 41) * 10 * 1000 / b + 10}')
    printf '%-8s %-10s %-10s %-10s %-10s %-10s\n' "$baud" "$ours" "$theirs" "$wire" \
        "$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.3f", a/b}')" \
        "$(awk -v a="$ours" -v b="$wire" 'BEGIN {printf "%.3f", a/b}')"
done

echo
echo "== Four modules on one bus at 9600, round-robin (watch --address 1-4 --interval 0, 200 reads)"
start_sim --baud 9600 --slave 1,2,3,4
per_read=$("$loadctl" watch --port "$link" --address 1-4 --interval 0 --count 50 --csv --quiet |
           awk -F, 'NR==2 {first=$2} NR>1 {last=$2} END {printf "%.3f\n", (last-first)*1000/199}')
awk -v p="$per_read" 'BEGIN {
    wire = (8 + 41) * 10 * 1000 / 9600 + 10
    printf "%.2f readings/s; wire limit %.2f readings/s; ratio %.3f\n", 1000/p, 1000/wire, wire/p }'

echo
echo "== Start-up of one read: loadctl read vs mbpoll -1 (hyperfine, paired)"
start_sim --baud 9600
hyperfine -N --warmup 3 --runs 30 --style basic \
    "$loadctl read --port $link" "mbpoll -m rtu -b 9600 -P none -a 1 -t 4 -r 1 -c 18 -1 $link" 2>&1 |
    grep -E 'Time|±|faster|Benchmark'

echo
echo "== Peak memory (/usr/bin/time -v, maximum resident set size)"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {printf "%d kB\n", $2}'; }
echo "read:                         $(peak "$loadctl" read --port "$link")"
echo "watch ${watch_seconds} s at 0.5 s:           $(peak "$loadctl" watch --port "$link" --duration "$watch_seconds" --quiet --output "$scratch/w.csv")"
echo "watch ${watch_seconds} s, back to back:      $(peak "$loadctl" watch --port "$link" --interval 0 --duration "$watch_seconds" --quiet --output "$scratch/w.jsonl")"
