#!/usr/bin/env bash
# loadctl's figures against a peer in the same run, on loadsim (answer delay 10 ms):
#   - time per read at 9600 and 115200 against mbpoll, from the times strace gives their read requests, over
#     ROUNDS alternating rounds (median);
#   - four modules round-robin at 9600 against the pseudo-terminal's floor (the 41-byte reply plus the answer delay);
#   - one `loadctl read` against `mbpoll -1`, wall time (hyperfine, paired);
#   - one `loadctl read` against bench/bare_read, CPU (user + system, median of RUNS alternating runs).
#   bench/loadctl_figures.sh BUILD_DIR      (ROUNDS=5 RUNS=40 by default)
set -euo pipefail
build=$1
rounds=${ROUNDS:-5}
runs=${RUNS:-40}
loadctl=$build/cli/loadctl
loadsim=$build/sim/loadsim
bare=$build/bench/bare_read
. "$(dirname "$0")/loadsim_links.sh"

# ms from one read request to the next in an strace log: (last - first) / (count - 1), less PAUSE ms.
request_period() {
    python3 - "$1" "${2:-0}" <<'PY'
import re, sys
times = [float(line.split()[1]) for line in open(sys.argv[1])
         if re.search(r'write\(\d+, "\\1\\3\\0\\0\\0\\22', line)]
print("%.3f" % ((times[-1] - times[0]) * 1000 / (len(times) - 1) - float(sys.argv[2])))
PY
}

trace() { strace -f --seccomp-bpf -ttt -e trace=write -o "$@"; }

echo "== Time per read (strace'd request times, median of $rounds alternating rounds)"
printf '%-8s %-10s %-10s %-8s\n' baud loadctl mbpoll ratio
for baud in 9600 115200; do
    ours=()
    theirs=()
    for _ in $(seq "$rounds"); do
        start_sim --baud "$baud"
        trace "$scratch/l.txt" "$loadctl" watch --port "$link" --interval 0 --count 200 --csv --quiet >/dev/null
        ours+=("$(request_period "$scratch/l.txt")")
        stop_sim
        # A second mbpoll on the same pseudo-terminal gets no replies at all: each gets a fresh module.
        start_sim --baud "$baud"
        trace "$scratch/m.txt" timeout -s INT 10 mbpoll -m rtu -b "$baud" -P none -a 1 -t 4 -r 1 -c 18 -l 10 \
            "$link" >/dev/null 2>&1 || true
        theirs+=("$(request_period "$scratch/m.txt" 10)")
        stop_sim
    done
    a=$(printf '%s\n' "${ours[@]}" | median)
    b=$(printf '%s\n' "${theirs[@]}" | median)
    printf '%-8s %-10s %-10s %-8s   (rounds: %s | %s)\n' "$baud" "$a" "$b" \
        "$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", a/b}')" "${ours[*]}" "${theirs[*]}"
done

echo
echo "== Four modules on one line at 9600 (watch --address 1-4 --interval 0, 200 reads, median of $rounds)"
start_sim --baud 9600 --slave 1,2,3,4
per=()
for _ in $(seq "$rounds"); do
    per+=("$("$loadctl" watch --port "$link" --address 1-4 --interval 0 --count 50 --csv --quiet |
             awk -F, 'NR==2 {first=$2} NR>1 {last=$2} END {printf "%.3f\n", (last-first)*1000/199}')")
done
stop_sim
p=$(printf '%s\n' "${per[@]}" | median)
awk -v p="$p" 'BEGIN {
    floor = 41 * 10 * 1000 / 9600 + 10
    printf "%.2f readings/s; the floor %.2f readings/s; ratio %.3f\n", 1000/p, 1000/floor, floor/p }'

echo
echo "== One read: loadctl read vs mbpoll -1 (hyperfine, paired)"
start_sim --baud 9600
hyperfine -N --warmup 3 --runs 30 --style basic \
    "$loadctl read --port $link" "mbpoll -m rtu -b 9600 -P none -a 1 -t 4 -r 1 -c 18 -1 $link" 2>&1 |
    grep -E 'Time|±|faster|Benchmark'

echo
echo "== One read's CPU: loadctl read vs bare_read (user + system, median of $runs alternating runs)"
python3 - "$runs" "$loadctl" "$bare" "$link" <<'PY'
import os, statistics, subprocess, sys
runs, loadctl, bare, link = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def cpu_ms(argv):
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s failed" % argv[0])
    return (usage.ru_utime + usage.ru_stime) * 1000
ours, bares = [], []
for _ in range(3):
    cpu_ms([loadctl, "read", "--port", link]); cpu_ms([bare, link, "9600"])
for _ in range(runs):
    ours.append(cpu_ms([loadctl, "read", "--port", link]))
    bares.append(cpu_ms([bare, link, "9600"]))
a, b = statistics.median(ours), statistics.median(bares)
print("loadctl read %.2f ms, bare_read %.2f ms, ratio %.3f" % (a, b, a / b))
PY
