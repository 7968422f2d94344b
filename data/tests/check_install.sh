#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks the layout a desktop looks for: the program
# in bin/, the desktop entry, the metainfo and the hicolor icons under the application id, the
# manual pages, the completion and the thumbnailer, and nothing else.
# usage: check_install.sh <build folder> <application id>
set -euo pipefail
build=$1
id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
    bin/glyphgrab
    bin/glyphgrab-export
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/16x16/apps/$id.png"
    "share/icons/hicolor/24x24/apps/$id.png"
    "share/icons/hicolor/32x32/apps/$id.png"
    "share/icons/hicolor/48x48/apps/$id.png"
    "share/icons/hicolor/64x64/apps/$id.png"
    "share/icons/hicolor/128x128/apps/$id.png"
    "share/icons/hicolor/256x256/apps/$id.png"
    "share/icons/hicolor/scalable/apps/$id.svg"
    share/doc/glyphgrab/LICENSE
    share/man/man1/glyphgrab.1.gz
    share/man/man1/glyphgrab-export.1.gz
    share/thumbnailers/glyphgrab.thumbnailer
    share/bash-completion/completions/glyphgrab-export
    share/zsh/vendor-completions/_glyphgrab-export
)
installed=$(cd "$prefix" && find . -type f -printf '%P\n' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$installed" != "$wanted" ]; then
    fail "installed files differ from the expected layout:"
    diff <(echo "$wanted") <(echo "$installed") || true
fi
for program in glyphgrab glyphgrab-export; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

# A PNG's width and height are the big-endian words at bytes 16 and 20 of its IHDR chunk.
for size in 16 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$png" ] || continue
    got=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
    [ "$got" = "${size}x${size}" ] || fail "$size px icon is $got"
done
svg="$prefix/share/icons/hicolor/scalable/apps/$id.svg"
[ -f "$svg" ] && ! grep -q '<svg' "$svg" && fail "the scalable icon is not an SVG"

entry="$prefix/share/applications/$id.desktop"
if [ -f "$entry" ]; then
    key() { sed -n "s/^$1=//p" "$entry"; }
    # The full path, so the menu finds it before the prefix's bin/ is on PATH.
    program=$(key Exec | awk '{ print $1 }')
    [ "$program" = "$prefix/bin/glyphgrab" ] || fail "Exec=$(key Exec) does not name the installed program"
    icon=$(key Icon)
    [ "$icon" = "$id" ] || fail "Icon=$icon, want $id"
    for found in "$prefix"/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/"$icon".png \
        "$prefix/share/icons/hicolor/scalable/apps/$icon.svg"; do
        [ -f "$found" ] || fail "Icon=$icon: ${found#"$prefix"/} is missing"
    done
fi

# The thumbnailer runs the installed exporter by its full path, with the size, input and output.
thumbnailer="$prefix/share/thumbnailers/glyphgrab.thumbnailer"
if [ -f "$thumbnailer" ]; then
    exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
    [[ " $exec_line " == *" $prefix/bin/glyphgrab-export "* ]] || fail "Exec=$exec_line does not name the installed exporter"
    for code in %s %i %o; do
        [[ $exec_line == *"$code"* ]] || fail "Exec=$exec_line lacks $code"
    done
    [ "$(sed -n 's/^TryExec=//p' "$thumbnailer")" = "$prefix/bin/glyphgrab-export" ] || fail "TryExec does not name the installed exporter"
fi
for page in glyphgrab glyphgrab-export; do
    man="$prefix/share/man/man1/$page.1.gz"
    [ -f "$man" ] && ! gzip -dc "$man" | grep -q '^\.TH ' && fail "$page.1.gz is not a manual page"
done

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
if [ -f "$metainfo" ]; then
    grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $id.desktop"
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "installed layout under $id is complete"
