#!/usr/bin/env bash
# The Debian packages as an operator installs them, made by CPack from this build into a folder
# of the test's own: lintian finds no error, each package holds its files, the station and the
# tools depend on no GUI library, the station's conf.ini is a conffile, and systemd-analyze
# verifies the unit as the package installs it.
#   packages.sh BUILD_DIR [CPACK]
set -euo pipefail
build=$1
cpack=${2:-cpack}
for tool in dpkg-deb lintian; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The packages land in packages/ of the working folder (CPACK_OUTPUT_FILE_PREFIX).
(cd "$work" && "$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; exit 1; }
package() {
    ls "$work"/packages/"$1"_*.deb 2>/dev/null | head -n 1
}

# Errors fail; warnings are shown (docs/development.md explains those that remain). Lintian
# exits 1 when it could not check the packages (a run-time error): that fails too, so that a
# lintian that never ran does not read as packages without a fault. Its exit status 2 says that
# a tag of --fail-on's level was found, overridden ones included: the E: lines decide.
lintian_status=0
lintian_raw=$(lintian --show-overrides "$work"/packages/*.deb 2>&1) || lintian_status=$?
lintian_output=$(grep -v 'running with root privileges' <<<"$lintian_raw" || true)
if [ -n "$lintian_output" ]; then
    echo "$lintian_output"
fi
if [ "$lintian_status" -eq 1 ] || [ "$lintian_status" -gt 2 ]; then
    fail "lintian could not check the packages (exit status $lintian_status)"
elif grep -q '^E:' <<<"$lintian_output"; then
    fail "lintian reports errors"
fi

# The files each package must hold, as `dpkg-deb -c` lists them.
expected=(
    "kavetra-station ./usr/bin/kavetra-station"
    "kavetra-station ./lib/systemd/system/kavetra-station.service"
    "kavetra-station ./etc/kavetra/conf.ini"
    "kavetra-station ./usr/share/man/man8/kavetra-station.8.gz"
    "kavetra-station ./usr/share/man/man5/kavetra-conf.ini.5.gz"
    "kavetra-station ./usr/share/doc/kavetra-station/copyright"
    "kavetra-station ./usr/share/doc/kavetra-station/changelog.gz"
    "kavetra-station ./usr/share/doc/kavetra-station/kavetra-station.md"
    "kavetra-tools ./usr/bin/kavetra-decode"
    "kavetra-tools ./usr/bin/kavetra-replay"
    "kavetra-tools ./usr/share/man/man1/kavetra-decode.1.gz"
    "kavetra-tools ./usr/share/man/man1/kavetra-replay.1.gz"
    "kavetra-tools ./usr/share/doc/kavetra-tools/copyright"
)
if [ -n "$(package kavetra)" ]; then
    expected+=(
        "kavetra ./usr/bin/kavetra"
        "kavetra ./usr/share/applications/kavetra.desktop"
        "kavetra ./usr/share/icons/hicolor/48x48/apps/kavetra.png"
        "kavetra ./usr/share/man/man1/kavetra.1.gz"
        "kavetra ./usr/share/doc/kavetra/window.md"
        "kavetra ./usr/share/doc/kavetra/copyright"
    )
fi
for entry in "${expected[@]}"; do
    name=${entry%% *}
    path=${entry#* }
    deb=$(package "$name")
    if [ -z "$deb" ]; then
        fail "no package $name"
    elif ! dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -qxF -- "$path"; then
        fail "$name does not hold $path"
    fi
done

# Nothing of the desktop for a box without one; Qt Core and Network computed from the binaries.
gui='libqt6(gui|widgets|opengl|printsupport)|qcustomplot|libx11|libxcb|libgl1|libegl|libwayland|libfontconfig'
for name in kavetra-station kavetra-tools; do
    depends=$(dpkg-deb -f "$(package "$name")" Depends)
    if echo "$depends" | grep -qE "$gui"; then
        fail "$name depends on a GUI library: $depends"
    fi
    if ! echo "$depends" | grep -q 'libqt6network6'; then
        fail "$name's dependencies were not computed from its binaries: $depends"
    fi
done
if ! dpkg-deb -f "$(package kavetra-station)" Depends | grep -qw adduser; then
    fail "kavetra-station does not depend on adduser"
fi

station="$work/station"
mkdir -p "$station/control"
dpkg-deb -e "$(package kavetra-station)" "$station/control"
if ! grep -qx '/etc/kavetra/conf.ini' "$station/control/conffiles" 2>/dev/null; then
    fail "/etc/kavetra/conf.ini is no conffile"
fi
for script in postinst prerm postrm; do
    [ -x "$station/control/$script" ] || fail "kavetra-station has no $script"
done

# The unit as installed: a root of the package's files, the host's targets and slices it refers
# to, and the shell of its ExecReload. Any line systemd-analyze prints is a fault.
if command -v systemd-analyze >/dev/null; then
    root="$station/root"
    dpkg-deb -x "$(package kavetra-station)" "$root"
    cp -a /lib/systemd/system/*.target /lib/systemd/system/*.slice "$root/lib/systemd/system/"
    mkdir -p "$root/bin"
    cp "$(readlink -f /bin/sh)" "$root/bin/sh"
    # The man page named by Documentation= is checked by ManPages, not inside this root.
    verify=$(systemd-analyze verify --man=no --root="$root" /lib/systemd/system/kavetra-station.service 2>&1) ||
        fail "systemd-analyze verify failed"
    if [ -n "$verify" ]; then
        echo "$verify"
        fail "systemd-analyze verify has remarks on the unit"
    fi
else
    echo "systemd-analyze is not installed: the unit is not verified"
fi

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "the packages hold what they should and lintian reports no error: $(cd "$work/packages" && echo *.deb)"
