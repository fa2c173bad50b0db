#!/usr/bin/env bash
# A fleet on one broker: N loadctl watch --mqtt processes (default 50), each polling its own simulated module
# on its own pseudo-terminal twice a second, all through one mosquitto on 127.0.0.1. Prints the time from a
# reading's acceptance (its time_ms) to a subscriber's receipt, the readings lost (each loadctl's own .jsonl
# against what the subscriber got), each loadctl's CPU (polling included) and the broker's.
#
#     bench/mqtt_fleet.sh [BUILD_DIR]        # N=50 DURATION=60 by default
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
count=${N:-50}
duration=${DURATION:-60}
python=/usr/bin/python3
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'user %s\nlistener %s 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n' "$(id -un)" "$port" \
    > "$work/mosquitto.conf"
/usr/sbin/mosquitto -c "$work/mosquitto.conf" > "$work/broker.log" 2>&1 &
broker=$!
pids+=("$broker")
for i in $(seq -w 1 "$count"); do
    "$build/sim/loadsim" --link "$work/tty$i" > /dev/null 2>&1 &
    pids+=("$!")
done
for i in $(seq -w 1 "$count"); do
    for _ in $(seq 100); do [ -e "$work/tty$i" ] && break; sleep 0.05; done
done
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -t 'loadpanel/+/+/reading' -F '%U %p' > "$work/received" &
pids+=("$!")
sleep 1

watchers=()
for i in $(seq -w 1 "$count"); do
    "$build/cli/loadctl" watch --port "$work/tty$i" --interval 0.5 --duration "${duration}s" --quiet \
        --output "$work/b$i.jsonl" --mqtt "mqtt://127.0.0.1:$port" --mqtt-bench "b$i" 2> "$work/b$i.err" &
    watchers+=("$!")
    pids+=("$!")
done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
sleep 5 # past the start-up
window=$((duration - 10))
declare -A before
for pid in "${watchers[@]}" "$broker"; do before[$pid]=$(ticks "$pid"); done
start=$(date +%s.%N)
sleep "$window"
end=$(date +%s.%N)
: > "$work/cpu"
for pid in "${watchers[@]}"; do echo "loadctl $(( $(ticks "$pid") - before[$pid] ))" >> "$work/cpu"; done
echo "broker $(( $(ticks "$broker") - before[$broker] ))" >> "$work/cpu"
for pid in "${watchers[@]}"; do wait "$pid" || true; done
sleep 2

"$python" - "$work" "$count" "$(getconf CLK_TCK)" "$start" "$end" <<'PY'
import glob, json, os, statistics, sys
work, count, hz, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
seconds = end - start
latencies, got = [], {}
for line in open(os.path.join(work, "received")):
    stamp, payload = line.split(" ", 1)
    reading = json.loads(payload)
    latencies.append(float(stamp) * 1000.0 - reading["time_ms"])
    got.setdefault(reading["bench"], []).append(reading["seq"])
accepted = {os.path.basename(p)[:-6]: sum(1 for _ in open(p)) for p in glob.glob(os.path.join(work, "b*.jsonl"))}
lost = sum(max(0, accepted[b] - len(set(got.get(b, [])))) for b in accepted)
repeated = sum(len(s) - len(set(s)) for s in got.values())
disordered = sum(1 for s in got.values() for a, b in zip(s, s[1:]) if b < a)
latencies.sort()
pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))]
cpu = [line.split() for line in open(os.path.join(work, "cpu"))]
loadctl = sorted(100.0 * int(t) / hz / seconds for name, t in cpu if name == "loadctl")
broker = [100.0 * int(t) / hz / seconds for name, t in cpu if name == "broker"][0]
print(f"benches {count}, readings accepted {sum(accepted.values())}, received {len(latencies)}")
print(f"lost {lost}, repeated {repeated}, out of order {disordered}")
print(f"acceptance to receipt: p50 {pick(0.50):.2f} ms, p99 {pick(0.99):.2f} ms, max {latencies[-1]:.2f} ms")
print(f"loadctl CPU over {seconds:.0f} s: median {statistics.median(loadctl):.3f} %, max {loadctl[-1]:.3f} % of a core")
print(f"broker CPU: {broker:.3f} % of a core")
PY
