#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need; a no-op once they are there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config dpkg-dev help2man
    qt6-base-dev qt6-serialport-dev libxlsxwriter-dev libminizip-dev libgl-dev
    qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
    qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
    fonts-noto-cjk
    nlohmann-json3-dev libcli11-dev
    libgtest-dev libbenchmark-dev
    mbpoll python3-openpyxl python3-jsonschema poppler-utils
    libmosquitto-dev mosquitto mosquitto-clients openssl
    xvfb xauth x11-utils time dbus-daemon
    clang libclang-rt-14-dev clang-format
    libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev postgresql-15
    qt6-websockets-dev libjs-chart.js libjs-dygraphs
    chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
