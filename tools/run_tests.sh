#!/usr/bin/env bash
# Installs what is missing, builds every program and runs every test: the web build (WebAssembly)
# with its checks under Node.js, the Linux build with its tests, the Windows build (cross-compiled
# with MinGW-w64) with its tests under Wine, the web page in Chromium inside the controller bed,
# and the Linux tests again under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_dependencies.sh

cmake --preset web
cmake --build --preset web
ctest --preset web

cmake --preset mingw64
cmake --build --preset mingw64

# The web.* tests of the Linux build run the web build's page in Chromium inside the bed.
cmake --preset default -DUPDATER_WEB_PAGE_DIR="$PWD/build/web/web"
cmake --build --preset default
# The wine.* tests run the Windows build's programs and the web.* tests the page; here neither
# may skip.
UPDATER_WINE_REQUIRED=1 UPDATER_WEB_REQUIRED=1 ctest --preset default

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize -E '^wine\.'
