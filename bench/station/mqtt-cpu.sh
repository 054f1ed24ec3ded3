#!/usr/bin/env bash
# The station's CPU per beacon with MQTT on and without: the same made-up KISS log played by
# kavetra-replay into a station with the JSON-lines log on, once with no forwarding target and
# once publishing to Debian's mosquitto (started here on a free loopback port, persistence off,
# one mosquitto_sub reading every beacon as a subscriber would). Two ways: at a live pace
# (PACED beacons, default 10,000, one every 2 ms: each beacon read, logged and published on its
# own) and as a flood (--fast, FLOOD beacons, default 100,000: the backlog of a replay, read in
# large chunks, published in batches of up to 500). The CPU is the station process's (every
# thread: the MQTT network runs on one of its own), counted until every beacon is logged and,
# with MQTT, acknowledged by the broker. Goal: at the live pace, with MQTT at most 1.5 times the
# CPU per beacon without. The flood's ratio is told too: there the station spends so little on
# a beacon that the MQTT client's own system calls (libmosquitto writes each message, a byte
# into its wake-up socket pair, and reads each PUBACK in three reads) outweigh it.
# Not part of the tests: the figures depend on the machine and on what else runs on it.
#
#   bench/station/mqtt-cpu.sh [PACED] [FLOOD]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
paced=${1:-10000}
flood=${2:-100000}
build=${KAVETRA_BUILD_DIR:-$root/build}

mosquitto=$(PATH=/usr/sbin:/usr/bin:$PATH command -v mosquitto || true)
if [ -z "$mosquitto" ] || ! command -v mosquitto_sub >/dev/null; then
    echo "mqtt-cpu.sh: needs Debian's mosquitto and mosquitto-clients" >&2
    exit 1
fi
if [ ! -d "$build" ]; then
    "$root/tools/setup.sh"
fi
cmake --build "$build" -j 2 --target kavetra-station kavetra-replay kavetra-bench-input >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/kavetra-mqtt-cpu.XXXXXX")
replay_pid=
station_pid=
broker_pid=
subscriber_pid=
cleanup() {
    [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null || true
    [ -n "$replay_pid" ] && kill "$replay_pid" 2>/dev/null || true
    [ -n "$subscriber_pid" ] && kill "$subscriber_pid" 2>/dev/null || true
    [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

broker_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$broker_port"
    # As root it would switch to the user "mosquitto", who cannot read this folder.
    [ "$(id -u)" -eq 0 ] && printf 'user root\n'
} >"$work/mosquitto.conf"
"$mosquitto" -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
broker_pid=$!
for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$broker_port") 2>/dev/null && break
    sleep 0.1
done

"$build/bench/kavetra-bench-input" kiss "$flood" "$work/flood.kss"
"$build/bench/kavetra-bench-input" kiss "$paced" "$work/paced.kss"

# run NAME LOG COUNT MQTT(yes|no) REPLAY-OPTIONS...: prints the station's CPU per beacon in µs.
run() {
    local name=$1 log=$2 count=$3 mqtt=$4
    shift 4
    local dir="$work/$name"
    mkdir -p "$dir"
    "$build/src/apps/replay/kavetra-replay" "$@" --port 0 "$log" >"$dir/replay.out" 2>&1 &
    replay_pid=$!
    local port=
    for _ in $(seq 1 600); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/replay.out")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { cat "$dir/replay.out" >&2; echo "mqtt-cpu.sh: no replay" >&2; exit 1; }
    printf 'TCP_SERVER=127.0.0.1\nTCP_PORT=%s\nJSON_LOG=YES\n' "$port" >"$dir/conf.ini"
    if [ "$mqtt" = yes ]; then
        printf 'MQTT_URL=mqtt://127.0.0.1:%s\nCALLSIGN=%s\n' "$broker_port" "$name" >>"$dir/conf.ini"
        mosquitto_sub -h 127.0.0.1 -p "$broker_port" -V 5 -q 1 -t "kavetra/$name/beacon" \
            -C "$count" >"$dir/received" 2>&1 &
        subscriber_pid=$!
        sleep 0.5
    fi
    "$build/src/apps/station/kavetra-station" --config "$dir/conf.ini" --log-path "$dir/logs" \
        --state-dir "$dir/state" --quiet 2>"$dir/station.err" &
    station_pid=$!
    wait "$replay_pid" || true
    replay_pid=
    for _ in $(seq 1 6000); do
        grep -q "disconnected from" "$dir/station.err" && break
        sleep 0.1
    done
    if [ "$mqtt" = yes ]; then
        wait "$subscriber_pid" || true
        subscriber_pid=
        # The last PUBACKs taken off the queue.
        sleep 0.5
    fi
    local ticks hz
    ticks=$(awk '{print $14 + $15}' "/proc/$station_pid/stat")
    hz=$(getconf CLK_TCK)
    kill -TERM "$station_pid"
    wait "$station_pid" || true
    station_pid=
    local logged received=$count
    logged=$(cat "$dir"/logs/*_kavetra.jsonl | wc -l)
    [ "$mqtt" = yes ] && received=$(wc -l <"$dir/received")
    if [ "$logged" -ne "$count" ] || [ "$received" -ne "$count" ]; then
        echo "mqtt-cpu.sh: $name: $logged logged, $received published of $count" >&2
        tail -n 5 "$dir/station.err" >&2
        exit 1
    fi
    awk -v t="$ticks" -v hz="$hz" -v n="$count" 'BEGIN {printf "%.2f", t / hz * 1e6 / n}'
}

paced_without=$(run paced-without "$work/paced.kss" "$paced" no --interval 0.002)
paced_with=$(run paced-with "$work/paced.kss" "$paced" yes --interval 0.002)
flood_without=$(run flood-without "$work/flood.kss" "$flood" no --fast)
flood_with=$(run flood-with "$work/flood.kss" "$flood" yes --fast)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
flood_ratio=$(ratio "$flood_with" "$flood_without")
paced_ratio=$(ratio "$paced_with" "$paced_without")
echo "live pace, $paced beacons: without MQTT $paced_without us, with $paced_with us per beacon: ${paced_ratio}x (goal <= 1.5)"
echo "flood, $flood beacons:     without MQTT $flood_without us, with $flood_with us per beacon: ${flood_ratio}x"

if awk -v r="$paced_ratio" 'BEGIN {exit !(r <= 1.5)}'; then
    echo "mqtt-cpu: goal met"
else
    echo "mqtt-cpu: GOAL MISSED" >&2
    exit 1
fi
