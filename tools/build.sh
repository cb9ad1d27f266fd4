#!/usr/bin/env bash
# Configures and builds the tree in build/ (or $QMX_BUILD_DIR), passing any
# extra arguments to CMake.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${QMX_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
