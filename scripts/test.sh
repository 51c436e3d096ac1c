#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite through ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TVT_BUILD_DIR:-$root/build}"
jobs="${TVT_JOBS:-$(nproc)}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TVT_BUILD_TYPE:-Release}" ${TVT_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
