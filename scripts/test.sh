#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test through CTest.
# GLYPHGRAB_SANITIZE=1 builds and tests with AddressSanitizer and UndefinedBehaviorSanitizer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
build=build-test
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYPHGRAB_WERROR=ON -DGLYPHGRAB_TESTS=ON -DGLYPHGRAB_BENCH=ON)
if [ "${GLYPHGRAB_SANITIZE:-0}" = 1 ]; then
  build=build-sanitize
  args=(-DCMAKE_BUILD_TYPE=Debug -DGLYPHGRAB_WERROR=ON -DGLYPHGRAB_SANITIZE=ON -DGLYPHGRAB_TESTS=ON -DGLYPHGRAB_BENCH=OFF)
fi
cmake -S . -B "$build" "${args[@]}"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
