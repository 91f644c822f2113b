#!/usr/bin/env bash
# Installs the udev rule that lets the logged-in user reach the controller without root, then
# makes udev apply it to controllers already plugged in. Needs root (or sudo).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rule="69-controller-updater.rules"
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi

$sudo install -D -m 0644 "$here/resources/linux/$rule" "/usr/lib/udev/rules.d/$rule"
$sudo udevadm control --reload-rules
$sudo udevadm trigger --subsystem-match=hidraw --action=change
echo "Installed /usr/lib/udev/rules.d/$rule; unplug and replug the controller if it stays unavailable."
