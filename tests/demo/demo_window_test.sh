#!/bin/sh
# Starts the real program with --demo on a virtual X display and checks that its window appears within 2 s,
# then closes it with SIGTERM. Exit status 77 (skipped) when xvfb-run or xwininfo is missing.
# Usage: demo_window_test.sh PROGRAM
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LOADPANEL_IN_XVFB:-}" ]; then
    for tool in xvfb-run xwininfo; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool not installed"; exit 77; }
    done
    LOADPANEL_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$here/$(basename "$0")" "$program"
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export HOME="$work" XDG_CONFIG_HOME="$work/.config" LOADPANEL_REPORT_SHOWN=1 QT_QPA_PLATFORM=xcb
# Under AddressSanitizer: libxkbcommon-x11 strndup()s a keymap name that is not NUL-terminated within its
# buffer, which strict string checks report although strndup stops at the length it is given.
# On X the platform also talks to D-Bus, whose library keeps an allocation for the process's lifetime.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
    export LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$here/xcb.lsan.supp"
fi

"$program" --demo >"$work/out" 2>"$work/err" &
pid=$!

# Wait up to 2 s (20 x 0.1 s) for the program to say it has painted its window.
shown=no
i=0
while [ $i -lt 20 ]; do
    if grep -q '^loadpanel: window shown$' "$work/out"; then shown=yes; break; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
    i=$((i + 1))
done
if [ $shown != yes ]; then
    echo "FAIL: no window within 2 s"; cat "$work/err"; kill $pid 2>/dev/null; exit 1
fi

# The X server's own view: a mapped top-level window whose title carries the demo mark.
if ! xwininfo -root -tree | grep -F 'demo]' >"$work/tree"; then
    echo "FAIL: the X server shows no window titled as a demo"; xwininfo -root -tree; kill $pid; exit 1
fi
wid=$(awk '{print $1; exit}' "$work/tree")
if ! xwininfo -id "$wid" | grep -q 'Map State: IsViewable'; then
    echo "FAIL: window $wid is not mapped"; xwininfo -id "$wid"; kill $pid; exit 1
fi

kill -TERM $pid
wait $pid
status=$?
if [ $status -ne 0 ]; then echo "FAIL: exit status $status after SIGTERM"; cat "$work/err"; exit 1; fi
if [ "$(od -An -c com.txt | tr -s ' ')" != " 1 \r \n 9 6 0 0 \r \n" ]; then
    echo "FAIL: com.txt not written at shut-down"; od -c com.txt; exit 1
fi
echo "PASS: window $wid shown within 2 s and closed on SIGTERM"
