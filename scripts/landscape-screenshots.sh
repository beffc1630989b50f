#!/bin/sh
# The README's landscape screenshots: the app headless at 1280x720 over the sample content,
# served by the storage emulator with the house ads, through scripts/landscape.script; the
# pictures land in docs/screenshots/ (landscape-home.png, landscape-item.png), the dumps beside
# them in $BIN/landscape/.
#   scripts/landscape-screenshots.sh        BUILD=build/release by default
set -eu
cd "$(dirname "$0")/.."
BIN="${BUILD:-build/release}"
OUT="$BIN/landscape"
rm -rf "$OUT"
mkdir -p "$OUT"
"$BIN/tools/sample_content/modshelf-sample-content" --out "$OUT/content" >/dev/null
KEY=landkey$$; SECRET=landsecret$$; TOKEN=landtoken$$
"$BIN/tools/storage_emulator/modshelf-storage" --root "$OUT/content/storage" --port 0 \
    --app-key "$KEY" --app-secret "$SECRET" --refresh-token "$TOKEN" >"$OUT/emulator.out" 2>"$OUT/emulator.log" &
EMULATOR=$!
trap 'kill $EMULATOR 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 100); do grep -q "listening on" "$OUT/emulator.out" && break; sleep 0.1; done
URL=$(sed -n 's/^listening on //p' "$OUT/emulator.out" | head -n 1)
[ -n "$URL" ] || { echo "the storage emulator did not start" >&2; exit 1; }
export MODSHELF_APP_KEY="$KEY" MODSHELF_APP_SECRET="$SECRET" MODSHELF_REFRESH_TOKEN="$TOKEN"
export MODSHELF_API_BASE="$URL" MODSHELF_CONTENT_BASE="$URL" MODSHELF_CATALOGUE_PATH="catalogue/mods.json"
(cd "$OUT" && "../app/modshelf" --install-dir content/install --data-dir data --headless --size ${SIZE:-1280x720} \
    --script ../../../scripts/landscape.script >app.log 2>&1) || { cat "$OUT/app.log" >&2; exit 1; }
cp "$OUT/landscape-home.png" "$OUT/landscape-item.png" docs/screenshots/
echo "docs/screenshots/landscape-home.png, docs/screenshots/landscape-item.png"
