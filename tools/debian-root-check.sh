#!/usr/bin/env bash
# Installs kavetra-station and kavetra-tools into a clean Debian 12 root, as an operator would
# with one `apt-get install`, and takes them out again:
#   - the installation pulls no GUI library, the programs start (--version);
#   - the system user and group kavetra exist, /var/lib/kavetra is kavetra:kavetra 2750,
#     /etc/kavetra/conf.ini root:kavetra 0640;
#   - an installation over itself keeps an edited conf.ini and its protection;
#   - purge leaves nothing of ours but the beacon logs and the beacons a stop saved, removes the
#     forwarding queues, and says so;
#   - the unit's reload works without procps (minbase has no /bin/kill): its ExecReload= line
#     run as systemd runs it, with $MAINPID, makes the running station reopen its logs;
#   - --status finds the service's state as root without --state-dir, and tells a user outside
#     the group kavetra that it cannot read it instead of "no station runs";
#   - the service is enabled and started on installation, restarted on upgrade and stopped on
#     removal (the root runs no systemd: a stand-in systemctl notes what Debian's
#     deb-systemd-helper and deb-systemd-invoke ask of it);
#   - an operator's day: the station as the user kavetra receives from kavetra-replay, a member
#     of the group kavetra decodes the day's log and sees the status, anybody else reads
#     neither the logs nor conf.ini.
# The root is made by debootstrap (variant minbase) from the package source this machine uses,
# in a folder of its own that is removed at the end. Needs root, debootstrap and the network
# to that package source; takes a few minutes.
#   tools/debian-root-check.sh [PACKAGE_DIR]    (default: build/packages, made when missing)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
packages=${1:-$repo/build/packages}
started=$(date +%s)

if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
    echo "debian-root-check: needs root and debootstrap" >&2
    exit 77
fi
if ! compgen -G "$packages/kavetra-station_*.deb" >/dev/null; then
    "$repo/tools/package.sh" --headless >&2
fi
station_deb=$(ls "$packages"/kavetra-station_*.deb | tail -n 1)
tools_deb=$(ls "$packages"/kavetra-tools_*.deb | tail -n 1)

# The Debian mirror of this machine's own package source (deb822 or one-line style).
mirror=$(awk '/^URIs:/ && !/security/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
if [ -z "$mirror" ]; then
    mirror=$(awk '$1 == "deb" && !/security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

work=$(mktemp -d /var/tmp/kavetra-debian-root.XXXXXX)
target="$work/root"
# Ends the station and the replay that the operator's day started, by their ids.
stop_started() {
    local name pid
    for name in station replay; do
        if [ -f "$target/tmp/$name.pid" ]; then
            pid=$(cat "$target/tmp/$name.pid")
            rm -f "$target/tmp/$name.pid"
            kill "$pid" 2>/dev/null || continue
            for _ in $(seq 100); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
    done
}
cleanup() {
    stop_started
    if mountpoint -q "$target/proc" 2>/dev/null; then
        umount "$target/proc"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "debian-root-check: FAILED: $*" >&2
    exit 1
}
in_root() {
    chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        LC_ALL=C.UTF-8 "$@"
}
# What the packages asked of systemctl since the last call, one request a line.
systemctl_requests() {
    cat "$target/tmp/systemctl.log" 2>/dev/null || true
    rm -f "$target/tmp/systemctl.log"
}

echo "debian-root-check: debootstrap --variant=minbase bookworm from $mirror" >&2
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
mount -t proc proc "$target/proc"
# The stand-in for systemd (minbase has none): /run/systemd/system tells the maintainer
# scripts that systemd runs, and systemctl notes each request and answers as for an enabled unit.
mkdir -p "$target/run/systemd/system"
cat >"$target/usr/bin/systemctl" <<'STUB'
#!/bin/sh
echo "$*" >>/tmp/systemctl.log
case "$*" in
    *--version*) echo "systemd 252 (252)" ;;
    *is-enabled*) echo enabled ;;
