#!/usr/bin/env bash
# Shared set-up of ./run.sh, ./test.sh and tools/package.sh: installs the Debian packages the
# build needs (only when one is missing), then configures and builds into build/.
#   tools/setup.sh [--headless] [--package] [TARGET...]
# With targets (./run.sh: `programs`, what a user runs) it installs what building and running
# the programs needs and builds those targets; without (./test.sh, the benchmarks) it also
# installs what the tests and benchmarks need, and builds everything. --headless leaves the
# window out: kavetra-station, kavetra-decode and kavetra-replay with Qt Core and Network only.
# --package adds what tools/package.sh needs to make the Debian packages.
# Everything it prints goes to standard error: the callers' standard output belongs to the
# program they run.
set -euo pipefail
exec >&2

headless=no
packaging=no
while [ $# -gt 0 ]; do
    case "$1" in
        --headless) headless=yes ;;
        --package) packaging=yes ;;
        *) break ;;
    esac
    shift
done

# What building and running the programs needs (./run.sh, tools/package.sh).
packages=(cmake make g++ libcli11-dev nlohmann-json3-dev qt6-base-dev qt6-serialport-dev)
if [ "$packaging" = yes ]; then
    packages+=(dpkg-dev file)   # tools/package.sh: dependencies computed from the binaries
fi
if [ "$headless" = no ]; then
    packages+=(libqcustomplot-dev fonts-liberation2)   # the window: chart, fonts
fi
# The station's web server, watchdog and status page (its chart library); the MQTT target.
packages+=(libcpp-httplib-dev libsystemd-dev pkgconf libjs-dygraphs libmosquitto-dev)
packages+=(python-cartopy-data libpng-dev)   # the maps: coast lines built in, kavetra-decode --map's PNG

# What the tests and benchmarks add (./test.sh); one line per group.
test_packages=()
test_packages+=(libgtest-dev libbenchmark-dev)   # GoogleTest, Google Benchmark
test_packages+=(direwolf)                        # the KISS server of the station's tests
test_packages+=(influxdb openssl)                # forwarding: a real influxd, an HTTPS peer
test_packages+=(locales)                         # the decimal-comma tests' German locale
test_packages+=(systemd)                         # systemd-analyze verify of the unit
test_packages+=(lintian man-db debootstrap)      # the package and man page tests, a clean Debian root
test_packages+=(dpkg-dev file)                   # the package test: dependencies from the binaries
test_packages+=(prometheus chromium)             # the station's page: a real Prometheus, a headless browser
test_packages+=(python3)                         # the include and source-list checks; bench/station/backlog-memory.sh
test_packages+=(strace)                          # the station's queue faults: failing system calls injected
test_packages+=(python3-sgp4 python3-skyfield)   # the orbit's oracles: the propagator, passes and look angles
test_packages+=(faketime)                        # the station pass by pass: its clock set just before a pass
test_packages+=(python3-png)                     # kavetra-decode --map's PNG read back by another reader
test_packages+=(mosquitto mosquitto-clients)     # the MQTT target: a real broker, mosquitto_sub and mosquitto_passwd
test_packages+=(socat)                           # the station's serial sources (pseudo-terminal pairs); a gate between the station and the broker

if [ $# -eq 0 ]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
werror=OFF
if [ -n "${CI:-}" ]; then
    werror=ON
fi
# The tests and benchmarks are configured when their libraries are there: ./run.sh on a fresh
# machine needs neither, and a build that ./test.sh set up keeps them.
tests=OFF
if installed libgtest-dev; then
    tests=ON
fi
benchmarks=OFF
if installed libbenchmark-dev; then
    benchmarks=ON
fi
gui=ON
build="$root/build"
if [ "$headless" = yes ]; then
    gui=OFF
    build="$root/build-headless"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVETRA_WARNINGS_AS_ERRORS="$werror" \
    -DKAVETRA_BUILD_GUI="$gui" -DKAVETRA_BUILD_TESTS="$tests" -DKAVETRA_BUILD_BENCHMARKS="$benchmarks"
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
