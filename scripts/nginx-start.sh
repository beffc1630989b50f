#!/bin/sh
# Starts nginx from one of modshelf-publish's configs (tools/publish/nginx/*.conf.in) as an
# ordinary background process on a free loopback port, with DIR as its own folder (config,
# logs, caches), and prints "PORT PID" once it listens. The caller stops it with kill PID.
#   scripts/nginx-start.sh TEMPLATE DIR [NAME=VALUE]...   (e.g. ROOT=/srv/tree, ORIGIN=http://…)
set -eu
TEMPLATE=$1
DIR=$2
shift 2
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
for attempt in 1 2 3 4 5; do
    rm -f "$DIR/nginx.pid" "$DIR/nginx.conf"
    PORT=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000))
    SED="-e s|@PORT@|$PORT|g -e s|@TEMP@|$DIR|g"
    for pair in "$@"; do SED="$SED -e s|@${pair%%=*}@|${pair#*=}|g"; done
    # shellcheck disable=SC2086
    sed $SED "$TEMPLATE" >"$DIR/nginx.conf"
    "$NGINX" -e "$DIR/error.log" -p "$DIR" -c "$DIR/nginx.conf" </dev/null >/dev/null 2>>"$DIR/error.log" &
    PID=$!
    # nginx writes its pid file once it listens, and exits when the port is taken.
    tries=0
    while [ ! -s "$DIR/nginx.pid" ] && kill -0 $PID 2>/dev/null && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if [ -s "$DIR/nginx.pid" ]; then
        echo "$PORT $PID"
        exit 0
    fi
    kill $PID 2>/dev/null || true
done
echo "nginx did not start:" >&2
cat "$DIR/error.log" >&2
exit 1
