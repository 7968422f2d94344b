#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts Glyphgrab.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DGLYPHGRAB_TESTS=OFF -DGLYPHGRAB_BENCH=OFF
cmake --build build-release -j"$(nproc)"
exec ./build-release/app/glyphgrab
