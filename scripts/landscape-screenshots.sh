#!/bin/sh
# The README's landscape screenshots: the app headless at 1280x720 over the sample content,
# served by the storage emulator with the house ads, through scripts/landscape.script; the
# pictures land in docs/screenshots/ (landscape-home.png, landscape-item.png), the dumps beside
# them in $BIN/landscape/.
#   scripts/landscape-screenshots.sh        BUILD=build/release by default
set -eu
cd "$(dirname "$0")/.."
. scripts/emulator-env.sh
BIN="${BUILD:-build/release}"
OUT="$BIN/landscape"
rm -rf "$OUT"
mkdir -p "$OUT"
"$BIN/tools/sample_content/modshelf-sample-content" --out "$OUT/content" >/dev/null
start_emulator "$OUT" land
(cd "$OUT" && "../app/modshelf" --install-dir content/install --data-dir data --headless --size ${SIZE:-1280x720} \
    --script ../../../scripts/landscape.script >app.log 2>&1) || { cat "$OUT/app.log" >&2; exit 1; }
cp "$OUT/landscape-home.png" "$OUT/landscape-item.png" docs/screenshots/
echo "docs/screenshots/landscape-home.png, docs/screenshots/landscape-item.png"
