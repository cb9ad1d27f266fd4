#!/usr/bin/env bash
# Installs what the build needs, makes a release build of the plug-in, the
# test host and the generators (no tests, no benchmarks, no test hooks) in
# build-release/, installs the factory library and the resources, renders a
# demo project through the plug-in as a host loads it to out/demo.wav, and
# offers to put QMXVst.so where hosts look for VST 2 plug-ins.
#
#   tools/quickstart.sh [--install-vst | --no-install-vst] [--replace]
#
# --install-vst copies QMXVst.so to the first folder of $LXVST_PATH, or to
# ~/.vst without it, without asking; --no-install-vst never copies. An
# existing QMXVst.so there is kept unless --replace is given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${QMX_RELEASE_DIR:-$top/build-release}
install=ask
replace=no
for arg in "$@"; do
    case "$arg" in
        --install-vst) install=yes ;;
        --no-install-vst) install=no ;;
        --replace) replace=yes ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "quickstart: unknown option $arg (see --help)" >&2; exit 2 ;;
    esac
done

step() { echo "==> $*"; }

step "Installing the Debian packages of tools/debian-packages.txt"
"$top/tools/install-packages.sh"

# The compiler's output goes to a log: the framework's own sources and the
# fst headers print notes and warnings of theirs that are not ours to mend.
mkdir -p "$dir"
log="$dir/quickstart-build.log"
step "Building the plug-in, qmxhost and the factory content in $dir (a few minutes; log: $log)"
if ! { cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMX_TEST_HOOKS=OFF --log-level=WARNING \
        && cmake --build "$dir" --target QMXVst_VST qmxhost qmx_click_sounds qmx_factory_library; } >"$log" 2>&1; then
    echo "quickstart: the build failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
fi
# Our own code builds without warnings; say so if that ever stops being true.
own=$(grep -E "^$top/(plugin|engine|modules|data|library|controller|gui|platform|vocabulary|tools)/[^:]*:[0-9]+:[0-9]+: warning:" "$log" | sort -u || true)
if [ -n "$own" ]; then
    echo "quickstart: warnings in the project's own code:"
    echo "$own"
fi

plugin=$(find "$dir/plugin/QMXVst_artefacts" -name QMXVst.so | head -n 1)
# The tests' project hook must not reach a user's plug-in.
if grep -q QMX_TEST_PROJECT "$plugin"; then
    echo "quickstart: $plugin answers QMX_TEST_PROJECT; a release build must not" >&2
    exit 1
fi
echo "    built $plugin"

# Generated content goes where the plug-in reads it; what the user already
# has there (a file of the same name included) is kept.
settings=${QMX_SETTINGS_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/Korvane/Tavik Lowbrel}
# The plug-in's default library folder, unless one is named.
library=${QMX_LIBRARY_DIR:-$settings/Tavik Lowbrel Library}
step "Installing the factory library and the resources (files already there are kept)"
mkdir -p "$settings/Resources" "$library"
cp -rn "$dir/Resources/." "$settings/Resources/"
cp -rn "$dir/factory-content/Resources/." "$settings/Resources/"
cp -rn "$dir/factory-content/Library/." "$library/"
echo "    factory library: $library/Factory"
echo "    resources:       $settings/Resources"

demo="$library/Factory/Analog Pulse/Analog Pulse.dat"
mkdir -p "$top/out"
step "Loading the plug-in in qmxhost as a host does"
"$dir/tools/qmxhost" "$plugin" --info | sed 's/^/    /'
step "Rendering 8 bars of the demo project \"Analog Pulse\" to out/demo.wav"
"$dir/tools/qmxhost" "$plugin" --project "$demo" --play --bars 8 --render "$top/out/demo.wav" | sed 's/^/    /'

# Hosts on Linux look for VST 2 plug-ins in the folders of $LXVST_PATH, or
# in ~/.vst (and usually /usr/lib/vst, /usr/local/lib/vst) without it.
target_dir=${LXVST_PATH:+${LXVST_PATH%%:*}}
target_dir=${target_dir:-$HOME/.vst}
target="$target_dir/QMXVst.so"
if [ "$install" = ask ]; then
    if [ -t 0 ]; then
        read -r -p "==> Copy QMXVst.so to $target_dir so hosts find it? [y/N] " answer || answer=
        case "$answer" in [yY]*) install=yes ;; *) install=no ;; esac
    else
        install=no
    fi
fi
if [ "$install" = yes ]; then
    if [ -e "$target" ] && [ "$replace" != yes ]; then
        echo "    kept the QMXVst.so already in $target_dir (run with --install-vst --replace to overwrite it)"
    else
        mkdir -p "$target_dir"
        cp "$plugin" "$target.tmp.$$" && mv -f "$target.tmp.$$" "$target"
        echo "    copied to $target: rescan plug-ins in your host"
    fi
else
    echo "==> For a host: copy $plugin"
    echo "    to ~/.vst or a folder of \$LXVST_PATH (tools/quickstart.sh --install-vst does it)"
fi
echo "==> Done: out/demo.wav"
