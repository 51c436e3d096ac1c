#!/usr/bin/env bash
# Builds the state fuzzer with clang in its own build folder and runs it for a bounded time over the
# seed corpus. Exits non-zero when the fuzzer finds a crash, a leak, undefined behaviour or a hang.
#   run-fuzz.sh [build-folder]
# Environment: TVT_FUZZ_SECONDS (default 60), TVT_FUZZ_CC and TVT_FUZZ_CXX (default clang, clang++),
# TVT_JOBS, TVT_JUCE_DIR, TVT_PRODUCT_NAME (the main build's).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build-fuzz}"
seconds="${TVT_FUZZ_SECONDS:-60}"
cores="$(nproc)"
jobs="${TVT_JOBS:-$((cores < 8 ? cores : 8))}"

cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER="${TVT_FUZZ_CC:-clang}" -DCMAKE_CXX_COMPILER="${TVT_FUZZ_CXX:-clang++}" \
    ${TVT_JUCE_DIR:+-DTVT_JUCE_DIR="$TVT_JUCE_DIR"} ${TVT_PRODUCT_NAME:+-DTVT_PRODUCT_NAME="$TVT_PRODUCT_NAME"}
cmake --build "$build" -j "$jobs"

# New inputs go to the build folder's corpus; the seeds in the source tree are only read.
corpus="$build/corpus"
mkdir -p "$corpus"
log="$build/fuzz.log"
status=0
(cd "$build" && ./tvt-state-fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 "$corpus" "$here/corpus") >"$log" 2>&1 || status=$?

grep -E '^(==[0-9]+==|SUMMARY|artifact_prefix|Test unit written|stat::)' "$log" || true
executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
echo "executions: ${executions:-none}"
if [ "$status" -ne 0 ]; then
    echo "the fuzzer failed (exit status $status); the full log is $log" >&2
fi
exit "$status"
