#!/usr/bin/env bash
# Installs what is missing, builds Release, runs every benchmark and the fidelity report, and ends
# with a table of the figures. Not part of the tests. Run it on a quiet machine: the speed and
# start-up figures move with the load, which the script prints before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLYPHGRAB_TESTS=OFF -DGLYPHGRAB_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$scratch}"
log="$scratch/log"
touch "$log"

# Each program prints its own lines of the table as "ROW | figure | target | measured |".
run() {
  "$@" | tee -a "$log" || echo "ROW | $(basename "$1") | | failed |" >>"$log"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "== $(nproc) cores, load average $(load)"
echo "== raster operations"
"$build/bench/raster_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "== speed"
run "$build/bench/speed_bench"
echo "== first Browse in a fresh process"
run "$build/bench/first_lookup"
echo "== fidelity"
run "$build/bench/fidelity_report"
echo "== memory"
run "$build/bench/memory_bench"
echo "== hostile pictures and untrusted icons, one exporter process each"
run "$build/bench/hostile_bench" "$build/cli/glyphgrab-export"
echo "== the icon themes' own pictures, through the picture worker in batches"
run "$build/bench/theme_pictures_bench" "$build/cli/glyphgrab-export"
echo "== the modern outputs against ImageMagick (and librsvg + png2icns for .icns), taking turns"
run "$build/bench/outputs_bench" "$build/cli/glyphgrab-export"
echo "== Windows programs from Debian's packages, one exporter batch against icoutils"
run "$build/bench/program_batch_bench" "$build/cli/glyphgrab-export"
echo "== --into batches"
run "$build/bench/batch_bench"
echo "== start-up, on Xvfb"
run xvfb-run -a -s "-screen 0 1280x1024x24 -br -nolisten tcp" \
  "$build/bench/startup_bench" "$build/app/glyphgrab" "$build/bench/empty_window"

echo
echo "== figures ($(nproc) cores, load average $(load))"
echo "| figure | target | measured |"
echo "| --- | --- | --- |"
sed -n 's/^ROW //p' "$log"
