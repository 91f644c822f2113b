#!/usr/bin/env bash
# Installs what is missing, builds every program and runs every test: the Linux build with its
# tests, the Windows build (cross-compiled with MinGW-w64) with its tests under Wine, and the Linux
# tests again under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_dependencies.sh

cmake --preset mingw64
cmake --build --preset mingw64

cmake --preset default
cmake --build --preset default
# The wine.* tests run the Windows build's programs; here they must not skip.
UPDATER_WINE_REQUIRED=1 ctest --preset default

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize -E '^wine\.'
