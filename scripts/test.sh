#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (unit, e2e and slow tests, the fuzz
# targets' corpus replays), then an address + undefined-behaviour sanitizer build that runs the unit
# and e2e tests again, each end-to-end run of the executable ending in a leak check, then a
# thread-sanitizer build of the code that runs threads (the platform with its simulated desktop, the
# shell, and the executable end to end), and, where clang is installed, the libFuzzer build.
#
# ZORVAT_JOBS caps the parallel jobs (default: every core). A compiler cache is used when ccache is
# installed (scripts/setup.sh installs it); it lives outside the checkout (ccache's own folder, or
# CCACHE_DIR), so a fresh clone on a new machine still builds everything from source. Each stage's
# wall time goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZORVAT_JOBS:-$(nproc)}
export ZORVAT_JOBS=$jobs

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the checkout and the build folder's own path leave the hash, so every clone shares
  # the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi

stage_start=$SECONDS
stage() {
  echo "stage $1: $((SECONDS - stage_start)) s" >&2
  stage_start=$SECONDS
}

scripts/setup.sh build "${launcher[@]}"
stage "normal build"
(cd build && ctest --output-on-failure -j "$jobs")
stage "normal tests"

# Sanitizer flags chosen for build time: the sources at -O1 (the executable runs in every e2e test)
# with line tables only, the test files unoptimised.
scripts/setup.sh build-asan "${launcher[@]}" -DZORVAT_SANITIZE=ON -DZORVAT_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DZORVAT_TEST_OPTIMIZE=-O0
stage "sanitizer build"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE 'slow|source')
stage "sanitizer tests"

# Only the targets with threads: the other folders' code runs on one thread. The workspace engine
# hashes its scans on a worker pool, so its crash sweeps and fault tables run here, unit and end to
# end. The panel gallery (one thread) is not built here.
cmake -S . -B build-tsan -G Ninja -DZORVAT_WERROR=ON -DZORVAT_TSAN=ON -DZORVAT_BUILD_BENCH=OFF "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" >/dev/null
ninja -C build-tsan -j "$jobs" platform_tests shell_tests workspace_tests e2e_tests ZorvatOverlayHelper
stage "thread-sanitizer build"
# The system libraries (GLib, Pango, HarfBuzz, fontconfig, Tesseract's OpenMP) are not instrumented:
# they hand data between their own threads through atomics and futexes the sanitizer cannot see, so
# the memory calls they make are left out of its reports. Every access the project's code makes is
# still checked. Left out: the end-to-end scenes that take a screenshot, whose capture (2 s) and
# conversation read beside it (350 ms) have budgets of real time that the sanitizer's slowdown on
# a loaded machine can use up; the pixels and the recognition are checked here in virtual time.
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
  ctest --output-on-failure -j "$jobs" -LE 'slow|source' \
    -E '_NOT_BUILT|_replay$|panel_gallery|ScreenRecordingE2E|WindowPixels.*E2E|WindowLocalOcr.*E2E|AScreenshotTurnsTheRequestIntoAVisualDraft|ProtectedContentE2E.*VisualDraftPath')
stage "thread-sanitizer tests"

# The libFuzzer targets as the README builds them, where clang is installed.
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZORVAT_BUILD_FUZZ=ON -DZORVAT_BUILD_TESTS=OFF \
    -DZORVAT_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
  ninja -C build-fuzz -j "$jobs" fuzz
  stage "fuzz build (clang)"
fi
