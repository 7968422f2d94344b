#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer harnesses with clang in build-fuzz and runs each for FUZZ_SECONDS (default 8,
# about a minute for all), on a copy of its seed corpus in build-fuzz, never in the tree. Fails when a
# harness finds a crash, a leak or a broken promise, and says where the input is.
#   FUZZ_SECONDS=300 bash scripts/fuzz.sh            # longer
#   bash scripts/fuzz.sh picture program_icon        # only these
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/deps.sh fuzz
build=$top/build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYPHGRAB_WERROR=ON -DGLYPHGRAB_FUZZ=ON
cmake --build "$build" -j"$(nproc)"

seconds=${FUZZ_SECONDS:-8}
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(icon_file icon_entry program_icon desktop_entry theme_index own_icons picture svg_doctype mac_icon animated_cursor win16_program shell_link app_image)

dict_of() {
  case "$1" in
    desktop_entry | theme_index) echo keyfile ;;
    picture | svg_doctype) echo picture ;;
    mac_icon) echo icns ;;
    animated_cursor) echo riff ;;
    shell_link) echo lnk ;;
    app_image) echo appimage ;;
    *) echo icons ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

failed=()
for h in "${harnesses[@]}"; do
  [ -d "fuzz/corpus/$h" ] || { echo "no harness $h" >&2; exit 2; }
  work=$build/fuzz-runs/$h
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -r "fuzz/corpus/$h/." "$work/corpus/"
  cp -r "fuzz/crashes/$h/." "$work/corpus/"
  rm -f "$work/corpus/.gitkeep" "$work/corpus/README.md"
  echo "== $h: ${seconds} s"
  if ! (cd "$work" && "$build/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -dict="$top/fuzz/dict/$(dict_of "$h").dict" -artifact_prefix="$work/artifacts/" \
          -print_final_stats=1 corpus >"$work/log" 2>&1); then
    tail -n 60 "$work/log"
    failed+=("$h")
    for input in "$work"/artifacts/*; do
      [ -e "$input" ] && echo "$h: the input is $input; keep it in fuzz/crashes/$h/ once the reader is fixed"
    done
    continue
  fi
  grep -a -E '^#[0-9]+' "$work/log" | tail -n 1
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${failed[*]} found a crash (log: $build/fuzz-runs/<harness>/log)" >&2
  exit 1
fi
echo "fuzz: ${#harnesses[@]} harnesses, ${seconds} s each, nothing found"
