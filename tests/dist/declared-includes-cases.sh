#!/usr/bin/env bash
# The include check finds what it is for: a small tree (tests/data/includes) where one library
# uses another it does not link, a header uses its library's private dependency, a header-only
# library and the generated version header are used unlinked, beside uses that are declared.
#   declared-includes-cases.sh CHECKER FIXTURE_DIR
set -uo pipefail
checker=$1
fixture=$2
output=$("$checker" "$fixture/targets.tsv" "$fixture")
status=$?
if [ "$status" -ne 1 ]; then
    echo "the check exited $status on a tree with undeclared includes (expected 1)"
    exit 1
fi
if ! diff -u "$fixture/expected.txt" - <<<"$output"; then
    echo "the check did not list exactly the undeclared includes above"
    exit 1
fi
echo "the check lists the $(($(wc -l <"$fixture/expected.txt") - 1)) undeclared includes and no declared one"
