#!/bin/sh
# Runs one test in folders of its own, so that nothing the user has chosen in the program (language, broker,
# com.txt ...) reaches it and nothing it writes lands in the user's folders: a fresh HOME with its XDG config,
# data, state, cache and runtime folders, a TMPDIR and a current folder inside it, all removed afterwards.
# Window tests get the offscreen platform; an Xvfb test sets xcb itself. tests/CMakeLists.txt puts every test
# and every gtest listing through this script.
#   isolated_run.sh PROGRAM [ARGUMENTS...]
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/loadpanel-test.XXXXXX") || exit 1
home=$work/home
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$work/runtime" "$work/tmp" \
    "$work/cwd" || exit 1
chmod 700 "$work/runtime"
HOME=$home
XDG_CONFIG_HOME=$home/.config
XDG_DATA_HOME=$home/.local/share
XDG_STATE_HOME=$home/.local/state
XDG_CACHE_HOME=$home/.cache
XDG_RUNTIME_DIR=$work/runtime
TMPDIR=$work/tmp
QT_QPA_PLATFORM=offscreen
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR TMPDIR QT_QPA_PLATFORM
# The system-wide lists and the display settings are the user's choices too.
unset XDG_CONFIG_DIRS XDG_DATA_DIRS QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_STYLE_OVERRIDE
# Relative paths keep meaning what they meant under ctest: the program is found before leaving its folder.
case $1 in
*/*) program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") ;;
*) program=$1 ;;
esac
shift
cd "$work/cwd" || exit 1
# Not exec: the folders go when the test ends (a test ctest kills for its timeout leaves them in TMPDIR).
"$program" "$@"
status=$?
cd / && chmod -R u+rwX "$work" 2>/dev/null
rm -rf "$work"
exit $status
