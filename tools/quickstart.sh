#!/usr/bin/env bash
# Installs what the build needs, makes a release build of the plug-in, the
# test host and the generators (no tests, no benchmarks, no test hooks) in
# build-release/, installs the factory library and the resources, and renders
# a demo project through the plug-in as a host loads it to out/demo.wav.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${QMX_RELEASE_DIR:-$top/build-release}
"$top/tools/install-packages.sh"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMX_TEST_HOOKS=OFF >/dev/null
cmake --build "$dir" --target QMXVst_VST qmxhost qmx_click_sounds qmx_factory_library
plugin=$(find "$dir/plugin/QMXVst_artefacts" -name QMXVst.so | head -n 1)
# The tests' project hook must not reach a user's plug-in.
if grep -q QMX_TEST_PROJECT "$plugin"; then
    echo "quickstart: $plugin answers QMX_TEST_PROJECT; a release build must not" >&2
    exit 1
fi

# Generated content goes where the plug-in reads it; what the user already
# has there (a file of the same name included) is kept.
settings=${QMX_SETTINGS_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/Korvane/Tavik Lowbrel}
# The plug-in's default library folder, unless one is named.
library=${QMX_LIBRARY_DIR:-$settings/Tavik Lowbrel Library}
mkdir -p "$settings/Resources" "$library"
cp -rn "$dir/Resources/." "$settings/Resources/"
cp -rn "$dir/factory-content/Resources/." "$settings/Resources/"
cp -rn "$dir/factory-content/Library/." "$library/"
echo "Factory library: $library/Factory"

demo="$library/Factory/Analog Pulse/Analog Pulse.dat"
mkdir -p "$top/out"
echo "Plug-in: $plugin"
"$dir/tools/qmxhost" "$plugin" --info
"$dir/tools/qmxhost" "$plugin" --project "$demo" --play --bars 8 --render "$top/out/demo.wav"
