#!/usr/bin/env bash
# Times the whole kavetra-decode process with hyperfine (many runs, the median counts): a
# made-up KISS log of 10000 beacons to CSV, whose goal is a median of at most 6 ms, the same
# log read and decoded with only a one-record report written, and the start-up alone. Not part
# of the tests: the figures depend on the machine and on what else runs on it.
#
#   bench/decode-timing.sh [RUNS]     (default: 300 runs after 30 warm-up runs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-300}
goal_ms=6

source "$root/bench/hyperfine.sh"

if [ ! -d "$root/build" ]; then
    "$root/tools/setup.sh"
fi
cmake --build "$root/build" -j 2 --target kavetra-decode kavetra-bench-input >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/build/bench/kavetra-bench-input" kiss 10000 "$work/day.kss"
decode=$(printf '%q' "$root/build/src/apps/decode/kavetra-decode")
log=$(printf '%q' "$work/day.kss")
csv=$(printf '%q' "$work/out.csv")

hyperfine --shell=none --warmup 30 --runs "$runs" --export-csv "$work/times.csv" \
    --command-name "10000 beacons to CSV" "$decode --quiet $log --csv $csv" \
    --command-name "10000 beacons to a report" "$decode --quiet $log --tlm /dev/null" \
    --command-name "start-up (--version)" "$decode --version" >&2

echo "median of $runs runs (and the mean CPU time, user + system, which other load disturbs less):"
# hyperfine's CSV: command,mean,stddev,median,user,system,min,max (seconds).
awk -F, -v goal="$goal_ms" 'NR > 1 {
    median = $4 * 1000
    line = sprintf("  %-28s %7.2f ms  (CPU %5.2f ms)", $1, median, ($5 + $6) * 1000)
    if (NR == 2) {
        line = line sprintf("   (goal: at most %d ms: %s)", goal, median <= goal ? "met" : "not met")
    }
    print line
}' "$work/times.csv"
