#!/usr/bin/env bash
# Makes the Wine prefix of the bed's Wine tests (once; a later call finds it made): Wine's HID bus
# there reads hidraw nodes, which it does only with its SDL backend off.
set -euo pipefail
export WINEPREFIX=$(realpath -m "$1")
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if grep -qs '"Enable SDL"=dword:00000000' "$WINEPREFIX/system.reg"; then
  exit 0
fi
mkdir -p "$WINEPREFIX"
python3 "$(dirname "${BASH_SOURCE[0]}")/with_display.py" wine wineboot -i >/dev/null 2>&1 || true
wineserver -w 2>/dev/null || true
wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f \
  >/dev/null 2>&1
wineserver -w 2>/dev/null || true
grep -qs '"Enable SDL"=dword:00000000' "$WINEPREFIX/system.reg"
