#!/usr/bin/env bash
# Installs what building and running the programs needs (only what is missing), builds them,
# and starts the window. Arguments go to kavetra. The set-up
# and the build report on standard error, so that standard output holds only what the program
# writes (./run.sh --version > v.txt).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Only the programs are built: the tests, benchmarks and fuzz targets wait for ./test.sh.
"$root/tools/setup.sh" programs >&2
exec "$root/build/src/apps/kavetra/kavetra" "$@"
