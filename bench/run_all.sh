#!/usr/bin/env bash
# Builds the Release benchmark tree and runs every benchmark once, one after the other, printing the figures.
# The ten-minute soak is not included; bench/README.md gives its command line.
#   bench/run_all.sh [BUILD_DIR=build-bench]
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-build-bench}
bin=$build_dir/bench
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

section() { printf '\n== %s\n' "$1"; }

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DLOADPANEL_BENCH=ON -DLOADPANEL_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j8 >/dev/null

section "Machine"
date -u '+%Y-%m-%d %H:%M UTC'
echo "commit $(git -C "$source_dir" rev-parse --short HEAD), $(nproc) cores, $(uptime | sed 's/.*load average/load average/')"

section "Start-up to the first painted window"
"$bin/startup_bench" --runs 20 --warmup 2 2>/dev/null
"$bin/startup_bench" --runs 20 --warmup 2 -- --demo 2>/dev/null
if command -v xvfb-run >/dev/null; then
    xvfb-run -a "$bin/startup_bench" --runs 20 --warmup 2 --platform xcb -- --demo 2>/dev/null
fi

section "Window CPU, idle and polling (60 s each)"
"$bin/window_cpu" --seconds 60 2>/dev/null
if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a "$bin/window_cpu" --seconds 60 2>/dev/null
fi
section "Window CPU, where it goes (30 s each): never painted; module bytes in bursts as USB adapters deliver"
"$bin/window_cpu" --seconds 30 --hidden 2>/dev/null
"$bin/window_cpu" --seconds 30 --sim-baud 1000000 2>/dev/null

section "Poll interval at the module and reply-check timing (100 polls, 30 reads)"
QT_QPA_PLATFORM=offscreen "$bin/console_bench" 100 30 2>/dev/null

section "Judge and decode (Google Benchmark, 5 repetitions)"
"$bin/protocol_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1

section "Instructions per call (callgrind; difference of 11000 and 1000 calls over 10000)"
for what in request judge judge-decode; do
    for n in 1000 11000; do
        valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.$what.$n" "$bin/protocol_calls" "$what" "$n" \
            >/dev/null 2>&1
    done
    few=$(awk '/^(summary|totals):/ {print $2; exit}' "$scratch/cg.$what.1000")
    many=$(awk '/^(summary|totals):/ {print $2; exit}' "$scratch/cg.$what.11000")
    echo "$what: $(((many - few) / 10000)) instructions per call"
done

section "Recording (log_bench)"
"$bin/log_bench" --folder "$scratch"

section "Peak memory of openpyxl write-only, 65533 rows (the row texts are built in memory first)"
/usr/bin/time -f '%M' -o "$scratch/py.idle" /usr/bin/python3 -c 'import openpyxl'
/usr/bin/time -f '%M' -o "$scratch/py.rss" /usr/bin/python3 "$source_dir/bench/openpyxl_write.py" \
    "$scratch/openpyxl.xlsx" 65533 >/dev/null
echo "openpyxl peak RSS: import alone $(tail -n 1 "$scratch/py.idle") kB, writing 65533 rows $(tail -n 1 "$scratch/py.rss") kB"

section "Simulated module: reply time"
"$bin/loadsim_latency" --count 200
"$bin/loadsim_latency" --count 100 --baud 4800

section "Simulated module: idle CPU over 60 s (loadsim, nobody talking to it)"
/usr/bin/time -f '%U %S %e' -o "$scratch/loadsim.time" timeout -s INT 60 "$build_dir/sim/loadsim" \
    --link "$scratch/loadsim.pty" >/dev/null 2>&1 || true
read -r user system wall < <(tail -n 1 "$scratch/loadsim.time")
awk -v u="$user" -v s="$system" -v w="$wall" \
    'BEGIN { printf "loadsim idle: user %.2f s + system %.2f s over %.1f s = %.3f %% of a core\n", u, s, w, 100 * (u + s) / w }'

section "Capacity test: stop rules per reading, summary and report for a 50-hour run (capacity_bench)"
"$bin/capacity_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E 'median|Benchmark'

section "Discharge programs: the engine per reading, writes per hour and accuracy on the model (program_bench)"
"$bin/program_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E 'median|Benchmark'

section "Chart: a reading's cost, the redraw of a 50-hour run after a zoom or resize (chart_bench, 5 repetitions)"
"$bin/chart_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E 'median|Benchmark'

section "Chart: peak memory with 0 and 360000 kept readings, chart window open (chart_memory)"
for n in 0 360000; do
    /usr/bin/time -f '%M' -o "$scratch/chart.$n" "$bin/chart_memory" "$n" 2>/dev/null
    echo "$n readings: peak RSS $(tail -n 1 "$scratch/chart.$n") kB"
done
awk -v a="$(tail -n 1 "$scratch/chart.0")" -v b="$(tail -n 1 "$scratch/chart.360000")" \
    'BEGIN { printf "chart memory: %.1f bytes a reading\n", (b - a) * 1024 / 360000 }'

section "Cell library: cells list over 100,000 cells and 1,000,000 results, a tag's 1,000 cells, the matcher (cells_bench)"
"$bin/cells_bench" "$scratch"

section "MQTT fleet: 50 loadctl watch --mqtt on one mosquitto, 60 s (mqtt_fleet.sh)"
bash "$source_dir/bench/mqtt_fleet.sh" "$build_dir"

section "Chart: polling CPU with the chart shown, beside a bare QChartView, and late in a 50-hour run (60 s each)"
if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a "$bin/chart_cpu" --seconds 60 2>/dev/null
fi
