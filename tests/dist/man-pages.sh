#!/usr/bin/env bash
# The man pages as the packages install them: each renders without a warning from man and
# groff, and each program's --help and its page name the same options, so neither can gain or
# lose one alone.
#   man-pages.sh MAN_DIR [PROGRAM=PAGE ...]
# MAN_DIR holds the generated pages (kavetra.1 ...); PROGRAM=PAGE pairs a built program with its
# page.
set -euo pipefail
man_dir=$1
shift
if ! command -v man >/dev/null; then
    echo "man is not installed (Debian package man-db)"
    exit 77
fi
failures=0

# Rendering: man --warnings passes groff's warnings on to standard error.
for page in "$man_dir"/*.[1-8]; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
    if [ -n "$warnings" ]; then
        echo "$(basename "$page"): $warnings"
        failures=$((failures + 1))
    fi
done

# The long options a --help text names, one per line.
help_options() {
    grep -oE -- '(^|[^a-zA-Z0-9-])--[a-z][a-z-]*' | sed 's/^[^-]*//' | sort -u
}

# The long options a page describes: the tags of the OPTIONS section's paragraphs.
page_options() {
    awk '
        /^\.SH/ { in_options = ($0 ~ /^\.SH OPTIONS/); next }
        in_options && prev ~ /^\.TP/ { print }
        { prev = $0 }' "$1" | sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z-]*' | sort -u
}

for pair in "$@"; do
    program=${pair%%=*}
    page="$man_dir/${pair#*=}"
    name=$(basename "$program")
    help=$("$program" --help | help_options)
    described=$(page_options "$page")
    only_help=$(comm -23 <(echo "$help") <(echo "$described"))
    only_page=$(comm -13 <(echo "$help") <(echo "$described"))
    if [ -n "$only_help" ]; then
        echo "$name: --help names options its page does not describe: $(echo $only_help)"
        failures=$((failures + 1))
    fi
    if [ -n "$only_page" ]; then
        echo "$name: its page describes options --help does not name: $(echo $only_page)"
        failures=$((failures + 1))
    fi
done

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "the pages render cleanly and agree with --help"
