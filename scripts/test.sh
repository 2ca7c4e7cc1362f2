#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (unit, e2e and slow tests), then an
# address + undefined-behaviour sanitizer build that runs the unit and e2e tests again.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh build
(cd build && ctest --output-on-failure -j "$jobs")

scripts/setup.sh build-asan -DZORVAT_SANITIZE=ON -DZORVAT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE slow)
