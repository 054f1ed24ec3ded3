#!/usr/bin/env bash
# Times kavetra-decode --all on a year-sized archive side by side with the straightforward
# Python script bench/archive_to_csv.py, in one run on the same machine: 1,000,000 made-up
# beacons in 100 daily KISS logs (about 125 MB, read from the page cache) to one CSV table
# (about 250 MB), to JSON lines, and to a table with --sort --dedupe. Goals: the CSV table at
# most 0.2 s for the whole process and at least 80 times faster than the script on a quiet
# machine (60 times while other work loads it); JSON lines within 1.5 times the CSV table's
# time; --sort --dedupe at most 0.8 s; each at most 32 MB peak memory; the satellite's position
# and a station's look for every record (--tle --station) add at most 1 s to the CSV table; the
# map of all of them (--tle --map) at most 2 s. Not part of the tests:
# the figures depend on the machine and on what else runs on it.
#
#   bench/archive-timing.sh [RUNS] [SCRIPT_RUNS]     (default: 10 runs of each kavetra-decode
#                                                     command after 2 warm-up runs, 2 runs of
#                                                     the script)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-10}
script_runs=${2:-2}
files=100
per_file=10000
goal_seconds=0.2
goal_ratio_quiet=80
goal_ratio_busy=60
goal_json_factor=1.5
goal_sorted_seconds=0.8
goal_megabytes=32
goal_positions_seconds=1.0
goal_map_seconds=2.0
elements="$root/tests/data/orbit/kavetra.tle"

source "$root/bench/hyperfine.sh"

# The load before this script's own work (the build, the archive, the script's check): a
# machine that other work loads is held to the lower ratio.
load=$(awk '{ print $1 }' /proc/loadavg)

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
rm -f "$work/decode.csv" "$work/script.csv"

q() { printf '%q' "$1"; }
logs="$(q "$work")/logs/*.kss"
hyperfine --warmup 2 --runs "$runs" --export-csv "$work/decode-times.csv" \
    --command-name "csv" \
    "LC_ALL=C $(q "$decode") --quiet --all $logs --csv $(q "$work/out.csv")" \
    --command-name "json" \
    "LC_ALL=C $(q "$decode") --quiet --all $logs --json $(q "$work/out.json")" \
    --command-name "sorted" \
    "LC_ALL=C $(q "$decode") --quiet --all --sort --dedupe $logs --csv $(q "$work/sorted.csv")" \
    --command-name "positions" \
    "LC_ALL=C $(q "$decode") --quiet --all $logs --tle $(q "$elements") --station 49.01,8.41,115 --csv $(q "$work/positions.csv")" \
    --command-name "map" \
    "LC_ALL=C $(q "$decode") --quiet --all $logs --tle $(q "$elements") --map $(q "$work/map.png")" >&2
rm -f "$work/out.csv" "$work/out.json" "$work/sorted.csv" "$work/positions.csv" "$work/map.png"
hyperfine --runs "$script_runs" --export-csv "$work/script-times.csv" \
    --command-name "archive_to_csv.py" \
    "python3 $(q "$script") $(q "$work/out.csv") $logs" >&2
rm -f "$work/out.csv"

# The peak memory of one run of each, as the kernel counts it for a child.
peaks=$(python3 - "$decode" "$work" <<'PY'
import glob, resource, subprocess, sys
decode, work = sys.argv[1], sys.argv[2]
logs = sorted(glob.glob(work + "/logs/*.kss"))
peaks = []
for options in (["--csv"], ["--json"], ["--sort", "--dedupe", "--csv"]):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    # ru_maxrss of children is the largest of any child: run each in a child of its own.
    out = subprocess.run([sys.executable, "-c", """
import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, env={"LC_ALL": "C"})
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
""", decode, "--quiet", "--all", *logs, *options[:-1], options[-1], work + "/peak.out"],
        check=True, capture_output=True, text=True).stdout
    peaks.append(out.strip())
print(" ".join(peaks))
PY
)
rm -f "$work/peak.out"

# hyperfine's CSV: command,mean,stddev,median,user,system,min,max (seconds).
column() { awk -F, -v name="$1" -v col="$2" '$1 == name { print $col }' "$work/decode-times.csv"; }
script_median=$(awk -F, 'NR == 2 { print $4 }' "$work/script-times.csv")
awk -v d="$(column csv 4)" -v c="$(column csv 5)" -v cs="$(column csv 6)" \
    -v j="$(column json 4)" -v s2="$(column sorted 4)" -v s="$script_median" \
    -v p="$(column positions 4)" -v pc="$(column positions 5)" -v pcs="$(column positions 6)" \
    -v gp="$goal_positions_seconds" -v m="$(column map 4)" -v gmap="$goal_map_seconds" \
    -v peaks="$peaks" -v load="$load" -v gs="$goal_seconds" -v grq="$goal_ratio_quiet" \
    -v grb="$goal_ratio_busy" -v gj="$goal_json_factor" -v gss="$goal_sorted_seconds" \
    -v gm="$goal_megabytes" -v n="$((files * per_file))" -v f="$files" 'BEGIN {
    split(peaks, kb, " ")
    ratio = s / d
    quiet = load < 0.5
    gr = quiet ? grq : grb
    printf "%d beacons in %d daily logs (median of the runs; load average %s before the script: %s):\n", \
        n, f, load, quiet ? "quiet" : "busy"
    printf "  --csv                  %7.3f s  (CPU %.3f s)  %5.1f MB  (goals: at most %.1f s: %s, %d MB: %s)\n", \
        d, c + cs, kb[1] / 1024, gs, (d <= gs) ? "met" : "not met", gm, \
        (kb[1] / 1024 <= gm) ? "met" : "not met"
    printf "  --json                 %7.3f s  (%.2f times the CSV table)  %5.1f MB  (goal: at most %.1f times: %s)\n", \
        j, j / d, kb[2] / 1024, gj, (j / d <= gj) ? "met" : "not met"
    printf "  --sort --dedupe --csv  %7.3f s  %5.1f MB  (goals: at most %.1f s: %s, %d MB: %s)\n", \
        s2, kb[3] / 1024, gss, (s2 <= gss) ? "met" : "not met", gm, \
        (kb[3] / 1024 <= gm) ? "met" : "not met"
    printf "  --tle --station --csv  %7.3f s  (CPU %.3f s)  adds %.3f s  (goal: at most %.1f s: %s)\n", \
        p, pc + pcs, p - d, gp, (p - d <= gp) ? "met" : "not met"
    printf "  --tle --map            %7.3f s  (goal: at most %.1f s: %s)\n", m, gmap, \
        (m <= gmap) ? "met" : "not met"
    printf "  archive_to_csv.py      %7.3f s\n", s
    printf "  kavetra-decode --csv is %.0f times faster   (goal on a %s machine: at least %d: %s)\n", \
        ratio, quiet ? "quiet" : "busy", gr, (ratio >= gr) ? "met" : "not met"
}'
