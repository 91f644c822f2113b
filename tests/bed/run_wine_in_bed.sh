#!/usr/bin/env bash
# Runs a Windows program of the MinGW-w64 build under Wine inside controller-bed, on a virtual X
# display, with the bed's Wine prefix (whose HID bus reads hidraw nodes):
#   run_wine_in_bed.sh PREFIX BED EXE [ARGS...]
# Wine's server and device host are started afresh inside the bed, so that they see its devices.
# The program's exit status is the test's; a program not built yet skips the test (status 77)
# unless UPDATER_WINE_REQUIRED=1.
set -uo pipefail
export WINEPREFIX=$(realpath -m "$1")
bed=$2 exe=$3
shift 3
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $exe ]]; then
  echo "not built: $exe (build the mingw64 preset first)" >&2
  [[ ${UPDATER_WINE_REQUIRED:-0} == 1 ]] && exit 1
  exit 77
fi
wineserver -k 2>/dev/null
"$(dirname "$0")/with_display.py" "$bed" -- wine "$exe" "$@"
status=$?
wineserver -k 2>/dev/null
exit "$status"
