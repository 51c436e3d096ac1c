#!/usr/bin/env bash
# Builds the native suite with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and runs it through ctest: the in-process tests, the renderer's tests and the host
# tests that load the sanitized bundles. Any sanitizer report fails the test it comes from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TVT_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="${TVT_JOBS:-$(nproc)}"

"$root/scripts/setup.sh"

# The build runs sanitized programs too (the LV2 manifest writer, test discovery), so the options hold
# from here on. Leaks are reported at exit; the suppressions name the few the framework leaves.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# -O1, as the sanitizers' authors advise: fast enough, with stack traces that follow the source; -g1
# gives the reports file and line.
cmake -S "$root" -B "$build" -G Ninja -DTVT_SANITIZE=ON -DTVT_BUILD_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" ${TVT_CMAKE_ARGS:-}
# A sanitized build folder holds only what the suite runs: no Standalone app, no benchmarks.
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
