#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with. Only what is missing is
# installed, so a second run costs a few seconds. Needs root (or sudo) on a Debian 12 machine.
#
#   tools/install_dependencies.sh          everything: every build (the web one too), every test, the
#                                          benchmarks
#   tools/install_dependencies.sh --demo   only what tools/demo.sh needs: building updater-sim and
#                                          running it in the Qt window (no tests, no Windows build)
#   tools/install_dependencies.sh --web    only what the web preset and its tests in a browser need:
#                                          emscripten is 805 MB installed (840 MB with what it brings
#                                          beyond LLVM 14 and Node.js)
set -euo pipefail

# What building updater-sim and showing its window takes.
demo_packages=(
  cmake ninja-build g++ pkg-config
  # the Qt window system (its offscreen and X11 platforms come with it)
  qt6-base-dev libgl-dev
  # the Linux device system the updater is built with
  libudev-dev
  # the texts the window draws itself (the button's caption)
  fonts-dejavu-core
)

# Everything else: the tests, the Windows build, the tools around them.
other_packages=(
  clang libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # pictures: rendering the artwork, screenshots, recompressing them losslessly
  librsvg2-bin imagemagick zopfli
  # the Linux device system's emulated kernel devices
  umockdev libumockdev-dev
  # a display for the real-window tests, and real clicks into it; a window manager that frames
  # a window only once it is mapped
  xvfb xauth x11-utils xdotool icewm
  # the Windows build, cross-compiled, and Wine to test it
  g++-mingw-w64-x86-64 wine wine64
  python3
  # whole-run figures of the benchmarks (tools/bench_updater_sim.sh), a fixed load for
  # tools/exchange_span.py
  hyperfine time stress-ng
  # the Debian package: cpack's dependency list (dpkg-shlibdeps, file) and its checker; the
  # checker of the description software centres read (appstreamcli)
  dpkg-dev file lintian appstream
)

# The web build (the web preset): Debian's emscripten brings its clang, binaryen and Node.js; its
# JavaScript optimiser's parser is Debian's acorn (node-acorn, which it depends on). Its page is
# tested in Debian's Chromium, started inside the controller bed.
web_packages=(cmake ninja-build emscripten chromium)

case "${1:-}" in
  "") packages=("${demo_packages[@]}" "${other_packages[@]}" "${web_packages[@]}") ;;
  --demo) packages=("${demo_packages[@]}") ;;
  --web) packages=("${web_packages[@]}") ;;
  *)
    echo "usage: $0 [--demo | --web]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
