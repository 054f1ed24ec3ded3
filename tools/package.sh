#!/usr/bin/env bash
# Builds the Debian packages into build/packages/: kavetra (the window), kavetra-station and
# kavetra-tools, with CPack (dist/CMakeLists.txt). Installs what the build needs first, as
# ./run.sh does.
#   tools/package.sh               all three
#   tools/package.sh --headless    kavetra-station and kavetra-tools, built without the window
#                                  (in build-headless/), for a box without a desktop
# Then, for example: sudo apt-get install ./build/packages/kavetra-station_*.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
setup=(--package)
if [ "${1:-}" = "--headless" ]; then
    build="$root/build-headless"
    setup+=(--headless)
fi
"$root/tools/setup.sh" "${setup[@]}" programs
# setup.sh built what the packages hold (`programs`, on every core). CPack's preinstall step
# would otherwise build everything else too, tests and benchmarks included, on one core.
cmake -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$build" >/dev/null
# The packages install under /usr whatever prefix the build has (CPACK_PACKAGING_INSTALL_PREFIX),
# and land in packages/ of the working folder (CPACK_OUTPUT_FILE_PREFIX).
mkdir -p "$root/build/packages"
rm -f "$root"/build/packages/*.deb
(cd "$root/build" && cpack --config "$build/CPackConfig.cmake") >&2
ls "$root"/build/packages/*.deb
