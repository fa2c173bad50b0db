# Sourced by the loadctl bench scripts: simulated modules on links in a scratch folder, all stopped at exit.
#   loadsim=PATH; . bench/loadsim_links.sh; start_sim ARGS...   (the link's path is then in $link, its PID in $sim)
scratch=$(mktemp -d)
sims=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

start_sim() {
    link=$scratch/tty$RANDOM$RANDOM
    "$loadsim" --link "$link" "$@" >/dev/null &
    sim=$!
    sims+=("$sim")
    for _ in $(seq 50); do [ -e "$link" ] && return; sleep 0.1; done
    echo "loadsim did not start" >&2; exit 1
}
stop_sim() { kill "$sim"; wait "$sim" 2>/dev/null || true; }

# Median of numbers on stdin.
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
