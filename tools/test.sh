#!/usr/bin/env bash
# Checks the layers' includes, then builds everything and runs every test
# through CTest: the normal build (warnings as errors), then the engine side
# and the processor in process under ThreadSanitizer and under
# AddressSanitizer with UndefinedBehaviorSanitizer. Prints each stage's time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
base=${QMX_BUILD_DIR:-$top/build}
jobs=$(nproc)

stage() {
    local name=$1; shift
    local start=$SECONDS
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}

run() {
    local dir=$1; shift
    local name
    name=$(basename "$dir")
    echo "== $name"
    stage "$name configure" cmake -S "$top" -B "$dir" -G Ninja -DQMX_WERROR=ON "$@" >/dev/null
    stage "$name build" cmake --build "$dir"
    stage "$name tests" ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

stage "layers" "$top/tools/check-layers"
run "$base"
run "$base-tsan" -DQMX_SANITIZE=thread
run "$base-asan" -DQMX_SANITIZE=address -DQMX_JUCE_PREBUILT="$base"
