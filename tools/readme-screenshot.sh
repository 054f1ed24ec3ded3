#!/usr/bin/env bash
# Makes the README's pictures of the window: the program under Xvfb, saved by the program itself
# once the window stands.
#   docs/window.png     the example KISS log loaded
#   docs/time-axis.png  a week of made-up passes (the example export's frames at new times),
#                       battery voltage charted on the time axis
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" programs >&2

# Xvfb is needed for these pictures only, not for the tests (they run offscreen).
if ! command -v xvfb-run >/dev/null; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends xvfb xauth >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
config="$work/conf.ini"
printf 'TCP_SERVER=127.0.0.1\r\nTCP_PORT=8001\r\n' > "$config"

# Seven days from 2020-12-18, four passes a day at drifting times, ten beacons 30 s apart.
week="$work/week-99871.csv"
awk -F'|' '
    length($2) >= 184 { frames[n++] = $2 } # whole frames only: 2 header and 90 payload bytes
    END {
        start = 1608249600 # 2020-12-18 00:00:00 UTC
        k = 0
        for (day = 0; day < 7; day++) {
            for (pass = 0; pass < 4; pass++) {
                first = start + day * 86400 + (2 + pass * 6) * 3600 + day * 1100 + pass * 700
                for (b = 0; b < 10; b++) {
                    t = first + b * 30
                    printf "%s|%s\n", strftime("%Y-%m-%d %H:%M:%S", t, 1), frames[k++ % n]
                }
            }
        }
    }' "$root/examples/kavetra-99871.csv" > "$week"

mkdir -p "$root/docs"
cd "$root"
# A settings folder of its own: no recent loads or folders of the user's go into the pictures.
export XDG_CONFIG_HOME="$work/config"
shoot() {
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$root/build/src/apps/kavetra/kavetra" --config "$config" "$@"
}
shoot --load examples/2020-12-18_kavetra.kss --snapshot "$root/docs/window.png"
echo "Saved docs/window.png" >&2
shoot --load "$week" --chart 8 --time-axis --snapshot "$root/docs/time-axis.png"
echo "Saved docs/time-axis.png" >&2
