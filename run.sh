#!/usr/bin/env bash
# Installs what is missing, builds, and starts the decoder. Arguments go to kavetra-decode;
# without any it shows its help. The set-up and the build report on standard error, so that
# standard output holds only what the program writes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/tools/setup.sh" >&2
if [ $# -eq 0 ]; then
    set -- --help
fi
exec "$root/build/src/cli/kavetra-decode" "$@"
