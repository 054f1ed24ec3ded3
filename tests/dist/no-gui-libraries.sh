#!/usr/bin/env bash
# The programs of a box without a desktop load no GUI library, in any build: a dependency on the
# widgets that slips into the station or the tools shows up here, before a package pulls half
# a desktop onto a single-board computer.
#   no-gui-libraries.sh PROGRAM...
set -euo pipefail
failures=0
for program in "$@"; do
    # A static program (kavetra-decode) has no libraries to load.
    libraries=$(ldd "$program" 2>/dev/null || true)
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
