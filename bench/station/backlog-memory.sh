#!/usr/bin/env bash
# Peak memory of kavetra-station with a backlog: COUNT made-up beacons (default 1,000,000, the
# queues' bound) played by kavetra-replay --fast into a station whose two forwarding targets
# (SatNOGS DB and InfluxDB) refuse every connection, so that every beacon waits in both queues;
# then the station is started again on that state folder (everything from before still to
# deliver, the daily log of the burst read back at start). Reports the peak resident memory of
# both runs, and of a third against a peer that answers 201 with a body of BODY_MB megabytes
# (default 300). Goals: at most 48 MB with the backlog, at most 40 MB whatever a peer sends.
# Not part of the tests: the figures depend on the machine.
#
#   bench/station/backlog-memory.sh [COUNT] [BODY_MB]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
count=${1:-1000000}
body_mb=${2:-300}
build=${KAVETRA_BUILD_DIR:-$root/build}

if [ ! -d "$build" ]; then
    "$root/tools/setup.sh"
fi
cmake --build "$build" -j 2 --target kavetra-station kavetra-replay kavetra-bench-input >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/kavetra-backlog.XXXXXX")
replay_pid=
station_pid=
peer_pid=
cleanup() {
    [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null || true
    [ -n "$replay_pid" ] && kill "$replay_pid" 2>/dev/null || true
    [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A port on 127.0.0.1 where nothing listens: bound and closed again.
closed_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

start_replay() {
    "$build/src/apps/replay/kavetra-replay" --fast --port 0 "$@" >"$work/replay.out" 2>&1 &
    replay_pid=$!
    port=
    for _ in $(seq 1 600); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/replay.out")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { cat "$work/replay.out" >&2; echo "the replay did not start" >&2; exit 1; }
}

start_station() {
    "$build/src/apps/station/kavetra-station" --config "$work/conf.ini" --log-path "$work/logs" \
        --state-dir "$work/state" --quiet 2>"$1" &
    station_pid=$!
}

wait_for() { # FILE TEXT
    for _ in $(seq 1 6000); do
        grep -q "$2" "$1" && return 0
        sleep 0.1
    done
    echo "no '$2' in $1" >&2
    exit 1
}

peak_mb() {
    awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$station_pid/status"
}

stop_station() {
    kill -TERM "$station_pid"
    wait "$station_pid" || true
    station_pid=
}

"$build/bench/kavetra-bench-input" kiss "$count" "$work/in.kss"
start_replay "$work/in.kss"
printf 'TCP_SERVER=127.0.0.1\nTCP_PORT=%s\nSIDS_URL=http://127.0.0.1:%s/api/telemetry/\nINFLUX_URL=http://127.0.0.1:%s/write?db=kavetra\nCALLSIGN=DL0ABC\nLATITUDE=49.7\nLONGITUDE=8.9\n' \
    "$port" "$closed_port" "$closed_port" >"$work/conf.ini"
start_station "$work/first.err"
wait "$replay_pid" || true
replay_pid=
wait_for "$work/first.err" "disconnected from"
receiving=$(peak_mb)
stop_station

start_station "$work/second.err"
wait_for "$work/second.err" "InfluxDB: .* from before still to deliver"
wait_for "$work/second.err" "cannot connect to"
sleep 2
reopened=$(peak_mb)
waiting=$(sed -n 's/.*SatNOGS DB: \([0-9]*\) beacons from before still to deliver.*/\1/p' "$work/second.err")
stop_station

# A peer that answers every post with 201 and a body of BODY_MB megabytes.
cat >"$work/peer.py" <<PY
import http.server, sys
size = $body_mb * 1024 * 1024
class Peer(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(201)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        chunk = b"x" * (1 << 20)
        for _ in range(size // len(chunk)):
            self.wfile.write(chunk)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Peer)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/peer.py" >"$work/peer.port" &
peer_pid=$!
for _ in $(seq 1 100); do [ -s "$work/peer.port" ] && break; sleep 0.1; done
peer_port=$(cat "$work/peer.port")
"$build/bench/kavetra-bench-input" kiss 3 "$work/three.kss"
start_replay "$work/three.kss"
rm -rf "$work/state" "$work/logs"
printf 'TCP_SERVER=127.0.0.1\nTCP_PORT=%s\nSIDS_URL=http://127.0.0.1:%s/api/telemetry/\nCALLSIGN=DL0ABC\nLATITUDE=49.7\nLONGITUDE=8.9\n' \
    "$port" "$peer_port" >"$work/conf.ini"
start_station "$work/third.err"
# The answers are kept once a second; then the other posts follow, each read to its end.
for _ in $(seq 1 1200); do
    grep -qs "HTTP 201" "$work/state/forwarding-answers" && break
    sleep 0.1
done
sleep 5
huge=$(peak_mb)
stop_station

echo "beacons waiting per queue: ${waiting:-?} (of $count sent)"
echo "peak RSS taking them in:   $receiving MB (goal <= 48)"
echo "peak RSS with them waiting: $reopened MB (goal <= 48)"
echo "peak RSS, ${body_mb} MB answers: $huge MB (goal <= 40)"
ok=1
awk -v r="$receiving" 'BEGIN {exit !(r <= 48)}' || ok=0
awk -v r="$reopened" 'BEGIN {exit !(r <= 48)}' || ok=0
awk -v r="$huge" 'BEGIN {exit !(r <= 40)}' || ok=0
if [ "$ok" -eq 1 ]; then
    echo "backlog-memory: all goals met"
else
    echo "backlog-memory: GOAL MISSED" >&2
    exit 1
fi
