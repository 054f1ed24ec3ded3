#!/usr/bin/env bash
# Times kavetra-decode --all on a year-sized archive side by side with the straightforward
# Python script bench/archive_to_csv.py, in one run on the same machine: 1,000,000 made-up
# beacons in 100 daily KISS logs (about 125 MB, read from the page cache) to one CSV table
# (about 250 MB). Goals: kavetra-decode at least 60 times faster than the script, at most 1 s
# for the whole process, at most 32 MB peak memory. Not part of the tests: the figures depend on
# the machine and on what else runs on it.
#
#   bench/archive-timing.sh [RUNS] [SCRIPT_RUNS]     (default: 10 runs of kavetra-decode after 2
#                                                     warm-up runs, 2 runs of the script)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-10}
script_runs=${2:-2}
files=100
per_file=10000
goal_seconds=1
goal_ratio=60
goal_megabytes=32

source "$root/bench/hyperfine.sh"

if [ ! -d "$root/build" ]; then
    "$root/tools/setup.sh"
fi
cmake --build "$root/build" -j 2 --target kavetra-decode kavetra-bench-archive >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/build/bench/kavetra-bench-archive" "$work/logs" "$files" "$per_file"
# Read from the page cache, as the goal says.
cat "$work"/logs/*.kss >/dev/null
decode="$root/build/src/apps/decode/kavetra-decode"
script="$root/bench/archive_to_csv.py"

# The script does the same: its table equals kavetra-decode's.
LC_ALL=C "$decode" --quiet --all "$work"/logs/*.kss --csv "$work/decode.csv"
python3 "$script" "$work/script.csv" "$work"/logs/*.kss
if cmp -s "$work/decode.csv" "$work/script.csv"; then
    echo "the script's table equals kavetra-decode's ($(wc -l <"$work/decode.csv") lines)"
else
    echo "archive-timing.sh: the script's table differs from kavetra-decode's" >&2
    exit 1
fi

q() { printf '%q' "$1"; }
logs="$(q "$work")/logs/*.kss"
hyperfine --warmup 2 --runs "$runs" --export-csv "$work/decode-times.csv" \
    --command-name "kavetra-decode --all" \
    "LC_ALL=C $(q "$decode") --quiet --all $logs --csv $(q "$work/out.csv")" >&2
hyperfine --runs "$script_runs" --export-csv "$work/script-times.csv" \
    --command-name "archive_to_csv.py" \
    "python3 $(q "$script") $(q "$work/out.csv") $logs" >&2

# The peak memory of one run, as the kernel counts it for a child.
peak_kb=$(python3 - "$decode" "$work" <<'PY'
import glob, resource, subprocess, sys
decode, work = sys.argv[1], sys.argv[2]
subprocess.run([decode, "--quiet", "--all", *sorted(glob.glob(work + "/logs/*.kss")), "--csv",
                work + "/out.csv"], check=True, env={"LC_ALL": "C"})
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
)

# hyperfine's CSV: command,mean,stddev,median,user,system,min,max (seconds).
decode_median=$(awk -F, 'NR == 2 { print $4 }' "$work/decode-times.csv")
decode_cpu=$(awk -F, 'NR == 2 { print $5 + $6 }' "$work/decode-times.csv")
script_median=$(awk -F, 'NR == 2 { print $4 }' "$work/script-times.csv")
awk -v d="$decode_median" -v c="$decode_cpu" -v s="$script_median" -v kb="$peak_kb" \
    -v gs="$goal_seconds" -v gr="$goal_ratio" -v gm="$goal_megabytes" \
    -v n="$((files * per_file))" -v f="$files" 'BEGIN {
    ratio = s / d
    mb = kb / 1024
    printf "%d beacons in %d daily logs to one CSV table (median of the runs):\n", n, f
    printf "  kavetra-decode --all   %7.3f s  (CPU %.3f s)   (goal: at most %d s: %s)\n", \
        d, c, gs, (d <= gs) ? "met" : "not met"
    printf "  archive_to_csv.py      %7.3f s\n", s
    printf "  kavetra-decode is %.0f times faster   (goal: at least %d: %s)\n", \
        ratio, gr, (ratio >= gr) ? "met" : "not met"
    printf "  peak memory %.1f MB   (goal: at most %d MB: %s)\n", mb, gm, \
        (mb <= gm) ? "met" : "not met"
}'
