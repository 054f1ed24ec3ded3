#!/usr/bin/env bash
# Makes docs/window.png, the README's picture of the window: the program under Xvfb with the
# example KISS log loaded, saved by the program itself once the window stands.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" >&2

# Xvfb is needed for this picture only, not for the tests (they run offscreen).
if ! command -v xvfb-run >/dev/null; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends xvfb xauth >&2
fi

config=$(mktemp --suffix=.ini)
trap 'rm -f "$config"' EXIT
printf 'TCP_SERVER=127.0.0.1\r\nTCP_PORT=8001\r\n' > "$config"

mkdir -p "$root/docs"
cd "$root"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$root/build/src/app/kavetra" --config "$config" \
    --load examples/2020-12-18_kavetra.kss --snapshot "$root/docs/window.png"
echo "Saved docs/window.png" >&2
