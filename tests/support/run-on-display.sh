#!/bin/sh
# Runs a command on a private virtual display with a window manager, unless a
# display is set already. A display taken by a parallel run is skipped.
set -u
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
dir=$(mktemp -d) || exit 1
# Never display 0: the framework falls back to :0.0 when DISPLAY is unset,
# so headless tests running beside this one would connect to our server and
# die when it goes. A taken number makes the server exit; try the next.
number=$((100 + $$ % 800))
attempts=0
while :; do
    : >"$dir/display"
    # QMX_XVFB_OPTIONS: further server options (a display without GLX, say).
    # shellcheck disable=SC2086
    Xvfb ":$number" ${QMX_XVFB_OPTIONS:-} -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
    server=$!
    tries=0
    while [ ! -s "$dir/display" ] && kill -0 "$server" 2>/dev/null && [ "$tries" -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -s "$dir/display" ] && break
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    attempts=$((attempts + 1))
    if [ "$attempts" -ge 20 ]; then
        cat "$dir/log" >&2
        rm -rf "$dir"
        exit 1
    fi
    number=$((number + 1))
done
DISPLAY=:$(cat "$dir/display")
export DISPLAY
# The framework looks up the window manager's atoms once, at start: the
# manager must be up first.
openbox --startup "touch $dir/wm-ready" >/dev/null 2>&1 &
wm=$!
tries=0
while [ ! -e "$dir/wm-ready" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
"$@"
rc=$?
kill "$wm" "$server" 2>/dev/null
wait "$wm" "$server" 2>/dev/null
rm -rf "$dir"
exit "$rc"
