#!/usr/bin/env bash
# Builds everything and runs every test through CTest: the normal build
# (warnings as errors), then the engine side and the processor in process under
# ThreadSanitizer and under AddressSanitizer with UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
base=${QMX_BUILD_DIR:-$top/build}
jobs=$(nproc)

run() {
    local dir=$1; shift
    echo "== $(basename "$dir")"
    cmake -S "$top" -B "$dir" -G Ninja -DQMX_WERROR=ON "$@" >/dev/null
    cmake --build "$dir"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run "$base"
run "$base-tsan" -DQMX_SANITIZE=thread
run "$base-asan" -DQMX_SANITIZE=address
