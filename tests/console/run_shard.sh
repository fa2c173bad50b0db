#!/bin/sh
# Runs every N-th test case of a Qt Test program, starting with the I-th, so that ctest can run a slow window test
# in pieces side by side. Each case the program lists (a function, or a function with one data row) goes to
# exactly one shard, so no case is left out.
#   run_shard.sh PROGRAM I N
set -eu
program=$1
shard=$2
shards=$3
list=$(mktemp)
trap 'rm -f "$list"' EXIT
"$program" -datatags >"$list" 2>/dev/null # one case a line: class, function, data tag (may hold spaces)
set --
count=0
while read -r class function tag; do
    [ -n "$function" ] || continue
    count=$((count + 1))
    [ $(((count - 1) % shards + 1)) -eq "$shard" ] || continue
    if [ -n "$tag" ]; then
        set -- "$@" "$function:$tag"
    else
        set -- "$@" "$function"
    fi
done <"$list"
[ "$count" -gt 0 ] || { echo "run_shard.sh: $program lists no test cases" >&2; exit 1; }
[ "$#" -gt 0 ] || exit 0
exec "$program" "$@"
