#!/usr/bin/env bash
# Installs what is missing, builds, and starts the decoder. Arguments go to kavetra-decode;
# without any it shows its help.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/tools/setup.sh"
if [ $# -eq 0 ]; then
    set -- --help
fi
exec "$root/build/src/cli/kavetra-decode" "$@"
