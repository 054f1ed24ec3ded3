#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window. Arguments go to kavetra. The set-up
# and the build report on standard error, so that standard output holds only what the program
# writes (./run.sh --version > v.txt).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/tools/setup.sh" >&2
exec "$root/build/src/app/kavetra" "$@"
