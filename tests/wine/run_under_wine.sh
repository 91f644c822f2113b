#!/usr/bin/env bash
# Runs the Windows programs of the MinGW-w64 build under Wine on a virtual X display, for ctest.
#
#   run_under_wine.sh prefix PREFIX
#       makes the Wine prefix the other tests share (once; later calls find it made)
#   run_under_wine.sh program PREFIX EXE ARGS...
#       runs a self-checking test program; its exit status is the test's
#   run_under_wine.sh no-device-screen PREFIX UPDATER_EXE PICTURES_DIR WORK_DIR
#       starts updater.exe with no controller attached and checks its window on the screen: the
#       caption, the client size and place, and its pixels against the background picture with one
#       of the no-device animation frames over it
#
# A program that has not been built yet skips the test (status 77), unless UPDATER_WINE_REQUIRED=1
# asks for it to fail instead.
set -euo pipefail

mode=$1
export WINEPREFIX=$2
shift 2
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE=$(command -v wine64 || command -v wine)
SCREEN="-screen 0 1280x1024x24"

need_built() {
  if [[ ! -f $1 ]]; then
    echo "not built: $1 (build the mingw64 preset first)" >&2
    if [[ ${UPDATER_WINE_REQUIRED:-0} == 1 ]]; then
      exit 1
    fi
    exit 77
  fi
}

case $mode in
  prefix)
    if [[ -f $WINEPREFIX/system.reg ]]; then
      exit 0
    fi
    mkdir -p "$WINEPREFIX"
    xvfb-run -a -s "$SCREEN" "$WINE" wineboot -i >/dev/null 2>&1 || true
    "$(dirname "$WINE")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
    [[ -f $WINEPREFIX/system.reg ]]
    ;;

  program)
    exe=$1
    shift
    need_built "$exe"
    status=0
    xvfb-run -a -s "$SCREEN" "$WINE" "$exe" "$@" || status=$?
    wineserver -k 2>/dev/null || true
    exit "$status"
    ;;

  no-device-screen)
    exe=$1 pictures=$2 work=$3
    need_built "$exe"
    mkdir -p "$work"
    rm -f "$work"/*.png "$work"/window.txt
    # On the display: start the updater, wait for its window, let the first animation frame
    # (due 500 ms after the window shows) appear, then photograph the window.
    xvfb-run -a -s "$SCREEN" bash -c '
      set -u
      "$0" "$1" &
      for _ in $(seq 1 600); do
        line=$(xwininfo -root -tree 2>/dev/null | grep -m1 "\"updater\": (\"updater.exe\"" || true)
        [[ -n $line ]] && break
        sleep 0.1
      done
      if [[ -n $line ]]; then
        sleep 2
        id=$(awk "{print \$1}" <<<"$line")
        xwininfo -id "$id" >"$2/window.txt"
        import -window "$id" "$2/screen.png"
      fi
      wineserver -k 2>/dev/null || true
      wait
    ' "$WINE" "$exe" "$work" >/dev/null 2>&1 || true

    [[ -f $work/screen.png ]] || { echo "updater.exe showed no window captioned updater" >&2; exit 1; }
    width=$(awk '/^ *Width:/ {print $2}' "$work/window.txt")
    height=$(awk '/^ *Height:/ {print $2}' "$work/window.txt")
    left=$(awk '/Absolute upper-left X:/ {print $4}' "$work/window.txt")
    top=$(awk '/Absolute upper-left Y:/ {print $4}' "$work/window.txt")
    failed=0
    if [[ $width != 640 || $height != 480 ]]; then
      echo "client area is ${width}x${height}, not 640x480" >&2
      failed=1
    fi
    # The client area lies inside the window's frame, which starts at 542,315.
    if ((left < 542 || left > 542 + 16 || top < 315 || top > 315 + 48)); then
      echo "client area at $left,$top: the window is not at 542,315" >&2
      failed=1
    fi

    # What the pictures give: the background alone, and with each no-device frame over it.
    pixels_differing() {
      # compare's status is 1 when the pictures differ at all; the count is what matters.
      { compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1 >/dev/null || true; } |
        awk '{print int($1)}'
    }
    tolerance=1536  # half a percent of the client area: edges the two scalers round differently
    background=$(pixels_differing "$work/screen.png" "$pictures/Image1.png")
    best=-1 best_frame=""
    for frame in 2 3 4 5; do
      convert "$pictures/Image1.png" "$pictures/Image$frame.png" -composite \
        "$work/expected_$frame.png"
      n=$(pixels_differing "$work/screen.png" "$work/expected_$frame.png")
      echo "frame Image$frame: $n pixels differ"
      if ((best < 0 || n < best)); then
        best=$n best_frame=$frame
      fi
    done
    echo "background alone: $background pixels differ"
    if ((best > tolerance)); then
      echo "the window matches no no-device frame (best Image$best_frame, $best pixels differ)" >&2
      failed=1
    fi
    # The check means something only if a frame is told apart from the bare background.
    if ((background <= tolerance)); then
      echo "the window shows the background alone: no scene was drawn" >&2
      failed=1
    fi
    exit "$failed"
    ;;

  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
