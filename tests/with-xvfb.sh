#!/usr/bin/env bash
# Runs a command under its own Xvfb server (with GLX, Mesa llvmpipe) on a free display number,
# and stops the server afterwards. Usage: tests/with-xvfb.sh COMMAND [ARG ...]
set -u

display=""
for n in $(seq 90 190); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
        Xvfb ":${n}" -screen 0 1024x768x24 +extension GLX -nolisten tcp >/dev/null 2>&1 &
        pid=$!
        for _ in $(seq 1 50); do
            if [ -e "/tmp/.X11-unix/X${n}" ]; then
                display=":${n}"
                break
            fi
            if ! kill -0 "$pid" 2>/dev/null; then
                break
            fi
            sleep 0.1
        done
        if [ -n "$display" ]; then
            break
        fi
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
done

if [ -z "$display" ]; then
    echo "with-xvfb: could not start Xvfb" >&2
    exit 1
fi

DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 "$@"
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
