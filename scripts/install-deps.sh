#!/bin/sh
# Installs the Debian packages the build, the app and the tests need, when any is missing.
# Called by ./run and ./test; safe to run again.
set -eu

PACKAGES="
cmake ninja-build g++ pkg-config
libsdl2-dev libgles-dev libegl-dev libgl1-mesa-dri
libcurl4-openssl-dev ca-certificates
nlohmann-json3-dev libsimdjson-dev
libpng-dev libspng-dev libturbojpeg0-dev
libfreetype-dev libharfbuzz-dev libfribidi-dev fonts-dejavu-core
libfontconfig-dev libicu-dev fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
libcpp-httplib-dev libssl-dev openssl
libsodium-dev libzstd-dev minisign nginx curl
libgtest-dev libgmock-dev libbenchmark-dev
xvfb xauth
etc1tool zip unzip
clang-14 libclang-rt-14-dev
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if ! command -v npm >/dev/null 2>&1; then
    missing="$missing nodejs npm"
fi

if [ -n "$missing" ]; then
    echo "installing:$missing"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi
