#!/bin/sh
# isolated_run.sh against a user's environment: every folder a test could read the user's choices from or
# write into is replaced by a fresh one of its own, the platform is offscreen, the exit status comes through
# and the folders are gone afterwards.
#   isolated_run_test.sh PATH/TO/isolated_run.sh
set -u
launcher=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
user=$(mktemp -d) || exit 1
scratch=$(mktemp -d) || exit 1 # the user's TMPDIR, where the launcher makes the test's folder
trap 'rm -rf "$user" "$scratch"' EXIT
mkdir -p "$user/.config/loadpanel"
printf '[General]\nlanguage=en\n' >"$user/.config/loadpanel/loadpanel.conf"
printf '4\r\n115200\r\n' >"$user/com.txt"
fail() { echo "FAIL: $*"; exit 1; }
listing() { (cd "$user" && ls -laR --time-style=full-iso .); }
before=$(listing)

# The inner check prints the test's folder, then fails on the first variable that points outside it.
out=$(cd "$user" && HOME=$user XDG_CONFIG_HOME=$user/.config XDG_DATA_HOME=$user/.local/share \
    XDG_STATE_HOME=$user/.local/state XDG_CACHE_HOME=$user/.cache XDG_RUNTIME_DIR=$user XDG_CONFIG_DIRS=$user \
    TMPDIR=$scratch QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 \
    sh "$launcher" sh -c '
        work=$(dirname "$HOME")
        echo "$work"
        for v in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR TMPDIR PWD; do
            eval "value=\$$v"
            case $value in "$work"/*) ;; *) echo "$v=$value is not the test'"'"'s own"; exit 1 ;; esac
            [ -d "$value" ] || { echo "$v=$value does not exist"; exit 1; }
            [ -w "$value" ] || { echo "$v=$value is not writable"; exit 1; }
        done
        [ -z "$(ls -A "$XDG_CONFIG_HOME")" ] || { echo "the config folder is not empty"; exit 1; }
        [ ! -e com.txt ] || { echo "the current folder holds a com.txt"; exit 1; }
        [ "$(stat -c %a "$XDG_RUNTIME_DIR")" = 700 ] || { echo "the runtime folder is open to others"; exit 1; }
        [ "$QT_QPA_PLATFORM" = offscreen ] || { echo "QT_QPA_PLATFORM=$QT_QPA_PLATFORM"; exit 1; }
        [ -z "${XDG_CONFIG_DIRS+set}${QT_SCALE_FACTOR+set}" ] || { echo "the user'"'"'s lists and scale reach it"; exit 1; }
        touch "$HOME/written" "$TMPDIR/written"
        exit 3')
status=$?
work=$(echo "$out" | head -n 1)
[ $status -eq 3 ] || fail "exit status $status instead of 3: $out"
case $work in "$scratch"/loadpanel-test.*) ;; *) fail "the test's folder $work is not in TMPDIR" ;; esac
[ ! -e "$work" ] || fail "the test's folder $work was left behind"
[ "$(listing)" = "$before" ] || fail "the user's folder was written"

# A program named relative to the folder ctest starts it in is still found.
mkdir "$user/bin"
printf '#!/bin/sh\nexit 0\n' >"$user/bin/prog"
chmod +x "$user/bin/prog"
(cd "$user" && sh "$launcher" bin/prog) || fail "a program given by a relative path was not run"
echo "PASS"