esac
exit 0
STUB
chmod 755 "$target/usr/bin/systemctl"
mkdir -p "$target/tmp/packages"
cp "$station_deb" "$tools_deb" "$target/tmp/packages/"
in_root apt-get update -q >&2

echo "debian-root-check: apt-get install kavetra-station kavetra-tools" >&2
in_root apt-get install -y -q /tmp/packages/"$(basename "$station_deb")" \
    /tmp/packages/"$(basename "$tools_deb")" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "apt-get install"; }

# With systemctl present, deb-systemd-helper enables a unit by `systemctl preset`, as on a
# Debian machine that runs systemd.
requests=$(systemctl_requests)
grep -qx -- '--root=/ --system --preset-mode=enable-only preset kavetra-station.service' \
    <<<"$requests" || fail "the installation did not enable the service"
grep -qx -- '--quiet --system start kavetra-station.service' <<<"$requests" ||
    fail "the installation did not start the service"

gui='^(libqt6(gui|widgets|opengl|printsupport|xcb)[^ ]*|libqcustomplot.*|libx11-.*|libxcb.*|libgl1.*|libegl.*|libwayland.*|libfontconfig.*|fonts-.*)$'
# A list that cannot be read is a failure, not a root without GUI libraries.
installed=$(in_root dpkg-query -W -f '${Package}\n') || fail "dpkg-query cannot list the installed packages"
grep -qx kavetra-station <<<"$installed" || fail "dpkg-query does not list kavetra-station"
pulled=$(grep -E "$gui" <<<"$installed" || true)
[ -z "$pulled" ] || fail "GUI libraries installed: $(echo $pulled)"

for program in kavetra-station kavetra-decode kavetra-replay; do
    version=$(in_root "$program" --version) || fail "$program --version"
    echo "debian-root-check: $version" >&2
done

in_root getent passwd kavetra >/dev/null || fail "no user kavetra"
in_root getent group kavetra >/dev/null || fail "no group kavetra"
[ "$(in_root stat -c '%U:%G %a' /var/lib/kavetra)" = "kavetra:kavetra 2750" ] ||
    fail "/var/lib/kavetra is $(in_root stat -c '%U:%G %a' /var/lib/kavetra)"
[ "$(in_root stat -c '%U:%G %a' /etc/kavetra/conf.ini)" = "root:kavetra 640" ] ||
    fail "/etc/kavetra/conf.ini is $(in_root stat -c '%U:%G %a' /etc/kavetra/conf.ini)"
in_root test -f /lib/systemd/system/kavetra-station.service || fail "no unit"
in_root test -f /usr/share/man/man8/kavetra-station.8.gz || fail "no man page"
# Each installed page links only to files installed beside it (each package has its own folder).
for page in kavetra-station/kavetra-station.md kavetra-tools/kavetra-decode.md; do
    doc="$target/usr/share/doc/$(dirname "$page")"
    [ -f "$target/usr/share/doc/$page" ] || fail "$page is not installed"
    for link in $(grep -o ']([^)#:]*' "$target/usr/share/doc/$page" | sed 's/^](//' | sort -u); do
        [ -e "$doc/$link" ] ||
            fail "the installed $(basename "$page") links to $link, which is not installed"
    done
done

# An operator's day, as the unit would run it: the station as the user kavetra with the unit's
# folders, beacons from kavetra-replay on a free loopback port, and a member of the group
# kavetra who reads the day's log and the status; anybody else reads neither the logs nor
# conf.ini.
cp "$repo/examples/2020-12-18_kavetra.kss" "$target/tmp/packages/day.kss"
in_root sh -c 'kavetra-replay --port 0 --interval 0.05 /tmp/packages/day.kss >/tmp/replay.out 2>&1 &
    echo $! >/tmp/replay.pid'
