#!/usr/bin/env bash
# Soak run of kavetra-station: a made-up KISS log of COUNT beacons (default 1,000,000) played by
# kavetra-replay --fast, as fast as loopback carries it, into one station with the JSON-lines
# log on. Then checks that none was lost (the station's KISS log holds every frame, byte for
# byte, and one JSON line per beacon) and reports the station's peak resident memory and CPU
# time per beacon. Goals: none lost, peak RSS at most 30 MB, CPU at most 20 µs per beacon.
# Not part of the tests: the figures depend on the machine and on what else runs on it.
#
#   bench/station/soak.sh [COUNT] [--verbose]   (--verbose: with the line per beacon)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
count=${1:-1000000}
quiet=--quiet
if [ "${2:-}" = "--verbose" ]; then
    quiet=
fi
build=${KAVETRA_BUILD_DIR:-$root/build}

if [ ! -d "$build" ]; then
    "$root/tools/setup.sh"
fi
cmake --build "$build" -j 2 --target kavetra-station kavetra-replay kavetra-bench-input >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/kavetra-soak.XXXXXX")
replay_pid=
station_pid=
cleanup() {
    [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null || true
    [ -n "$replay_pid" ] && kill "$replay_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/kavetra-bench-input" kiss "$count" "$work/in.kss"
"$build/src/apps/replay/kavetra-replay" --fast --port 0 "$work/in.kss" >"$work/replay.out" 2>&1 &
replay_pid=$!
port=
for _ in $(seq 1 600); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/replay.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/replay.out" >&2; echo "soak.sh: the replay did not start" >&2; exit 1; }

printf 'TCP_SERVER=127.0.0.1\nTCP_PORT=%s\nJSON_LOG=YES\n' "$port" >"$work/conf.ini"
start=$(date +%s.%N)
"$build/src/apps/station/kavetra-station" --config "$work/conf.ini" --log-path "$work/logs" \
    --state-dir "$work/state" $quiet 2>"$work/station.err" &
station_pid=$!

# The replay ends after its last frame once the station has read everything; the station then
# says that the server went away.
wait "$replay_pid" || true
replay_pid=
for _ in $(seq 1 3000); do
    grep -q "disconnected from" "$work/station.err" && break
    sleep 0.1
done
end=$(date +%s.%N)

hwm_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$station_pid/status")
ticks=$(awk '{print $14 + $15}' "/proc/$station_pid/stat")
hz=$(getconf CLK_TCK)
kill -TERM "$station_pid"
wait "$station_pid" && status=0 || status=$?
station_pid=

logged=$(cat "$work"/logs/*_kavetra.jsonl | wc -l)
in_size=$(stat -c %s "$work/in.kss")
log_size=$(cat "$work"/logs/*_kavetra.kss | wc -c)
# The made-up log and the station's log both hold a 30-byte timestamp frame before each beacon
# frame; the frames themselves must match byte for byte.
frames_equal=no
if cmp -s <(cat "$work"/logs/*_kavetra.kss | LC_ALL=C sed -z 's/\xc0\x09[^\xc0]*\xc0//g') \
          <(LC_ALL=C sed -z 's/\xc0\x09[^\xc0]*\xc0//g' "$work/in.kss"); then
    frames_equal=yes
fi

cpu_us=$(awk -v t="$ticks" -v hz="$hz" -v n="$count" 'BEGIN {printf "%.2f", t / hz * 1e6 / n}')
wall=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}')
rss_mb=$(awk -v k="$hwm_kb" 'BEGIN {printf "%.1f", k / 1024}')
echo "beacons sent:        $count"
echo "JSON lines logged:   $logged"
echo "KISS log bytes:      $log_size (made-up log $in_size)"
echo "frames identical:    $frames_equal"
echo "station exit status: $status"
echo "wall time:           $wall s"
echo "peak RSS:            $rss_mb MB (goal <= 30)"
echo "CPU per beacon:      $cpu_us us (goal <= 20)"
tail -n 3 "$work/station.err"

ok=1
[ "$logged" -eq "$count" ] || ok=0
[ "$log_size" -eq "$in_size" ] || ok=0
[ "$frames_equal" = yes ] || ok=0
[ "$status" -eq 0 ] || ok=0
awk -v r="$rss_mb" 'BEGIN {exit !(r <= 30)}' || ok=0
awk -v c="$cpu_us" 'BEGIN {exit !(c <= 20)}' || ok=0
if [ "$ok" -eq 1 ]; then
    echo "soak: all goals met"
else
    echo "soak: GOAL MISSED" >&2
    exit 1
fi
