#!/bin/sh
# Installs the npm packages the tests use (the storage service's official SDK), from the lock file.
set -eu
cd "$(dirname "$0")/.."
for dir in tools/storage_emulator/sdk_test; do
    if [ -f "$dir/package.json" ] && [ ! -d "$dir/node_modules" ]; then
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
done
