# Sourced (with BIN set) by the scripts that run the app over the sample content.
# start_emulator DIR NAME: serves DIR/content/storage with the storage emulator on a free loopback
# port, with fresh credentials named after NAME; stops it when the calling script exits; exports
# the settings that point the app at it. Its output and log stay in DIR.
start_emulator() {
    key=${2}key$$; secret=${2}secret$$; token=${2}token$$
    "$BIN/tools/storage_emulator/modshelf-storage" --root "$1/content/storage" --port 0 \
        --app-key "$key" --app-secret "$secret" --refresh-token "$token" >"$1/emulator.out" 2>"$1/emulator.log" &
    EMULATOR=$!
    trap 'kill $EMULATOR 2>/dev/null || true' EXIT INT TERM
    for _ in $(seq 100); do grep -q "listening on" "$1/emulator.out" && break; sleep 0.1; done
    url=$(sed -n 's/^listening on //p' "$1/emulator.out" | head -n 1)
    [ -n "$url" ] || { echo "the storage emulator did not start" >&2; exit 1; }
    export MODSHELF_APP_KEY="$key" MODSHELF_APP_SECRET="$secret" MODSHELF_REFRESH_TOKEN="$token"
    export MODSHELF_API_BASE="$url" MODSHELF_CONTENT_BASE="$url" MODSHELF_CATALOGUE_PATH="catalogue/mods.json"
}
