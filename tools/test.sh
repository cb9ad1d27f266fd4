#!/usr/bin/env bash
# Checks the layers' includes, then builds and runs every test through
# CTest: the normal build (warnings as errors) with the suites through the
# built plug-in, then the engine side, the processor and the views in
# process under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer. Prints each stage's time.
#
# Each sanitizer build runs while the tests before it run, at a lower
# priority: the tests leave processors idle (they wait on threads, timers and
# the display), and the build only takes what the tests do not use.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
base=${QMX_BUILD_DIR:-$top/build}
jobs=$(nproc)

# Wall time, and the processor time of the stage and everything it ran (on a
# shared machine only the latter says what the stage costs).
stage() {
    local name=$1; shift
    local TIMEFORMAT="== $name: %0R s (cpu %0U s user + %0S s sys)"
    { time "$@" 2>&3; } 3>&2 2>&1
}

configure() {
    local dir=$1; shift
    stage "$(basename "$dir") configure" cmake -S "$top" -B "$dir" -G Ninja -DQMX_WERROR=ON "$@" --log-level=WARNING
}

# DIR [COMMAND PREFIX...]: the prefix runs the build (a lower priority).
build() {
    local dir=$1; shift
    stage "$(basename "$dir") build" "$@" cmake --build "$dir"
}

tests() {
    stage "$(basename "$1") tests" ctest --test-dir "$1" --output-on-failure -j "$jobs"
}

# Configures and builds in the background at a lower priority, its output
# kept in a log that finish_background prints. A failing stage does not
# leave it running: the script waits for it before it exits.
background_pid=""
background_log=""
trap '[ -z "$background_pid" ] || wait "$background_pid" 2>/dev/null || true' EXIT
start_background() {
    local dir=$1; shift
    mkdir -p "$dir"
    background_log="$dir/background-build.log"
    ( configure "$dir" "$@" && build "$dir" nice -n 10 ) >"$background_log" 2>&1 &
    background_pid=$!
}

finish_background() {
    local status=0
    wait "$background_pid" || status=$?
    background_pid=""
    cat "$background_log"
    return "$status"
}

stage "layers" "$top/tools/check-layers"
echo "== $(basename "$base")"
# The normal build leaves the in-process suites the AddressSanitizer build
# also runs to that build (each runs once, under the sanitizer), and builds no
# benchmarks (nothing here runs them): it builds the plug-in, the test host,
# the factory content and the suites no sanitizer build can run.
configure "$base" -DQMX_IN_PROCESS_SUITES=OFF -DQMX_BUILD_BENCH=OFF
build "$base"

echo "== $(basename "$base")-tsan (built while $(basename "$base") tests)"
start_background "$base-tsan" -DQMX_SANITIZE=thread -DQMX_ART_GENERATOR="$base/resources/qmx_art_generator" \
    -DQMX_JUCE_UNINSTRUMENTED_FROM="$base"
tests "$base"
finish_background

echo "== $(basename "$base")-asan (built while $(basename "$base")-tsan tests)"
start_background "$base-asan" -DQMX_SANITIZE=address -DQMX_JUCE_PREBUILT="$base" \
    -DQMX_ART_GENERATOR="$base/resources/qmx_art_generator"
tests "$base-tsan"
finish_background
tests "$base-asan"
