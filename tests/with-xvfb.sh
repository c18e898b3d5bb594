#!/usr/bin/env bash
# Runs a command under its own Xvfb server (with GLX, Mesa llvmpipe) and stops the server
# afterwards. The server picks a free display number itself (-displayfd), so parallel runs never
# share or race for one. Usage: tests/with-xvfb.sh COMMAND [ARG ...]
set -u

numberFile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1024x768x24 +extension GLX -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
pid=$!

display=""
for _ in $(seq 1 100); do
    if [ -s "$numberFile" ]; then
        display=":$(head -n 1 "$numberFile" | tr -dc '0-9')"
        break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
rm -f "$numberFile"

if [ "$display" = ":" ] || [ -z "$display" ]; then
    echo "with-xvfb: could not start Xvfb" >&2
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 1
fi

DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 "$@"
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
