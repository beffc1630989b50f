#!/bin/sh
# Plays a large category through the scripted user against the storage emulator, release build:
#   scripts/large-category.sh [ENTRIES] [PIXELS_PER_FRAME] [FRAMES]
# The sample content gains a category "All Mods" of ENTRIES entries (default 100000) as its
# second tab. The app starts headless with an empty data folder, opens that tab, and scrolls it
# at PIXELS_PER_FRAME (default 40) for FRAMES frames (default 1000). Prints the time from the tap
# to the first screen of cards with their pictures, the scroll's frame times, the peak
# resident memory, and the resident memory at most before the tap and from it on (sampled). Everything lands in build/release/large-ENTRIES/.
set -eu
cd "$(dirname "$0")/.."
ENTRIES="${1:-100000}"
STEP="${2:-40}"
FRAMES="${3:-1000}"
BIN=build/release
OUT="$BIN/large-$ENTRIES"
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-8}" --target modshelf modshelf-storage modshelf-sample-content >/dev/null
rm -rf "$OUT"
mkdir -p "$OUT"
"$BIN/tools/sample_content/modshelf-sample-content" --out "$OUT/content" --large-category "All Mods" "$ENTRIES" >/dev/null

random() { LC_ALL=C tr -dc "$1" </dev/urandom | head -c "$2"; }
MODSHELF_APP_KEY=$(random 'a-z0-9' 15)
MODSHELF_APP_SECRET=$(random 'a-z0-9' 15)
MODSHELF_REFRESH_TOKEN=$(random 'A-Za-z0-9' 64)
export MODSHELF_APP_KEY MODSHELF_APP_SECRET MODSHELF_REFRESH_TOKEN
FIFO=$(mktemp -u)
mkfifo "$FIFO"
"$BIN/tools/storage_emulator/modshelf-storage" --root "$OUT/content/storage" --port 0 \
    --app-key "$MODSHELF_APP_KEY" --app-secret "$MODSHELF_APP_SECRET" --refresh-token "$MODSHELF_REFRESH_TOKEN" \
    --collector-log "$OUT/collector.jsonl" >"$FIFO" 2>"$OUT/emulator.log" &
EMULATOR=$!
trap 'kill $EMULATOR 2>/dev/null || true; rm -f "$FIFO"' EXIT INT TERM
read -r FIRST <"$FIFO" || true
cat "$FIFO" >/dev/null &
case "$FIRST" in
    "listening on http://127.0.0.1:"*) URL=${FIRST#listening on } ;;
    *) echo "the storage emulator did not start: $FIRST" >&2; exit 1 ;;
esac
export MODSHELF_API_BASE="$URL" MODSHELF_CONTENT_BASE="$URL" MODSHELF_CATALOGUE_PATH="catalogue/mods.json"
export MODSHELF_ATTRIBUTION_URL="$URL/collector/events"

# Line 4 is the tap, line 5 waits for the first card's name, line 6 for the pictures to come;
# line 8 is the scroll.
cat >"$OUT/large.script" <<END
wait-for text "Favorites" 120
wait-for text "Rusty Pickup Truck" 60
wait 2
tap text "All Mods"
wait-for text "All Mods 1" 600
wait 3
dump $OUT/opened.json
scroll path "AllUI/Grid" 0 -$((STEP * FRAMES)) $FRAMES
wait 3
dump $OUT/scrolled.json
quit
END
"$BIN/app/modshelf" --install-dir "$OUT/content/install" --data-dir "$OUT/data" --headless \
    --frame-stats "$OUT/frames.jsonl" --script "$OUT/large.script" 2>"$OUT/app.err" &
APP=$!
# The resident size every 0.1 s, in KiB, with the milliseconds since the app started.
LAUNCH=$(date +%s%N)
while kill -0 $APP 2>/dev/null; do
    RSS=$(awk '/^VmRSS:/ { print $2 }' /proc/$APP/status 2>/dev/null || true)
    [ -n "$RSS" ] && echo "$(( ($(date +%s%N) - LAUNCH) / 1000000 )) $RSS"
    sleep 0.1
done >"$OUT/rss.txt"
wait $APP
grep -h "frame-stats:" "$OUT/app.err" || true

# The figures, from the frame statistics, whose frames name the script line they served: the tap
# (line 4) to the end of the last frame that made a picture in the 3 s after it (lines 5 and 6),
# and the scroll (line 8).
awk -v entries="$ENTRIES" -v scroll="$OUT/scroll-ms.txt" '
function field(name,   i, rest) {
    i = index($0, "\"" name "\":"); if (i == 0) return "";
    rest = substr($0, i + length(name) + 3); sub(/[,}].*/, "", rest); return rest
}
{
    line = field("script_line"); start = field("start_ms") + 0; ms = field("work_ms") + field("present_ms")
    if (line == 4 && !tapped) { tapStart = start; tapped = 1 }
    if (line == 4 || line == 5 || line == 6) {
        if (ms > openMax) openMax = ms
        if (field("pictures_created") + 0 > 0) { shownAt = start + ms; shown += field("pictures_created") }
    }
    if (line == 8) { print ms > scroll; n++; if (ms > 25) over++; if (field("pictures_alive") + 0 > alive) alive = field("pictures_alive") + 0 }
}
END {
    printf "entries %d: tap to the first screen of cards with pictures %.0f ms (%d pictures; longest frame %.1f ms)\n",
        entries, shownAt - tapStart, shown, openMax
    printf "scroll: %d frames, over 25 ms %d, pictures alive at most %d\n", n, over, alive
}' "$OUT/frames.jsonl"
TAP=$(grep -m 1 '"script_line":4' "$OUT/frames.jsonl" | sed 's/.*"start_ms":\([0-9]*\).*/\1/')
awk -v tap="$TAP" '$1 < tap && $2 > before { before = $2 } $1 >= tap && $2 > after { after = $2 }
    END { printf "resident at most: %.1f MiB up to the tap (start-up, the catalogue read), %.1f MiB from the tap on\n", before / 1024, after / 1024 }' "$OUT/rss.txt"
sort -n "$OUT/scroll-ms.txt" | awk '{ t[NR] = $1 } END {
    printf "scroll frames: median %.2f ms, p99 %.2f ms, max %.2f ms\n", t[int((NR + 1) / 2)], t[int(NR * 0.99 + 0.999)], t[NR] }'
