#!/bin/sh
# The fleet simulation: STARTS starts (default 1,000), PARALLEL at a time (default 100), of the
# app's catalogue step (modshelf-bench --fleet-child: the app's own catalogue download over a
# data folder of its own), half on devices that have never started, half on the same devices
# after a published update. Once against a static host (nginx serving the published tree, an
# nginx caching proxy in front as the CDN's edge), once the legacy way against the storage
# emulator. Prints the requests that reach the storage emulator, and the requests and bytes at
# the edge and at the origin. The catalogue is the sample content with a category of ENTRIES
# generated entries (default 10,000). Between the two halves the script waits out the head's
# max-age at the edge (61 s).
set -eu
cd "$(dirname "$0")/.."
STARTS=${STARTS:-1000}
PARALLEL=${PARALLEL:-100}
ENTRIES=${ENTRIES:-10000}
BUILD=${BUILD:-build/release}
./scripts/install-deps.sh
cmake --preset release -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j "${JOBS:-8}" --target modshelf-bench modshelf-publish modshelf-storage modshelf-sample-content >/dev/null
BENCH=$(pwd)/$BUILD/bench/modshelf-bench
PUBLISH=$BUILD/tools/publish/modshelf-publish
WORK=$(mktemp -d)
PIDS=""
trap 'kill $PIDS 2>/dev/null || true; rm -rf "$WORK"' EXIT INT TERM

"$BUILD/tools/sample_content/modshelf-sample-content" --out "$WORK/content" --large-category "Large" "$ENTRIES" >/dev/null
"$PUBLISH" keygen --secret-key "$WORK/k.sec" --public-key "$WORK/k.pub" >/dev/null
"$PUBLISH" publish --source "$WORK/content/storage" --out "$WORK/tree" --secret-key "$WORK/k.sec" >/dev/null 2>&1

random() { LC_ALL=C tr -dc "$1" </dev/urandom | head -c "$2"; }
MODSHELF_APP_KEY=$(random 'a-z0-9' 15)
MODSHELF_APP_SECRET=$(random 'a-z0-9' 15)
MODSHELF_REFRESH_TOKEN=$(random 'A-Za-z0-9' 64)
"$BUILD/tools/storage_emulator/modshelf-storage" --root "$WORK/content/storage" --port 0 \
    --app-key "$MODSHELF_APP_KEY" --app-secret "$MODSHELF_APP_SECRET" --refresh-token "$MODSHELF_REFRESH_TOKEN" \
    >"$WORK/emulator.out" 2>"$WORK/emulator.log" &
PIDS="$PIDS $!"
while ! grep -q "listening on" "$WORK/emulator.out" 2>/dev/null; do sleep 0.1; done
EMULATOR=$(sed -n 's/^listening on //p' "$WORK/emulator.out")

ORIGIN=$(scripts/nginx-start.sh tools/publish/nginx/origin.conf.in "$WORK/origin" "ROOT=$WORK/tree")
PIDS="$PIDS ${ORIGIN#* }"
EDGE=$(scripts/nginx-start.sh tools/publish/nginx/edge.conf.in "$WORK/edge" "ORIGIN=http://127.0.0.1:${ORIGIN% *}")
PIDS="$PIDS ${EDGE#* }"

# The weekly update: an entry edited at the top of the first category (the storage copy and the
# published tree both).
update() {
    sed -i '0,/"t3o_": "/s//"t3o_": "Edited this week. /' "$WORK/content/storage/catalogue/mods.json"
    "$PUBLISH" publish --source "$WORK/content/storage" --out "$WORK/tree" --secret-key "$WORK/k.sec" >/dev/null 2>&1
}
log_figures() {  # requests and body bytes of an nginx access log, after its first SKIP lines
    awk -v skip="${2:-0}" 'NR > skip { n++; split($0, a, "\" "); split(a[2], b, " "); bytes += b[2] }
        END { printf "%d requests, %d bytes", n, bytes }' "$1"
}
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
emulator_requests() {  # requests the emulator has answered so far (token grants and downloads)
    curl -s "$EMULATOR/_emulator/stats" | grep -o '"/[^"]*": *[0-9]*' | awk -F: '{ n += $NF } END { print n + 0 }'
}
round() {  # MODE: half the starts, PARALLEL at a time, one data folder per device
    seq 1 $((STARTS / 2)) | xargs -P "$PARALLEL" -I{} sh -c "'$BENCH' --fleet-child '$WORK/devices-$1/{}' >/dev/null 2>&1 || echo failed" \
        | grep -c failed || true
}
run_fleet() {  # MODE
    failed1=$(round "$1")
    update
    # Past the head's max-age, so that the edge asks the origin again (within it, the edge
    # answers the old head and the devices see the update that much later).
    sleep "${HEAD_MAX_AGE_WAIT:-61}"
    lines "$WORK/edge/access.log" >"$WORK/$1.edge-split"
    lines "$WORK/origin/access.log" >"$WORK/$1.origin-split"
    failed2=$(round "$1")
    echo "$1: $STARTS starts ($PARALLEL at a time), $failed1 + $failed2 without a catalogue"
}

# Static host: no storage credentials in the devices' environment.
(
    unset MODSHELF_APP_KEY MODSHELF_APP_SECRET MODSHELF_REFRESH_TOKEN
    export MODSHELF_STATIC_HOST="http://127.0.0.1:${EDGE% *}"
    MODSHELF_STATIC_HOST_KEY=$(sed -n 2p "$WORK/k.pub")
    export MODSHELF_STATIC_HOST_KEY
    run_fleet static
)
echo "  storage emulator: $(emulator_requests) requests"
echo "  edge:   $(log_figures "$WORK/edge/access.log"); after the update: $(log_figures "$WORK/edge/access.log" "$(cat "$WORK/static.edge-split")")"
echo "  origin: $(log_figures "$WORK/origin/access.log"); after the update: $(log_figures "$WORK/origin/access.log" "$(cat "$WORK/static.origin-split")")"

# Legacy: every device asks the storage account, with the app's credentials.
before=$(emulator_requests)
(
    export MODSHELF_APP_KEY MODSHELF_APP_SECRET MODSHELF_REFRESH_TOKEN
    export MODSHELF_API_BASE="$EMULATOR" MODSHELF_CONTENT_BASE="$EMULATOR" MODSHELF_CATALOGUE_PATH="catalogue/mods.json"
    run_fleet legacy
)
size=$(wc -c <"$WORK/content/storage/catalogue/mods.json")
echo "  storage emulator: $(( $(emulator_requests) - before )) requests (by endpoint: $(curl -s "$EMULATOR/_emulator/stats" \
    | grep -o '"/[^"]*": *[0-9]*' | tr '\n' ' ')); the catalogue is $size bytes"
