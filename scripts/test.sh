#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (unit, e2e and slow tests), then an
# address + undefined-behaviour sanitizer build that runs the unit and e2e tests again, then a
# thread-sanitizer build of the code that runs threads (the platform with its simulated desktop,
# the shell, and the executable end to end).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh build
(cd build && ctest --output-on-failure -j "$jobs")

scripts/setup.sh build-asan -DZORVAT_SANITIZE=ON -DZORVAT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE slow)

# Only the targets with threads: the other folders' code runs on one thread. The workspace engine
# hashes its scans on a worker pool, so its unit tests (crash sweeps and fault tables) run here; the
# workspace modes' end-to-end tests are left out (the V2 session's also loads the uninstrumented
# GLib). The Secret Service test is left out: GLib's own worker threads read as races.
# So are the tests that draw window pixels or recognise text: fontconfig's and OpenMP's own
# synchronisation is invisible to the sanitizer, so their caches read as races.
cmake -S . -B build-tsan -G Ninja -DZORVAT_WERROR=ON -DZORVAT_TSAN=ON -DZORVAT_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build-tsan platform_tests shell_tests workspace_tests e2e_tests ZorvatOverlayHelper
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" -LE slow \
    -E '_NOT_BUILT|SecretService|ApplyKillSweep|ApplyMode|V2Session|WorkspaceModeRefusal|WorkspaceModesTest|SimPixels|SimScreenCapture|Tesseract|WindowPixels|WindowLocalOcr|AScreenshotTurnsTheRequestIntoAVisualDraft')
