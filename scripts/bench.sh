#!/usr/bin/env bash
# Installs what is missing, builds Release, runs every benchmark and the fidelity report, and ends
# with a table of the figures. Not part of the tests: run it on a quiet machine, the speed figures
# move with the load.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLYPHGRAB_TESTS=OFF -DGLYPHGRAB_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== raster operations"
"$build/bench/raster_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "== speed"
"$build/bench/speed_bench" | tee -a "$log"
echo "== fidelity"
"$build/bench/fidelity_report" | tee -a "$log"

echo
echo "== figures ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "| figure | target | measured |"
echo "| --- | --- | --- |"
sed -n 's/^ROW //p' "$log"
