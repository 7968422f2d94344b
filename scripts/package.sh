#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package glyphgrab_VERSION_ARCH.deb in the checkout's top folder: a Release build
# with Debian's hardening flags, installed under /usr into a staging folder, stripped, its
# shared-library dependencies computed by dpkg-shlibdeps, then checked by lintian.
# usage: package.sh [output folder]   (PACKAGE_BUILD: the build folder, build-package unless set)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=$(realpath -m "${1:-$top}")
build=$(realpath -m "${PACKAGE_BUILD:-build-package}")
bash scripts/deps.sh package

# Debian's flags: stack protector, fortified functions, read-only relocations, bound now.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DGLYPHGRAB_TESTS=OFF \
    -DGLYPHGRAB_BENCH=OFF >/dev/null
cmake --build "$build" -j"${PACKAGE_JOBS:-$(nproc)}"

stage=$build/deb
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" >/dev/null
version=$(sed -n 's/^#define GLYPHGRAB_VERSION "\(.*\)"$/\1/p' "$build/generated/BuildSettings.h")
address=$(sed -n 's/^#define GLYPHGRAB_SITE_ADDRESS "\(.*\)"$/\1/p' "$build/generated/BuildSettings.h")
domain=$(sed -n 's/^#define GLYPHGRAB_SITE_DOMAIN "\(.*\)"$/\1/p' "$build/generated/BuildSettings.h")
arch=$(dpkg --print-architecture)
maintainer="Quillmark <packages@$domain>"
doc=$stage/usr/share/doc/glyphgrab

# As dh_strip strips: the symbols and the notes and comments a program does not run on.
for program in "$stage"/usr/bin/*; do
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$program"
done

# The licence is in the copyright file, in Debian's machine-readable form.
rm -f "$doc/LICENSE"
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: Glyphgrab"
    echo "Upstream-Contact: $maintainer"
    echo "Source: $address"
    echo
    echo "Files: *"
    echo "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)"
    echo "License: Expat"
    echo
    echo "License: Expat"
    # The text after its copyright line, each line indented and blank lines as " .".
    sed -n '/^Permission/,$p' LICENSE | sed -e 's/^$/./' -e 's/^/ /'
} >"$doc/copyright"

# A native package's change log; the entries are the metainfo's releases.
changelog=$build/changelog
python3 - "$build/data"/*.metainfo.xml "$version" "$maintainer" >"$changelog" <<'EOF'
import datetime, email.utils, sys, textwrap, xml.etree.ElementTree as ET
metainfo, version, maintainer = sys.argv[1:4]
for release in ET.parse(metainfo).getroot().iter("release"):
    date = datetime.datetime.strptime(release.get("date"), "%Y-%m-%d").replace(
        hour=12, tzinfo=datetime.timezone.utc)
    print(f"glyphgrab ({release.get('version')}) unstable; urgency=medium\n")
    notes = release.find("description")
    for note in notes.iter() if notes is not None else []:
        if note.tag in ("p", "li"):
            # "32 × 32" kept on one line: the spaces in it held while wrapping.
            text = " ".join(note.text.split()).replace(" × ", "\0×\0")
            print(textwrap.fill(text, 79, initial_indent="  * ", subsequent_indent="    ")
                  .replace("\0", " "))
    print(f"\n -- {maintainer}  {email.utils.format_datetime(date)}\n")
EOF
head -c -1 "$changelog" | gzip -9n >"$doc/changelog.gz"

# Files of the package are root's and readable by all; folders and programs executable.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*

# dpkg-shlibdeps wants a source package's control file to read; an empty one in a scratch folder.
mkdir -p "$stage/DEBIAN" "$build/shlibdeps/debian"
: >"$build/shlibdeps/debian/control"
shlibs=$(cd "$build/shlibdeps" && dpkg-shlibdeps -O "$stage"/usr/bin/* | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "package.sh: dpkg-shlibdeps found no libraries" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<EOF
Package: glyphgrab
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $shlibs, libqt6svg6, shared-mime-info, adwaita-icon-theme | gnome-icon-theme | breeze-icon-theme
Recommends: qt6-wayland
Suggests: bash-completion, qt6-gtk-platformtheme
Section: graphics
Priority: optional
Homepage: $address
Description: save the icon your desktop shows for any file
 Glyphgrab shows the icon that the desktop shows for any file you pick, in
 a 32 x 32 preview, and saves it as a 32 x 32, 256-colour icon file whose
 grey background is transparent. The saved file is loaded back, so you see
 the icon exactly as written.
 .
 Where a file carries an icon of its own (a Windows program or library, an
 icon or cursor file, an animated cursor, a macOS icon, a launcher, a
 Windows shortcut, an AppImage), that icon is shown, decoded in a worker
 process under limits.
 .
 The glyphgrab-export command does the same without a window, for many
 files at once, and writes multi-size icons, macOS icons and PNG pictures.
 A thumbnailer shows those files' own icons in the file manager.
EOF
(cd "$stage" && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb=$out/glyphgrab_${version}_$arch.deb
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
# Errors and warnings fail the package; every tag is shown, explained.
status=0
report=$(lintian --fail-on error,warning --display-info --info "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "package.sh: lintian found errors or warnings in $deb" >&2; exit 1; }
echo "$deb"
