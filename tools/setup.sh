#!/usr/bin/env bash
# Shared set-up of ./run.sh and ./test.sh: installs the Debian packages the build needs (only
# when one is missing), then configures and builds into build/: the targets given as
# arguments (./run.sh: `programs`, what a user runs), or everything when none is given
# (./test.sh: the tests, benchmarks and fuzz targets too). Everything it prints goes to
# standard error: the callers' standard output belongs to the program they run.
set -euo pipefail
exec >&2

packages=(cmake make g++ libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
    qt6-base-dev libqcustomplot-dev fonts-liberation2 direwolf locales openssl influxdb systemd)
# The station's web server, watchdog and status page (its chart library); the tests' Prometheus
# and headless browser.
packages+=(libcpp-httplib-dev libsystemd-dev pkgconf libjs-dygraphs prometheus chromium)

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

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
werror=OFF
if [ -n "${CI:-}" ]; then
    werror=ON
fi
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DKAVETRA_WARNINGS_AS_ERRORS="$werror"
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$root/build" -j "$(nproc)" "${targets[@]}"
