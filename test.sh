#!/usr/bin/env bash
# Installs what the programs, tests and benchmarks need (only what is missing), builds
# everything, and runs the whole test suite. The set-up and the build
# report on standard error; the test results go to standard output.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/tools/setup.sh" >&2

# The decimal-comma tests need a German locale; Debian's `locales` (installed by the set-up)
# holds its source, localedef compiles it once.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "Generating the de_DE.UTF-8 locale" >&2
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 >&2 || true
    if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
        echo "test.sh: cannot generate the de_DE.UTF-8 locale" >&2
        exit 1
    fi
fi

ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
