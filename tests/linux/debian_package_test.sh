#!/usr/bin/env bash
# The Debian package, built, installed with apt, run and removed again on this machine:
#   debian_package_test.sh BUILD_DIR SOURCE_DIR WORK_DIR CONTROLLER_BED
# Installs system-wide, so it runs only as root (status 77 otherwise), and never over a copy of
# the package that was there before it.
set -euo pipefail

build=$1 source=$2 work=$3 bed=$4
package=controller-firmware-updater
rule=/usr/lib/udev/rules.d/69-controller-updater.rules

if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: installs a package system-wide, which needs root"
  exit 77
fi
fail() {
  echo "FAILED: $*"
  exit 1
}
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; }
if installed; then
  fail "$package is installed already; this test would remove it"
fi

rm -rf "$work"
mkdir -p "$work"
cleanup() {
  if dpkg-query -W "$package" >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

# --- the package ---
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack -G DEB"
}
deb=$(ls "$work"/"$package"_*.deb)
dpkg-deb -f "$deb" Depends | tee "$work/depends.txt"
# Computed from the binaries: Qt's widgets and libudev among them, not written by hand.
grep -q 'libqt6widgets6' "$work/depends.txt" || fail "Depends lacks Qt's widgets"
grep -q 'libudev1' "$work/depends.txt" || fail "Depends lacks libudev"

# The maintainer scripts: where udev cannot be reached they go on; where it can, they reload
# the rules and trigger the hidraw nodes.
dpkg-deb -e "$deb" "$work/control"
mkdir -p "$work/udevadm-fails" "$work/udevadm-works"
printf '#!/bin/sh\necho "udevadm $*" >&2\nexit 1\n' >"$work/udevadm-fails/udevadm"
printf '#!/bin/sh\necho "$*" >>"%s/udevadm-calls.txt"\n' "$work" >"$work/udevadm-works/udevadm"
chmod +x "$work/udevadm-fails/udevadm" "$work/udevadm-works/udevadm"
for script in postinst postrm; do
  action=$([[ $script == postinst ]] && echo configure || echo remove)
  PATH="$work/udevadm-fails:$PATH" sh "$work/control/$script" "$action" ||
    fail "$script $action fails when udevadm does"
  PATH="$work/udevadm-works:$PATH" sh "$work/control/$script" "$action" ||
    fail "$script $action"
done
expected=$'control --reload-rules\ntrigger --subsystem-match=hidraw --action=change'
[[ $(cat "$work/udevadm-calls.txt") == "$expected"$'\n'"$expected" ]] ||
  fail "udevadm was called as: $(cat "$work/udevadm-calls.txt")"

# --- installed with apt ---
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
  >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "apt-get install $deb"
}
installed || fail "not installed after apt-get install"
files=(/usr/bin/$package
  /usr/share/applications/$package.desktop
  /usr/share/icons/hicolor/256x256/apps/$package.png
  /usr/share/man/man1/$package.1.gz
  /usr/share/doc/$package/copyright
  "$rule")
if [[ -x "$build/platform/programs/updater-cli" ]]; then
  files+=(/usr/bin/$package-cli /usr/share/man/man1/$package-cli.1.gz
    /usr/share/bash-completion/completions/$package-cli)
fi
for file in "${files[@]}"; do
  [[ -f $file ]] || fail "$file is missing"
done
cmp "$rule" "$source/resources/linux/69-controller-updater.rules" || fail "the rule differs"
exec_line=$(grep '^Exec=' /usr/share/applications/$package.desktop)
[[ $exec_line == "Exec=$package" ]] || fail "the desktop entry runs ${exec_line#Exec=}"
[[ $(command -v $package) == /usr/bin/$package ]] || fail "$package is not on the path"

# Started offscreen with no controller, it shows its no-device screen until it is ended.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 $package || status=$?
[[ $status -eq 124 ]] || fail "the installed program ended by itself with status $status"
if [[ -x /usr/bin/$package-cli ]]; then
  /usr/bin/$package-cli --help >/dev/null || fail "$package-cli --help"
  /usr/bin/$package-cli --version | grep -q "^$package-cli " || fail "$package-cli --version"
fi

# Run as a user the installed rule has not reached (the controller bed's nodes belong to root),
# the program names the command that applies the installed rule; its window and the box over it
# are captioned with the installed name.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  python3 "$source/tests/bed/with_display.py" --any-user \
    python3 "$source/tests/linux/refused_controller_test.py" \
    default --bed "$bed" --updater /usr/bin/$package --source "$source" --work "$work/refused" ||
    fail "the installed program as an unprivileged user"
  grep -q "udevadm trigger" "$work/refused/updater-stderr.txt" || fail "no udevadm in the message"
fi

# --- removed, then purged: nothing of it is left ---
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package" >"$work/remove.log" 2>&1 ||
  fail "apt-get remove"
for file in "${files[@]}"; do
  [[ ! -e $file ]] || fail "$file is left after apt-get remove"
done
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >"$work/purge.log" 2>&1 ||
  fail "apt-get purge"
dpkg-query -W "$package" >/dev/null 2>&1 && fail "dpkg still knows $package after purge"
for dir in /usr/share/doc/$package; do
  [[ ! -e $dir ]] || fail "$dir is left after purge"
done
echo "built, installed, run, removed: $(basename "$deb")"
