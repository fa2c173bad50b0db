#!/usr/bin/env bash
# Alternating rounds of startup_bench over several Release bench builds, so load changes hit each alike.
# usage: bench/startup_rounds.sh ROUNDS 'NAME=BUILD_DIR[@PROGRAM][:PROGRAM OPTIONS]' ... [-- STARTUP_BENCH OPTIONS]
# e.g.   bench/startup_rounds.sh 9 before=/tmp/old/build-bench now=build-bench 'en=build-bench:--lang en' \
#            bare=build-bench@bench/bare_window         (PROGRAM: inside BUILD_DIR; the program by default)
# Prints each round's medians (ms); every start gets an empty settings folder.
set -euo pipefail
rounds=$1
shift
configs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    configs+=("$1")
    shift
done
[ $# -gt 0 ] && shift
config_home=$(mktemp -d)
trap 'rm -rf "$config_home"' EXIT
export XDG_CONFIG_HOME=$config_home
for round in $(seq "$rounds"); do
    line="round $round:"
    for config in "${configs[@]}"; do
        name=${config%%=*}
        rest=${config#*=}
        extra=""
        [[ $rest == *:* ]] && extra=${rest#*:}
        rest=${rest%%:*}
        dir=${rest%%@*}
        program=()
        [[ $rest == *@* ]] && program=(--program "$(realpath "$dir/${rest#*@}")")
        # shellcheck disable=SC2086
        median=$("$dir/bench/startup_bench" --runs 20 --warmup 2 "${program[@]}" "$@" -- --demo $extra 2>/dev/null |
            grep -o 'median [0-9.]*' | cut -d' ' -f2)
        line="$line $name=$median"
    done
    echo "$line"
done
