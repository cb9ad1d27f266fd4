#!/bin/sh
# Renders of the factory demos through the built plug-in, to compare what a
# change to the engine's speed did to its output.
#   tools/render-compare.sh render BUILD_DIR OUT_DIR   render the demos into OUT_DIR
#   tools/render-compare.sh compare BEFORE AFTER [DB]  compare two such folders
#                                                      (bound -120 dB unless given)
set -eu

demos="Grid Sixteen|Sparse Beat|Analog Pulse|Broken Shuffle"
blocks="32 512"

case "${1:-}" in
render)
    build=$(cd "$2" && pwd)
    out=$3
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    plugin=$(find "$build/plugin/QMXVst_artefacts" -name QMXVst.so | head -n 1)
    library="$build/factory-content/Library"
    [ -n "$plugin" ] && [ -d "$library" ] || { echo "render-compare: no built plug-in or factory library in $build" >&2; exit 1; }
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    IFS='|'
    for demo in $demos; do
        IFS=' '
        for block in $blocks; do
            # Fresh settings each render: nothing one render stored reaches the next.
            rm -rf "$scratch/settings" "$scratch/temp"
            QMX_SETTINGS_DIR="$scratch/settings" QMX_TEMP_DIR="$scratch/temp" QMX_LIBRARY_DIR="$library" \
                "$build/tools/qmxhost" "$plugin" --project "$library/Factory/$demo/$demo.dat" --play --bars 8 \
                --block "$block" --render "$out/$demo-$block.wav" >/dev/null
            echo "rendered $out/$demo-$block.wav"
        done
        IFS='|'
    done
    ;;
compare)
    before=$2
    after=$3
    bound=${4:--120}
    tool=$(dirname "$0")/../build/tools/qmxwavcompare
    [ -x "$tool" ] || tool=qmxwavcompare
    status=0
    for file in "$before"/*.wav; do
        "$tool" "$file" "$after/$(basename "$file")" --bound "$bound" || status=1
    done
    exit $status
    ;;
*)
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