for _ in $(seq 100); do
    grep -q '^listening on' "$target/tmp/replay.out" 2>/dev/null && break
    sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$target/tmp/replay.out")
[ -n "$port" ] || fail "kavetra-replay did not start: $(cat "$target/tmp/replay.out")"
sed -i "s/^TCP_PORT=.*/TCP_PORT=$port/" "$target/etc/kavetra/conf.ini"
in_root su -s /bin/sh kavetra -c 'kavetra-station --config /etc/kavetra/conf.ini \
    --log-path /var/lib/kavetra --state-dir /var/lib/kavetra >/tmp/station.out 2>&1 &
    echo $! >/tmp/station.pid'
# Logged means every beacon the replay sent, not a log file: the replay ends after its last
# frame, then the station has logged as many beacons as kavetra-decode finds in the day's log.
sent=$(in_root kavetra-decode --quiet --csv /tmp/packages/day.csv /tmp/packages/day.kss &&
    in_root sh -c 'tail -n +2 /tmp/packages/day.csv | wc -l') || fail "kavetra-decode cannot read the day's log"
[ "$sent" -gt 0 ] || fail "the day's log holds no beacon"
logged_lines() {
    local count
    count=$(grep -c ', logged$' "$target/tmp/station.out" 2>/dev/null) || true
    echo "${count:-0}"
}
for _ in $(seq 600); do
    [ "$(logged_lines)" -ge "$sent" ] && break
    sleep 0.1
done
logged=$(logged_lines)
[ "$logged" -eq "$sent" ] ||
    fail "the station logged $logged of $sent beacons: $(cat "$target/tmp/station.out")"
compgen -G "$target/var/lib/kavetra/*_kavetra.kss" >/dev/null ||
    fail "the station logged no beacon: $(cat "$target/tmp/station.out")"
in_root adduser --quiet --disabled-password --gecos "" op
in_root adduser --quiet --disabled-password --gecos "" other
in_root adduser --quiet op kavetra
in_root su op -c 'kavetra-decode --quiet --csv /tmp/op.csv /var/lib/kavetra/*_kavetra.kss' ||
    fail "a member of the group kavetra cannot decode the day's log"
decoded=$(in_root sh -c 'tail -n +2 /tmp/op.csv | wc -l')
[ "$decoded" -eq "$sent" ] || fail "the station's log holds $decoded of $sent beacons"
in_root su op -c 'kavetra-station --status --state-dir /var/lib/kavetra' >/dev/null ||
    fail "a member of the group kavetra is not told that the station runs"
status=$(in_root kavetra-station --status) ||
    fail "root without --state-dir is not told that the station runs: $status"
grep -qx 'state folder: /var/lib/kavetra' <<<"$status" ||
    fail "root without --state-dir looked elsewhere: $status"
code=0
denied=$(in_root su other -c 'kavetra-station --status' 2>&1) || code=$?
[ "$code" -eq 4 ] && grep -q "cannot read the station's state in /var/lib/kavetra: Permission denied" \
    <<<"$denied" || fail "a user outside the group kavetra was told (exit $code): $denied"

# Reload as systemd does it: the unit's ExecReload= command line (systemd's "$$" is a "$")
# with the station's process id in MAINPID, on a root without procps.
in_root sh -c 'command -v kill' | grep -qx kill || fail "kill is not the shell's own here"
[ ! -e "$target/bin/kill" ] && [ ! -e "$target/usr/bin/kill" ] ||
    fail "the clean root has /bin/kill (procps): the reload check proves nothing"
