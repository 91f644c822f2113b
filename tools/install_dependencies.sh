#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with. Only what is missing is
# installed, so a second run costs a few seconds. Needs root (or sudo) on a Debian 12 machine.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the Qt window system
  qt6-base-dev libgl-dev
  # pictures: rendering the artwork, fonts for the texts inside it, screenshots
  librsvg2-bin imagemagick fonts-dejavu-core
  # the Linux device system and its emulated kernel devices
  libudev-dev umockdev libumockdev-dev
  # a display for the real-window tests, and real clicks into it
  xvfb xauth x11-utils xdotool
  # the Windows build, cross-compiled, and Wine to test it
  g++-mingw-w64-x86-64 wine wine64
  python3
  # whole-run figures of the benchmarks (tools/bench_updater_sim.sh)
  hyperfine time
  # the Debian package: cpack's dependency list (dpkg-shlibdeps, file) and its checker
  dpkg-dev file lintian
)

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
