#!/bin/sh
# Runs a window test on a virtual X display with the xcb platform instead of offscreen.
# Exit status 77 (skipped) when xvfb-run is missing. Usage: run_in_xvfb.sh TEST [ARGUMENTS...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: xvfb-run not installed"; exit 77; }
# Under AddressSanitizer, the X platform's own libraries: see tests/demo/demo_window_test.sh.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
    export LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$here/../demo/xcb.lsan.supp"
fi
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
