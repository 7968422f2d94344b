#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The exporter's manual page against its --help: every long option, and every short one that starts
# an option line, must appear in the rendered page; both pages render without a warning.
# usage: check_man.sh <glyphgrab-export> <man page>...
set -euo pipefail
exporter=$1
shift
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for page in "$@"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
done

help=$("$exporter" --help)
page=$(MANWIDTH=1000 man -l "$1" 2>/dev/null | col -b)
mapfile -t options < <({
    grep -oE -- '(^|[^[:alnum:]-])--[[:alnum:]][[:alnum:]-]*' <<<"$help" | sed 's/^[^-]*//'
    grep -oE -- '^ +-[[:alnum:]]\b' <<<"$help" | tr -d ' '
} | sort -u)
[ "${#options[@]}" -ge 10 ] || fail "only ${#options[@]} options found in --help: ${options[*]}"
for option in "${options[@]}"; do
    grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" <<<"$page" || fail "$option is not in $1"
done

[ "$failures" -eq 0 ] || exit 1
echo "${#options[@]} options of --help in the page: ${options[*]}"
