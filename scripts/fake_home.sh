#!/usr/bin/env bash
# Builds a home folder that holds what a user of the program has chosen, for running the tests under it:
# English from the 语言 menu, a broker enabled at an address nothing listens on, the capacity test dialog's
# last values, a com.txt for COM4 at 115200 and a documents folder of their own. Prints the folder.
#   fake_home.sh [FOLDER]     (a new temporary folder when none is given; FOLDER must not exist or be empty)
# Then: HOME=FOLDER XDG_CONFIG_HOME=FOLDER/.config ctest ... from inside FOLDER. The tests must pass all the same
# and leave it as it was (.ci/run checks both).
set -euo pipefail
home=${1:-$(mktemp -d "${TMPDIR:-/tmp}/loadpanel-fake-home.XXXXXX")}
mkdir -p "$home"
if [ -n "$(ls -A "$home")" ]; then
    echo "fake_home.sh: $home is not empty" >&2
    exit 2
fi
mkdir -p "$home/.config/loadpanel" "$home/.local/share" "$home/.cache" "$home/文档/loadpanel"

# Port 9 (discard) on loopback: nothing listens there, so every connection attempt is refused.
cat >"$home/.config/loadpanel/loadpanel.conf" <<'EOF'
[General]
language=en

[mqtt]
enabled=true
url=mqtt://bench@127.0.0.1:9
bench=bench-7
prefix=lab/loadpanel
discovery=true
discovery_prefix=homeassistant
control=true
insecure_control=true
queue_limit=100

[capacity_test]
last="{\"format\": \"loadpanel-test-settings\", \"version\": 1, \"label\": \"cell 18650 #7\", \"rated_capacity_mah\": 2600, \"current_a\": 1.5, \"cutoff_v\": 3.05, \"power_limit_w\": 25, \"baud_code\": 1, \"open_circuit_v\": 0, \"start_ms\": 0, \"log\": \"\", \"rules\": {\"voltage_at_or_below_v\": 3.1, \"voltage_readings\": 4, \"capacity_ah\": 3, \"energy_wh\": 10, \"duration_s\": 14400, \"temperature_c\": 60, \"protection_trip\": false, \"output_found_off\": false, \"current_collapse\": false, \"collapse_below_a\": 0.05, \"collapse_readings\": 8}}"
EOF

# The documents folder under another name, as a desktop in another language sets it.
cat >"$home/.config/user-dirs.dirs" <<'EOF'
XDG_DOCUMENTS_DIR="$HOME/文档"
EOF

# com.txt in the folder the program starts in: COM4 at 115200.
printf '4\r\n115200\r\n' >"$home/com.txt"
echo "$home"
