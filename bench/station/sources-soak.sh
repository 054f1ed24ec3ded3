#!/usr/bin/env bash
# Several receivers into one station: four kavetra-replay servers at 50 beacons/s each, half of
# each one's beacons also played by another (sources 1 and 2 share theirs, 3 and 4 theirs), so
# that COUNT beacons a source make 3 × COUNT distinct ones. Then one source alone playing COUNT
# distinct beacons at the same rate. Checks that every distinct beacon is in the KISS log once
# and has one JSON line, and reports the station's CPU time per distinct beacon and peak
# resident memory for both runs. Goal: four sources at most 1.5 times one source's CPU per
# distinct beacon. Not part of the tests: the figures depend on the machine and on what else
# runs on it.
#
#   bench/station/sources-soak.sh [COUNT]   (default 1500: 30 s of playing)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
count=${1:-1500}
build=${KAVETRA_BUILD_DIR:-$root/build}
cmake --build "$build" -j 2 --target kavetra-station kavetra-replay kavetra-bench-input >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/kavetra-sources.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# 3 × COUNT distinct beacons, cut into the four sources' logs (and the one source's).
"$build/bench/kavetra-bench-input" kiss $((3 * count)) "$work/all.kss"
/usr/bin/python3 - "$work" "$count" <<'PY'
import sys
work, n = sys.argv[1], int(sys.argv[2])
data = open(work + "/all.kss", "rb").read()
parts = [p for p in data.split(b"\xc0") if p]
records, stamp = [], None
for part in parts:
    if part[0] == 0x09:
        stamp = part
    else:
        records.append(b"\xc0" + stamp + b"\xc0\xc0" + part + b"\xc0")
half = n // 2
unique = [records[k * half:(k + 1) * half] for k in range(4)]
shared = [records[4 * half:5 * half], records[5 * half:6 * half]]
for k in range(4):
    mixed = []
    for i in range(half):
        mixed += [unique[k][i], shared[k // 2][i]]
    open(f"{work}/source{k}.kss", "wb").write(b"".join(mixed))
open(work + "/one.kss", "wb").write(b"".join(records[:2 * half]))
PY

# Plays the logs given, one replay each, into one station; prints "distinct cpu_us hwm_kb".
run() {
    local name=$1
    shift
    local folder="$work/$name"
    mkdir -p "$folder"
    local conf="" k=0 ports=()
    for log in "$@"; do
        "$build/src/apps/replay/kavetra-replay" --interval 0.02 --port 0 "$log" \
            >"$folder/replay$k.out" 2>&1 &
        pids+=($!)
        local port=
        for _ in $(seq 1 100); do
            port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$folder/replay$k.out")
            [ -n "$port" ] && break
            sleep 0.1
        done
        conf+="KISS_SOURCE=tcp://127.0.0.1:$port name=s$k"$'\n'
        k=$((k + 1))
    done
    printf '%sJSON_LOG=YES\n' "$conf" >"$folder/conf.ini"
    "$build/src/apps/station/kavetra-station" --config "$folder/conf.ini" \
        --log-path "$folder/logs" --state-dir "$folder/state" --quiet 2>"$folder/station.err" &
    local station=$!
    pids+=($station)
    for _ in $(seq 1 6000); do
        [ "$(grep -c "disconnected from" "$folder/station.err" || true)" -ge "$#" ] && break
        sleep 0.1
    done
    local hwm ticks
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$station/status")
    ticks=$(awk '{print $14 + $15}' "/proc/$station/stat")
    kill -TERM "$station"
    wait "$station" || true
    local distinct logged
    distinct=$(/usr/bin/python3 -c '
import sys
frames = set()
for path in sys.argv[1:]:
    for part in open(path, "rb").read().split(b"\xc0"):
        if part and part[0] != 0x09:
            frames.add(part)
print(len(frames))' "$@")
    logged=$(cat "$folder"/logs/*_kavetra.kss | /usr/bin/python3 -c '
import sys
parts = [p for p in sys.stdin.buffer.read().split(b"\xc0") if p and p[0] != 0x09]
print(len(parts), len(set(parts)))')
    local lines
    lines=$(cat "$folder"/logs/*_kavetra.jsonl | wc -l)
    echo "$name: $distinct distinct beacons; KISS log (frames, distinct): $logged; JSON lines: $lines" >&2
    awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" -v n="$distinct" -v m="$hwm" \
        'BEGIN {printf "%d %.1f %d\n", n, t / hz * 1e6 / n, m}'
}

read -r d4 cpu4 hwm4 < <(run four "$work/source0.kss" "$work/source1.kss" "$work/source2.kss" \
    "$work/source3.kss")
read -r d1 cpu1 hwm1 < <(run one "$work/one.kss")
echo "one source:   $d1 distinct beacons, CPU $cpu1 µs per beacon, peak RSS $((hwm1 / 1024)) MB"
echo "four sources: $d4 distinct beacons (50 % overlap), CPU $cpu4 µs per distinct beacon, peak RSS $((hwm4 / 1024)) MB"
awk -v a="$cpu4" -v b="$cpu1" 'BEGIN {printf "ratio: %.2f (goal at most 1.5)\n", a / b}'
