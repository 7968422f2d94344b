#!/usr/bin/env bash
# Installs the Debian packages that a step needs, and only those missing: deps.sh run|test|bench|package|format|fuzz
set -euo pipefail

base=(cmake g++ make pkg-config qt6-base-dev libqt6svg6 zlib1g-dev libglib2.0-dev libfontconfig-dev libsquashfs-dev fonts-dejavu-core shared-mime-info adwaita-icon-theme)
# gvfs: GIO's client of the metadata service and gvfsd-metadata, for folders' custom icons.
test=(librsvg2-common qt6-gtk-platformtheme adwaita-qt6 qt6ct libgtest-dev libgmock-dev libbenchmark-dev libx11-dev xvfb xauth xdotool imagemagick icoutils python3-pil x11-utils desktop-file-utils appstream libqt6svg6 python3-distlib icnsutils libgdk-pixbuf2.0-bin liblnk-utils squashfs-tools qt6-image-formats-plugins gvfs lintian dpkg-dev bash-completion appstream-compose gir1.2-gnomedesktop-3.0 python3-gi bubblewrap librsvg2-bin)
# The Debian package: its flags, library dependencies and check (scripts/package.sh).
package=(dpkg-dev binutils lintian python3 file)
# libFuzzer's runtime and the sanitizers' come with clang's compiler-rt; the SVG plugin for the
# picture harness.
fuzz=(clang libclang-rt-14-dev libqt6svg6 squashfs-tools)
# Windows programs and libraries for program_batch_bench: clamav's test programs, NSIS's installer
# stubs, KeePass (with the Mono it runs on, about 35 MB), Wine's 16-bit fonts (NE, no icons).
bench=(libbenchmark-dev libx11-dev libqt6svg6 breeze-icon-theme gnome-icon-theme pngquant clamav-testfiles nsis-common keepass2 fonts-wine librsvg2-bin)

case "${1:-run}" in
  run) want=("${base[@]}") ;;
  test) want=("${base[@]}" "${test[@]}") ;;
  bench) want=("${base[@]}" "${test[@]}" "${bench[@]}") ;;
  package) want=("${base[@]}" "${package[@]}") ;;
  format) want=(clang-format) ;;
  fuzz) want=("${base[@]}" "${fuzz[@]}") ;;
  *) echo "usage: deps.sh run|test|bench|package|format|fuzz" >&2; exit 2 ;;
esac

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