reload=$(sed -n 's/^ExecReload=//p' "$target/lib/systemd/system/kavetra-station.service")
[ -n "$reload" ] || fail "the unit has no ExecReload="
reload=${reload//\$\$/\$}
in_root env MAINPID="$(cat "$target/tmp/station.pid")" /bin/sh -c "$reload" ||
    fail "the unit's reload failed: $reload"
for _ in $(seq 50); do
    grep -q 'reopening the log files (SIGHUP)' "$target/tmp/station.out" && break
    sleep 0.1
done
grep -q 'reopening the log files (SIGHUP)' "$target/tmp/station.out" ||
    fail "the unit's reload did not reach the station: $(cat "$target/tmp/station.out")"
if command -v systemd-analyze >/dev/null; then
    # systemd's own check against the clean root: every program the unit runs must be there
    # (it also misses systemd's own units there, which a root without systemd lacks).
    verify=$(systemd-analyze verify --man=no --root="$target" \
        /lib/systemd/system/kavetra-station.service 2>&1) || true
    if grep -q 'not executable' <<<"$verify"; then
        fail "systemd-analyze verify in the clean root: $verify"
    fi
fi

in_root su other -c 'cat /var/lib/kavetra/*_kavetra.kss' >/dev/null 2>&1 &&
    fail "a user outside the group kavetra reads the logs"
in_root su other -c 'cat /etc/kavetra/conf.ini' >/dev/null 2>&1 &&
    fail "a user outside the group kavetra reads conf.ini"
stop_started
find "$target/var/lib/kavetra" -mindepth 1 -delete
in_root deluser --quiet op >/dev/null 2>&1
in_root deluser --quiet other >/dev/null 2>&1
sed -i "s/^TCP_PORT=.*/TCP_PORT=8001/" "$target/etc/kavetra/conf.ini"

# An installation over itself: the operator's conf.ini stays as edited, and protected.
echo "CALLSIGN=DL0ABC" >>"$target/etc/kavetra/conf.ini"
in_root apt-get install -y -q --reinstall /tmp/packages/"$(basename "$station_deb")" \
    >>"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "reinstall"; }
systemctl_requests | grep -qx -- '--quiet --system restart kavetra-station.service' ||
    fail "the upgrade did not restart the service"
grep -q '^CALLSIGN=DL0ABC$' "$target/etc/kavetra/conf.ini" || fail "the edited conf.ini was replaced"
[ "$(in_root stat -c '%U:%G %a' /etc/kavetra/conf.ini)" = "root:kavetra 640" ] ||
    fail "conf.ini lost its protection on reinstall"

# A day's log, as the station would have written it, must survive the purge.
in_root su -s /bin/sh kavetra -c 'printf "\300\300" > /var/lib/kavetra/2026-12-13_kavetra.kss'
in_root su -s /bin/sh kavetra -c 'touch /var/lib/kavetra/status /var/lib/kavetra/satnogs.queue \
    /var/lib/kavetra/satnogs.ack /var/lib/kavetra/influxdb.queue /var/lib/kavetra/influxdb.ack \
    /var/lib/kavetra/.status.abc123 /var/lib/kavetra/unwritten-1797206399_kavetra.kss'
in_root apt-get purge -y -q kavetra-station kavetra-tools >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log" >&2; fail "purge"; }
systemctl_requests | grep -qx -- 'stop kavetra-station.service' || fail "the removal did not stop the service"
grep -q 'logs in /var/lib/kavetra are left (the forwarding queues are removed)' "$work/purge.log" ||
    fail "purge did not name what it leaves and removes"
left=$(cd "$target" && find . -xdev -path ./proc -prune -o -path ./tmp/packages -prune -o \
    -path ./var/cache/apt -prune -o -path ./var/lib/apt/lists -prune -o -path ./var/log -prune -o \
    -name '*kavetra*' -print | sed 's/^\.//' | sort)
expected=$(printf '%s\n' /var/lib/kavetra /var/lib/kavetra/2026-12-13_kavetra.kss \
    /var/lib/kavetra/unwritten-1797206399_kavetra.kss)
[ "$left" = "$expected" ] || fail "left after purge: $(echo $left)"

echo "debian-root-check: passed in $(($(date +%s) - started)) s" >&2
