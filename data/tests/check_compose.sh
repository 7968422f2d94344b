#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A software centre's catalogue made from the installed tree, as appstream-generator makes it: the
# component must come out, with its 64 and 128 pixel icons cached, and no error or warning hint.
# usage: check_compose.sh <build folder> <application id>
set -euo pipefail
build=$1
id=$2
appstreamcli compose --help >/dev/null 2>&1 || { echo "SKIP: appstreamcli compose needs appstream-compose"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >/dev/null

out=$scratch/out
# No network: the screenshot lives on the maker's site, which a test machine need not reach.
appstreamcli compose --no-net --no-color --print-report=full --origin=glyphgrab --result-root="$out" --data-dir="$out/data" \
    --icons-dir="$out/icons" --hints-dir="$out/hints" --prefix=/usr "$scratch/root" >"$scratch/log" 2>&1 || {
    cat "$scratch/log"
    exit 1
}
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
catalogue=$(gzip -dc "$out/data/glyphgrab.xml.gz" 2>/dev/null || true)
grep -q "<id>$id</id>" <<<"$catalogue" || fail "no component $id in the catalogue"
for size in 64 128; do
    grep -qE "<icon type=\"cached\" width=\"$size\" height=\"$size\">[^<]*</icon>" <<<"$catalogue" ||
        fail "no cached $size px icon in the catalogue"
    icon=$(find "$out/icons" -path "*${size}x${size}/*.png" | head -n 1)
    [ -n "$icon" ] || fail "no $size px icon file written"
done
# Hints of the error and warning kinds (file-read-error, icon-not-found, ...) fail; infos are shown.
cat "$scratch/log"
grep -qE '^ *[EW]: ' "$scratch/log" && fail "compose reported errors or warnings"
[ "$failures" -eq 0 ] || exit 1
echo "the catalogue holds $id with its 64 and 128 px icons"
