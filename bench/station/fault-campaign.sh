#!/usr/bin/env bash
# The station's fault campaign: strace, attached to a running kavetra-station, makes one system
# call fail with one error on one file for 1.2 s while beacons arrive (40 a second), for every
# case of the table: write, pwrite64, fdatasync, openat and renameat2 x EIO, ENOSPC, EDQUOT,
# EROFS and EINTR on the daily KISS log, the JSON log, the status file, forwarding-answers and
# the forwarding queues (satnogs.queue/.ack, influxdb.queue/.ack). Each case checks that every
# beacon announced as logged is in the KISS log, in order, that every beacon is there once the
# fault ends (and at both forwarding peers), and counts the messages of the failure and of its
# end. Prints a summary table. Run it after every change to the station's input and output.
#
#   bench/station/fault-campaign.sh [GTEST_FILTER]   e.g. '*kiss_fdatasync*'
#
# The cases are the station tests' table (tests/apps/station/StationSyscallFaultTest.cpp), run
# in full with KAVETRA_FAULT_CAMPAIGN=1; about 4 s each, some 8 minutes in all. Needs strace.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KAVETRA_BUILD_DIR:-$root/build}
filter=${1:-*}

if ! command -v strace >/dev/null; then
    echo "fault-campaign.sh: strace is missing (apt-get install strace)" >&2
    exit 1
fi
cmake --build "$build" -j 2 --target station_tests >&2

output=$(mktemp "${TMPDIR:-/tmp}/kavetra-faults.XXXXXX")
trap 'rm -f "$output"' EXIT
KAVETRA_FAULT_CAMPAIGN=1 "$build/tests/station_tests" \
    --gtest_filter="Table/StationSyscallFaults.*/$filter" >"$output" 2>&1 || true

# A FAULT-ROW line of each case, then gtest's verdict of that case.
awk '
BEGIN {
    printf "%-15s %-10s %-7s %9s %8s %8s %6s %5s %7s %8s %10s  %s\n", "file", "call", "error",
           "announced", "missing", "on disk", "order", "dups", "failed", "recovered",
           "unforwarded", "verdict"
}
/^FAULT-ROW / {
    row = $0
    next
}
# The verdict of a case ends with its time; the summary at the end names the cases again.
/^\[ +(OK|FAILED|SKIPPED) +\] Table\/StationSyscallFaults\..* \([0-9]+ ms\)$/ {
    verdict = $2 == "OK" ? "ok" : ($2 == "SKIPPED" ? "skipped" : "FAILED")
    if (row == "") {
        name = $0
        sub(/.*\//, "", name)
        sub(/ .*/, "", name)
        printf "%-44s (no figures)  %s\n", name, verdict
        failures += verdict == "FAILED"
        cases += 1
        next
    }
    split(row, f, " ")
    for (i = 5; i <= 12; ++i) {
        sub(/^[a-z-]+=/, "", f[i])
    }
    printf "%-15s %-10s %-7s %9s %8s %8s %6s %5s %7s %8s %10s  %s\n", f[2], f[3], f[4], f[5],
           f[6], f[7], f[8], f[9], f[10], f[11], f[12], verdict
    failures += verdict == "FAILED"
    cases += 1
    row = ""
}
END {
    printf "\n%d cases, %d failed\n", cases, failures
}' "$output"
if grep -q '^\[  FAILED  \]' "$output"; then
    echo
    echo "Failures in detail:"
    grep -E '^(/.*Failure|Expected|  Actual|Value of|Which is|\[  FAILED  \])' "$output" | head -200
    exit 1
fi
