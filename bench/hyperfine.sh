# Sourced by the timing scripts: installs Debian's hyperfine when it is missing, and ends the
# calling script with a message naming it when that fails.
if ! command -v hyperfine >/dev/null 2>&1; then
    echo "hyperfine is missing; installing the Debian package hyperfine" >&2
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    if ! { "${sudo_cmd[@]}" apt-get update >&2 &&
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y \
            --no-install-recommends hyperfine >&2; }; then
        echo "$(basename "$0"): install hyperfine (apt-get install hyperfine) and run again" >&2
        exit 1
    fi
fi
