#!/usr/bin/env bash
# The bash completion offers, for each command, exactly the options its --help lists, whether options come
# before the command or not; before any command, the options loadctl --help lists, and the commands.
#   completion_test.sh LOADCTL COMPLETION_FILE
set -euo pipefail
loadctl=$1
. "$2"
status=0

# What the completion offers for the words given, the last being the one completed.
offered() {
    COMP_WORDS=(loadctl "$@")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    _loadctl
    printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' '
}

# The long options a help text lists: the first word of each option line.
listed() {
    "$loadctl" "$@" --help | awk '/^  -/ {print $1}' | tr ',' '\n' | grep '^--' | sort -u | tr '\n' ' '
}

check() {
    if [ "$2" != "$3" ]; then
        echo "FAIL $1"; echo "  completion: $2"; echo "  help:       $3"; status=1
    fi
}

commands=$("$loadctl" --help | awk '/^Commands:/ {on=1; next} on && /^$/ {exit} on && /^  [a-z]/ {print}' |
           sed -E 's/^  ([a-z, -]*[a-z])  .*/\1/' | tr ',' ' ')
[ -n "$commands" ] || { echo "FAIL no commands in loadctl --help"; exit 1; }
for command in $commands; do
    # cells is a program of its own whose options belong to its subcommands (cells COMMAND --help).
    [ "$command" = cells ] && continue
    want=$(listed "$command")
    check "$command" "$(offered "$command" --)" "$want"
    # serve is a program of its own too: its options come after it.
    [ "$command" = serve ] && continue
    check "--port X $command" "$(offered --port /dev/ttyUSB0 "$command" --)" "$want"
    # A value that is a command's name is still a value.
    check "--label $command test" "$(offered --label "$command" test --)" "$(listed test)"
done
check "before the command" "$(offered --)" "$(listed)"
check "commands" "$(offered "")" "$(echo $commands help | tr ' ' '\n' | sort -u | tr '\n' ' ')"
[ $status -eq 0 ] && echo "completion matches the help of every command"
exit $status
