#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a built glyphgrab .deb: its control fields, the files it holds, lintian, and an install and
# purge by dpkg into a throw-away root that must leave nothing of it behind.
# usage: check_package.sh <glyphgrab_VERSION_ARCH.deb>
set -euo pipefail
deb=$(realpath "$1")
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = glyphgrab ] || fail "Package: $(field Package)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[[ $(basename "$deb") == "glyphgrab_$(field Version)_$(field Architecture).deb" ]] ||
    fail "$(basename "$deb") is not named by its version and architecture"
depends=$(field Depends)
# Computed from the programs' libraries, and what they load at run time besides.
for package in libqt6widgets6 libqt6gui6 libqt6core6 libsquashfs1 libglib2.0-0 libfontconfig1 libstdc++6 libc6 \
    libqt6svg6 shared-mime-info adwaita-icon-theme; do
    [[ " ${depends//,/ } " == *" $package "* ]] || fail "Depends lacks $package: $depends"
done
[ -n "$(field Description)" ] || fail "no Description"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
id=$(grep -o '/usr/share/applications/[^/]*\.desktop$' <<<"$contents" | sed 's|.*/||; s|\.desktop$||')
[ -n "$id" ] || fail "no desktop entry"
for file in /usr/bin/glyphgrab /usr/bin/glyphgrab-export \
    /usr/share/man/man1/glyphgrab.1.gz /usr/share/man/man1/glyphgrab-export.1.gz \
    /usr/share/bash-completion/completions/glyphgrab-export /usr/share/thumbnailers/glyphgrab.thumbnailer \
    /usr/share/doc/glyphgrab/copyright /usr/share/doc/glyphgrab/changelog.gz \
    "/usr/share/metainfo/$id.metainfo.xml" "/usr/share/icons/hicolor/scalable/apps/$id.svg" \
    "/usr/share/icons/hicolor/128x128/apps/$id.png"; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
grep -v '^/usr/' <<<"$contents" | grep -v '^/$' && fail "files outside /usr"

dpkg-deb -x "$deb" "$scratch/files"
for program in "$scratch"/files/usr/bin/*; do
    file -b "$program" | grep -q ', stripped' || fail "$(basename "$program") is not stripped"
done
grep -q '^Exec=/usr/bin/glyphgrab-export ' <(sed 's/^Exec=env [^ ]* /Exec=/' "$scratch/files/usr/share/thumbnailers/glyphgrab.thumbnailer") ||
    fail "the thumbnailer does not run /usr/bin/glyphgrab-export"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$scratch/files/usr/share/doc/glyphgrab/copyright" || fail "copyright is not machine-readable"

lint=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian"
grep -v '^running with root privileges' <<<"$lint" || true

# Installed and purged by dpkg in a root of its own; the dependencies are not there to be had.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg=(dpkg --root="$root" --force-depends --force-not-root --log=/dev/null)
"${dpkg[@]}" --install "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg --install"; }
[ -x "$root/usr/bin/glyphgrab-export" ] || fail "dpkg did not install glyphgrab-export"
"${dpkg[@]}" --purge glyphgrab >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg --purge"; }
left=$(cd "$root" && find . -not -type d -not -path './var/lib/dpkg/*' -printf '%P\n')
[ -z "$left" ] || fail "left after purge: $left"
left=$(cd "$root" && find usr -mindepth 1 2>/dev/null || true)
[ -z "$left" ] || fail "folders left after purge: $left"

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$deb"): fields, contents, lintian, install and purge as expected"
