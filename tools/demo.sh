#!/usr/bin/env bash
# The main job: installs what is missing, builds, and updates the emulated controller in the real
# updater window (Qt's offscreen platform when there is no display), leaving a screenshot of every
# screen the window passed through and the run's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what this needs: no test frameworks, no Windows cross-compiler, no Wine.
tools/install_dependencies.sh --demo

# A build of its own without the tests, which need packages the demo does not install.
cmake --preset demo >/dev/null
cmake --build build/demo-build --target updater-sim

out=build/demo
rm -rf "$out"
mkdir -p "$out/screenshots"
status=0
build/demo-build/sim/updater-sim --auto --screenshots "$out/screenshots" --trace "$out/trace.txt" \
  || status=$?
echo
echo "Screenshots: $out/screenshots ($(ls "$out/screenshots" | wc -l) pictures), trace: $out/trace.txt"
exit "$status"
