#!/usr/bin/env bash
# Builds the libFuzzer targets in a folder of their own and runs each for
# longer than a test would: each from its seed corpus (written by its seed test), for SECONDS
# (default 300) each, one after the other. New inputs that reach new code
# are kept in the corpus folder; a crash, hang or leak leaves its input in
# the folder the script prints, and the script stops with the fuzzer's status.
#
#   tools/fuzz.sh [SECONDS] [NAME...]     NAME: xml_reader, host_chunk, ... (build-fuzz/tests/fuzz/NAME-fuzzer)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# A build folder of its own: the libFuzzer binaries are built on request only.
build=${QMX_FUZZ_BUILD_DIR:-$top/build-fuzz}
fuzz=$build/tests/fuzz
seconds=${1:-300}
shift || true

cmake -S "$top" -B "$build" -G Ninja -DQMX_LIBFUZZER=ON -DQMX_BUILD_BENCH=OFF --log-level=WARNING >/dev/null
targets=$(cmake --build "$build" --target help | sed -n 's/^\(qmx_[a-z_]*_\(fuzzer\|seeds\)\):.*/\1/p')
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for fuzzer in "$fuzz"/*-fuzzer; do
        [ -x "$fuzzer" ] && names+=("$(basename "$fuzzer" -fuzzer)")
    done
fi
if [ ${#names[@]} -eq 0 ]; then
    echo "no libFuzzer targets in $fuzz" >&2
    exit 1
fi

# The seeds come from the tests that write them.
ctest --test-dir "$build" -R '_fuzz_seeds$' --output-on-failure >/dev/null
artifacts=$fuzz/artifacts
mkdir -p "$artifacts"
for name in "${names[@]}"; do
    echo "== $name: $seconds s"
    "$fuzz/$name-fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$fuzz/$name-corpus"
done
echo "== inputs that failed, if any, are in $artifacts"
