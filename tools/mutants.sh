#!/usr/bin/env bash
# Deliberate faults, one at a time, and the tests that catch each: a test that no fault of its
# promise can fail guards nothing. Each mutant changes a line or two of a scratch copy of the
# source (a git worktree of the current state, uncommitted changes included), the affected
# programs are built there, the named tests run, and the tests that failed are printed. The
# checkout you work in is never changed; the scratch copy is put back after each mutant, also
# after Ctrl-C.
#   tools/mutants.sh [--list] [NAME...]     (default: every mutant)
# KAVETRA_MUTANTS_DIR: where the scratch copy and its build live (default build-mutants/).
# Exit status 1 when a mutant is caught by none of its tests, or no longer applies or builds
# (refresh it after the code changed).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=${KAVETRA_MUTANTS_DIR:-$repo/build-mutants}
tree="$scratch/tree"
build="$tree/build"
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$repo}
export QT_QPA_PLATFORM=offscreen

# The mutants: name, what the fault does to a user, the programs to build, the test program and
# the gtest filter of the tests that must catch it. The edits are in mutate_NAME below.
names=()
declare -A about targets program filter
mutant() {
    names+=("$1")
    about[$1]=$2
    targets[$1]=$3
    program[$1]=$4
    filter[$1]=$5
}
mutant metrics-totals-swapped "/metrics gives the delivered and rejected totals each other's values" \
    "watch_tests" watch_tests "MetricsText.*"
mutant metrics-reconnects-zero "/metrics says kavetra_kiss_reconnects_total 0 whatever happened" \
    "watch_tests" watch_tests "MetricsText.*"
mutant process-cpu-in-ticks "process_cpu_seconds_total counts clock ticks, not seconds" \
    "watch_tests" watch_tests "MetricsText.*"
mutant secret-in-delivery-failure "a refused delivery is told with the whole address, password and query" \
    "kavetra-station kavetra-replay kavetra-decode station_tests" station_tests \
    "StationFaults.No*ShowsAnAddressPasswordOrQuery"
mutant unqueued-beacon-dropped "a beacon whose queue cannot be written is dropped without a word" \
    "kavetra-station kavetra-replay kavetra-decode station_tests" station_tests \
    "StationFaults.BeaconsThatCannotBeQueuedWaitAndAreForwardedLater"
mutant json-new-line-first "once the JSON log works again, a new line is written before the waiting ones" \
    "export_tests kavetra-station kavetra-replay kavetra-decode station_tests" "export_tests station_tests" \
    "JsonLinesLog.*:StationFaults.AfterAFailureOfTheJsonLogAloneItsLinesAreInReceiveOrder"
mutant station-reconnects-uncounted "the station never counts a reconnection (its /metrics says 0)" \
    "kavetra-station kavetra-replay kavetra-decode station_tests" station_tests \
    "StationFaults.MetricsCountEachReconnectAndWhatEachPeerTookOrRefused"
mutant station-delivered-as-rejected "the station counts delivered beacons as rejected ones" \
    "kavetra-station kavetra-replay kavetra-decode station_tests" station_tests \
    "StationFaults.MetricsCountEachReconnectAndWhatEachPeerTookOrRefused"
mutant watchdog-three-quarters "WATCHDOG=1 at three quarters of the watchdog interval, not at half" \
    "kavetra-station kavetra-replay station_tests" station_tests "StationWatchdog.*"
mutant frame-filter-half-window "the duplicate filter forgets frames after half its window" \
    "forward_tests" forward_tests "RepeatedFrameFilter.*"
mutant page-reloads-for-news "the status page reloads itself for every change instead of updating" \
    "kavetra-station kavetra-replay kavetra-decode station_tests" station_tests \
    "StationPage.ShowsTheNewestBeaconFollowsLiveAndChartsTheLogsWithoutErrors"
mutant page-three-seconds-late "the status page shows a new beacon 3 s after the station told it" \
    "kavetra-station kavetra-replay kavetra-decode station_tests" station_tests \
    "StationPage.ShowsTheNewestBeaconFollowsLiveAndChartsTheLogsWithoutErrors"
