#!/usr/bin/env bash
# Runs every libFuzzer target of a built folder for longer than the tests
# do: each from its seed corpus (written by its seed test), for SECONDS
# (default 300) each, one after the other. New inputs that reach new code
# are kept in the corpus folder; a crash, hang or leak leaves its input in
# the folder the script prints, and the script stops with the fuzzer's status.
#
#   tools/fuzz.sh [SECONDS] [NAME...]     NAME: xml_reader, host_chunk, ... (build/tests/fuzz/NAME-fuzzer)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QMX_BUILD_DIR:-$top/build}
fuzz=$build/tests/fuzz
seconds=${1:-300}
shift || true

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for fuzzer in "$fuzz"/*-fuzzer; do
        [ -x "$fuzzer" ] && names+=("$(basename "$fuzzer" -fuzzer)")
    done
fi
if [ ${#names[@]} -eq 0 ]; then
    echo "no libFuzzer targets in $fuzz: build with clang++ installed (tools/debian-packages.txt)" >&2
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
