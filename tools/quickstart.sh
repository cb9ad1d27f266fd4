#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and the test host, and
# renders the default project through the plug-in as a host loads it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-packages.sh"
"$top/tools/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo
dir=${QMX_BUILD_DIR:-$top/build}
plugin=$(find "$dir/plugin/QMXVst_artefacts" -name QMXVst.so | head -n 1)
mkdir -p "$top/out"
# Ship the generated resources (the metronome clicks) into the settings
# folder the plug-in reads, keeping any the user already has.
settings=${QMX_SETTINGS_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/Korvane/Tavik Lowbrel}
mkdir -p "$settings/Resources"
cp -rn "$dir/Resources/." "$settings/Resources/"
echo "Plug-in: $plugin"
"$dir/tools/qmxhost" "$plugin" --info
"$dir/tools/qmxhost" "$plugin" --play --tempo 120 --seconds 8 --render "$top/out/default-project.wav"
echo "Silence is what the default project gives today: nothing loads a kit or project into the engine at start yet."