mutant http-busy-connections-dropped "a connection that finds every server thread busy is never answered" \
    "kavetra-station kavetra-replay station_tests" station_tests "StationHttpFaults.*"

# edit FILE ANCHOR FIND REPLACE: in the first line after the first one that contains ANCHOR
# (from the top when empty) that contains FIND, FIND becomes REPLACE. Fixed strings, no
# patterns; fails when there is no such line.
edit() {
    local file="$tree/$1" anchor=$2 find=$3 replace=$4
    [ -f "$file" ] || { echo "mutants: no file $1" >&2; return 1; }
    ANCHOR=$anchor FIND=$find REPLACE=$replace perl -0777 -i -pe '
        my ($anchor, $find, $replace) = @ENV{qw(ANCHOR FIND REPLACE)};
        my $from = length($anchor) ? index($_, $anchor) : 0;
        die "anchor not found\n" if $from < 0;
        my $at = index($_, $find, $from);
        die "line not found\n" if $at < 0;
        substr($_, $at, length($find)) = $replace;
    ' "$file" || { echo "mutants: $1: no line with \"$find\" after \"$anchor\"" >&2; return 1; }
}

mutate_metrics-totals-swapped() {
    edit src/core/watch/MetricsText.cpp 'out.family("kavetra_forward_delivered_total"' \
        'static_cast<double>(queue.delivered)' 'static_cast<double>(queue.rejected)'
    edit src/core/watch/MetricsText.cpp 'out.family("kavetra_forward_rejected_total"' \
        'static_cast<double>(queue.rejected)' 'static_cast<double>(queue.delivered)'
}
mutate_metrics-reconnects-zero() {
    edit src/core/watch/MetricsText.cpp '' 'static_cast<double>(snapshot.reconnects)' '0.0'
}
mutate_process-cpu-in-ticks() {
    edit src/core/watch/ProcessFigures.cpp '' '(*user + *system) / ticks' '(*user + *system)'
}
mutate_secret-in-delivery-failure() {
    edit src/live/HttpSender.cpp 'QString HttpSender::transportReason' \
        'return QStringLiteral("connection refused");' \
        'return QStringLiteral("connection refused by ") + m_url.toString();'
}
mutate_unqueued-beacon-dropped() {
    edit src/live/ForwardService.cpp 'void ForwardService::enqueue' \
        'if (!queue.append(beacon)) {' 'if (!queue.append(beacon)) { return; } if (false) {'
}
mutate_json-new-line-first() {
    # While lines wait, a new line is tried first: once writing works, it lands before them.
    edit src/core/export/JsonLinesLog.cpp '++m_dropped;' 'm_waiting.push_back(' \
        'if (writeLine(fileName, line) == 0) { return drain(); } m_waiting.push_back('
}
mutate_station-reconnects-uncounted() {
    edit src/apps/station/StationWatch.cpp 'void StationWatch::connectionChanged' \
        '++m_base.reconnects;' '(void)m_base.reconnects;'
}
mutate_station-delivered-as-rejected() {
    edit src/live/ForwardTarget.cpp 'void ForwardTarget::delivered' 'm_delivered += count;' \
        'm_rejected += count;'
}
mutate_watchdog-three-quarters() {
    edit src/apps/station/SystemdNotifier.cpp '' 'usec / 2000' 'usec * 3 / 4000'
}
mutate_frame-filter-half-window() {
    edit src/core/forward/RepeatedFrameFilter.cpp '' 'forgetBefore(receivedAtMs - m_window);' \
        'forgetBefore(receivedAtMs - m_window / 2);'
}
mutate_page-reloads-for-news() {
    edit src/apps/station/page/status.js '' \
        'events.addEventListener("status", (event) => render(JSON.parse(event.data)));' \
        'events.addEventListener("status", () => location.reload());'
}
mutate_page-three-seconds-late() {
    edit src/apps/station/page/status.js '' \
        'events.addEventListener("status", (event) => render(JSON.parse(event.data)));' \
        'events.addEventListener("status", (event) => setTimeout(() => render(JSON.parse(event.data)), 3000));'
}
mutate_http-busy-connections-dropped() {
    edit src/apps/station/StatusServer.cpp 'void enqueue(std::function<void()> fn) override' \
        'm_room.wait(lock, [this] { return m_jobs.size() < m_queued || m_shutdown; });' \
        'if (m_jobs.size() >= m_queued) { return; }'
}

