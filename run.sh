#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window. Arguments go to kavetra.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/tools/setup.sh"
exec "$root/build/src/app/kavetra" "$@"
