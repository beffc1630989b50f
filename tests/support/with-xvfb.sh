#!/bin/sh
# with-xvfb.sh COMMAND [ARG...]: runs COMMAND under a virtual X server of its own. Xvfb picks a
# free display number itself (-displayfd), so runs started at the same moment never race for one.
# A missing or failing Xvfb is an error, never a skip.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "with-xvfb: Xvfb is missing (package xvfb; scripts/install-deps.sh installs it)" >&2
    exit 1
fi
dir="$(mktemp -d "${TMPDIR:-/tmp}/modshelf-xvfb.XXXXXX")"
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-640x480x24}" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
tries=0
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "with-xvfb: Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
        echo "with-xvfb: Xvfb named no display within 30 s" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=":$(head -n 1 "$dir/display")"
export DISPLAY
"$@"
