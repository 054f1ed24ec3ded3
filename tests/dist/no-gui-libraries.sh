#!/usr/bin/env bash
# The programs of a box without a desktop load no GUI library, in any build: a dependency on the
# widgets that slips into the station or the tools shows up here, before a package pulls half
# a desktop onto a single-board computer.
#   no-gui-libraries.sh PROGRAM...
set -euo pipefail
failures=0
for program in "$@"; do
    if [ ! -x "$program" ] || [ -d "$program" ]; then
        echo "$program: no program"
        failures=$((failures + 1))
        continue
    fi
    # A static program has no libraries to load; ldd failing on any other (unreadable, not
    # a program of this machine) hides what it would load, and so fails.
    if ! libraries=$(ldd "$program" 2>&1); then
        if grep -q 'not a dynamic executable' <<<"$libraries" &&
            [ "$(head -c 4 "$program")" = $'\x7fELF' ]; then
            continue
        fi
        echo "ldd cannot read $(basename "$program"): $libraries"
        failures=$((failures + 1))
        continue
    fi
    # A library that cannot be found is one whose dependencies are unknown.
    if grep -q 'not found' <<<"$libraries"; then
        echo "$(basename "$program") needs libraries that are not found:"
        grep 'not found' <<<"$libraries"
        failures=$((failures + 1))
    fi
    gui=$(grep -E 'Qt6(Widgets|Gui|OpenGL|PrintSupport)|qcustomplot|libX11|libxcb|libGL|libEGL|libwayland' <<<"$libraries" || true)
    if [ -n "$gui" ]; then
        echo "$(basename "$program") loads GUI libraries:"
        echo "$gui"
        failures=$((failures + 1))
    fi
done
if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "no GUI library in: $(for p in "$@"; do basename "$p"; done | tr '\n' ' ')"
