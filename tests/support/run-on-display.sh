#!/bin/sh
# Runs a command on a private virtual display with a window manager, unless a
# display is set already. The server picks a free display itself, so test
# runs in parallel never race for one.
set -u
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
tries=0
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 100 ]; then
        cat "$dir/log" >&2
        kill "$server" 2>/dev/null
        rm -rf "$dir"
        exit 1
    fi
    sleep 0.1
    tries=$((tries + 1))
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