if [ "${1:-}" = "--list" ]; then
    for name in "${names[@]}"; do
        printf '%-32s %s\n' "$name" "${about[$name]}"
    done
    exit 0
fi
chosen=("$@")
if [ ${#chosen[@]} -eq 0 ]; then
    chosen=("${names[@]}")
fi
for name in "${chosen[@]}"; do
    [ -n "${about[$name]:-}" ] || { echo "mutants: no mutant $name (--list)" >&2; exit 2; }
done

# The scratch copy: the current state of the checkout, uncommitted changes to tracked files
# included (git stash create records them without touching the checkout).
state=$(cd "$repo" && git stash create)
state=${state:-$(git -C "$repo" rev-parse HEAD)}
mkdir -p "$scratch"
git -C "$repo" worktree prune
if [ ! -e "$tree/.git" ]; then
    git -C "$repo" worktree add --quiet --detach "$tree" "$state"
fi
restore() {
    git -C "$tree" checkout --quiet -- . 2>/dev/null || true
}
trap restore EXIT
trap 'restore; exit 130' INT TERM
git -C "$tree" checkout --quiet --force --detach "$state"
restore
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "mutants: configuring $build" >&2
    # The options of a development build (docs/development.md), so that ccache finds the objects
    # that build made; only the targets a mutant needs are built.
    cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVETRA_BUILD_TESTS=ON \
        -DKAVETRA_BUILD_BENCHMARKS=ON -DKAVETRA_WARNINGS_AS_ERRORS=ON \
        >"$scratch/configure.log" 2>&1 ||
        { cat "$scratch/configure.log" >&2; exit 1; }
fi

survived=0
for name in "${chosen[@]}"; do
    echo "== $name: ${about[$name]}"
    restore
    if ! "mutate_$name"; then
        echo "   NOT APPLIED: the code changed; refresh this mutant"
        survived=$((survived + 1))
        continue
    fi
    git -C "$tree" diff --unified=0 | grep '^[-+][^-+]' | sed 's/^/   /'
    # shellcheck disable=SC2086
    if ! cmake --build "$build" -j2 --target ${targets[$name]} >"$scratch/$name.build.log" 2>&1; then
        # A mutant is a fault that builds: one that does not tests nothing.
        echo "   DOES NOT BUILD (see $scratch/$name.build.log): refresh this mutant"
        survived=$((survived + 1))
        continue
    fi
    caught=()
    for test_program in ${program[$name]}; do
        "$build/tests/$test_program" --gtest_filter="${filter[$name]}" \
            >"$scratch/$name.$test_program.log" 2>&1 || true
        while read -r test; do
            caught+=("$test")
        done < <(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_]*\.[A-Za-z0-9_]*\).*/\1/p' \
            "$scratch/$name.$test_program.log" | sort -u)
        grep -q '^\[  PASSED  \]' "$scratch/$name.$test_program.log" ||
            grep -q '^\[  FAILED  \]' "$scratch/$name.$test_program.log" ||
            echo "   $test_program did not run to its end (see $scratch/$name.$test_program.log)"
    done
    if [ ${#caught[@]} -eq 0 ]; then
        echo "   SURVIVED: no test of ${filter[$name]} failed"
        survived=$((survived + 1))
    else
        echo "   caught by: ${caught[*]}"
    fi
done
restore
echo "mutants: $((${#chosen[@]} - survived)) of ${#chosen[@]} caught"
[ "$survived" -eq 0 ]
