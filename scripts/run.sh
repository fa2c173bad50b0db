#!/usr/bin/env bash
# Installs what is needed, builds and starts the program; with no arguments it runs against the built-in simulated module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_TARGETS="loadpanel loadsim" bash scripts/build.sh
[ $# -eq 0 ] && set -- --demo
exec build/app/loadpanel "$@"
