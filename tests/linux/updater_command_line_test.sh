#!/bin/sh
# The window program's command line and its start without a display:
#   updater_command_line_test.sh UPDATER VERSION
# --help and --version answer on standard output and exit 0 (the version of the program and of the
# firmware it carries); anything else is a usage error (2) told on standard error; with no display
# named, or one that cannot be opened, the program says so and exits 1 instead of running unseen.
# Every run is bounded by timeout(1), so a program that would run for ever fails the test (124).
set -u
updater=$1 version=$2
name=$(basename "$updater")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# run EXPECTED_STATUS ARGS...: the program's status, standard output in $work/out, error in $work/err.
run() {
  expected=$1
  shift
  timeout 60 "$@" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq "$expected" ] || fail "$* ended with $status, not $expected: $(cat "$work/err")"
}
has() { grep -q -- "$2" "$1" || fail "$(basename "$1") of the last run lacks '$2': $(cat "$1")"; }
empty() { [ ! -s "$1" ] || fail "$(basename "$1") of the last run is not empty: $(cat "$1")"; }

# No display at all: neither the answers nor the mistakes need one.
nodisplay="env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"

run 0 $nodisplay "$updater" --help
has "$work/out" "Usage: $name \[--help | --version\]"
has "$work/out" "Exit status:"
empty "$work/err"

run 0 $nodisplay "$updater" --version
has "$work/out" "^$name $version\$"
has "$work/out" "^firmware WMX3R415 V1.0 2015-02-03 (WMX3R415_V10_20150203_A34A.hex)\$"
empty "$work/err"

for mistake in --frobnicate -x extra; do
  run 2 $nodisplay "$updater" "$mistake"
  has "$work/err" "^$name: .*'$mistake'"
  has "$work/err" "Try '$name --help'"
  empty "$work/out"
done
run 2 $nodisplay "$updater" --version --help
empty "$work/out"

# Without a display it says so and ends, rather than run on Qt's offscreen platform unseen.
run 1 $nodisplay "$updater"
has "$work/err" "^$name: no display to show the window on"
# A display named that cannot be opened: a number no server of the machine has (neither its lock
# file nor its socket is there), looked for from 4242 up, as another program may hold any one.
absent=4242
while [ -e /tmp/.X$absent-lock ] || [ -e /tmp/.X11-unix/X$absent ]; do
  absent=$((absent + 1))
done
run 1 env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:$absent XAUTHORITY=/nonexistent "$updater"
has "$work/err" "^$name: cannot open the display (DISPLAY=:$absent"

exit $failed
