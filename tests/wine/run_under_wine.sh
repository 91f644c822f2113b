#!/usr/bin/env bash
# Runs the Windows programs of the MinGW-w64 build under Wine on a virtual X display, for ctest.
#
#   run_under_wine.sh prefix PREFIX [DPI]
#       makes the Wine prefix the other tests share (once; later calls find it made); with DPI,
#       one whose screens all have that DPI (Wine's LogPixels)
#   run_under_wine.sh program PREFIX EXE ARGS...
#       runs a self-checking test program; its exit status is the test's. UPDATER_WINE_SCREEN
#       (WIDTHxHEIGHT) sets the virtual screen's size, 1280x1024 without it
#   run_under_wine.sh no-device-screen PREFIX UPDATER_EXE PICTURES_DIR WORK_DIR
#       starts updater.exe with no controller attached and checks its window on the screen: the
#       caption, the client size and place, and its pixels against the background picture with one
#       of the no-device animation frames over it (photographed until they match, up to 60 s)
#
#   run_under_wine.sh painted-before-pause PREFIX TEST_EXE WORK_DIR
#       test_wine.exe paints the result screen and blocks, as the result screen's pause does: the
#       display, photographed during the block, shows what was painted before it
#
#   run_under_wine.sh placement PREFIX UPDATER_EXE WORK_DIR WIDTHxHEIGHT
#       starts updater.exe on a screen of that size and checks that the whole client area lies on
#       it: at the designed place 542,315 where the window fits, otherwise moved up or left only as
#       far as the frame needs; leaves the whole screen as WORK_DIR/screen.png
#
#   run_under_wine.sh command-line PREFIX UPDATER_EXE WORK_DIR VERSION
#       updater.exe --help, --version and a mistake, with its standard handles redirected: the
#       answers on standard output (status 0), the mistake on standard error (status 2), no window
#
#   run_under_wine.sh sim-headless PREFIX UPDATER_SIM_EXE WORK_DIR [LINUX_UPDATER_SIM]
#       updater-sim.exe --headless --auto: status 0, the summary of a verified update, and a trace
#       of every report, position and screen; with the Linux updater-sim, the very same trace
#   run_under_wine.sh sim-window PREFIX UPDATER_SIM_EXE WORK_DIR
#       updater-sim.exe --auto --screenshots in the real Win32 window on the real clock: status 0,
#       the summary, and one 640x480 picture of the client area for each change of what is visible,
#       named after the screen it shows, in the order the trace's visible lines show the screens
#   run_under_wine.sh sim-statuses PREFIX UPDATER_SIM_EXE
#       the other exit statuses: 1 for a fault that must fail the update, 2 for usage errors,
#       --device-model among them
#
# A program that has not been built yet skips the test (status 77), unless UPDATER_WINE_REQUIRED=1
# asks for it to fail instead.
set -euo pipefail

mode=$1
# Wine takes only an absolute prefix.
export WINEPREFIX=$(realpath -m "$2")
shift 2
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE=$(command -v wine64 || command -v wine)
SCREEN=${UPDATER_WINE_SCREEN:-1280x1024}
# A fresh virtual display for each program, its number chosen by the X server itself: two test
# runs starting displays at the same moment never share one.
ON_DISPLAY=(python3 "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../bed/with_display.py")

# A Unix path as the Windows programs take it: Wine's Z: drive is the Unix root.
windows_path() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# Runs a Windows program on a fresh virtual display: its standard output (line breaks made
# Unix ones) to $out, its standard error to $err, its exit status to $status.
run_exe() {
  status=0
  "${ON_DISPLAY[@]}" --screen "$SCREEN" "$WINE" "$@" >"$out.raw" 2>"$err.raw" || status=$?
  wineserver -k 2>/dev/null || true
  tr -d '\r' <"$out.raw" >"$out"
  # What Wine's own processes say when the virtual display goes away at the end is not the
  # program's output.
  tr -d '\r' <"$err.raw" |
    grep -Ev '^(X connection to .* broken|XIO: |      after [0-9]+ requests)' >"$err" || true
}

failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}
expect_line() {  # FILE TEXT: a line of FILE holds TEXT
  grep -qF -- "$2" "$1" || fail "no line with '$2' in $(basename "$1")"
}

# Every line of a trace in the format outside tools read, in time order, and the events of a
# whole update with a verified success among them.
check_trace() {
  local trace=$1
  [[ -s $trace ]] || { fail "no trace written"; return; }
  if grep -q $'\r' "$trace"; then
    fail "the trace's lines end in CR LF"
  fi
  local bad
  bad=$(grep -Evx '(0|[1-9][0-9]*) (plug [A-Za-z0-9_]+ [0-9a-f]{4} [0-9a-f]{4}|unplug [A-Za-z0-9_]+|out [A-Za-z0-9_]+ ([0-9a-f]{2})+|in [A-Za-z0-9_]+( ([0-9a-f]{2})+)?|progress -?[0-9]+|visible( [A-Za-z0-9_]+)*|enabled( [A-Za-z0-9_]+)*)' "$trace" | head -3 || true)
  [[ -z $bad ]] || fail "trace lines out of format: $bad"
  awk '$1 < last { print "time goes back at line " NR ": " $0; exit 1 } { last = $1 }' "$trace" ||
    fail "the trace is not in time order"
  [[ $(head -1 "$trace") == "0 plug pad 4b31 9c02" ]] ||
    fail "the trace does not open with the controller present: $(head -1 "$trace")"
  local outs ins short
  outs=$(grep -c '^[0-9]* out ' "$trace" || true)
  ins=$(grep -c '^[0-9]* in ' "$trace" || true)
  short=$(awk '$2 == "out" && length($4) != 130' "$trace" | wc -l)
  ((outs > 100)) || fail "only $outs reports written"
  ((ins == outs - 1)) || fail "$ins answers to $outs requests (all but the start are answered)"
  ((short == 0)) || fail "$short reports written with other than 65 bytes"
  [[ $(awk '$2 == "progress" { print $3; exit }' "$trace") == 1 ]] ||
    fail "the first progress position is not 1"
  (($(awk '$2 == "progress" && $3 > m { m = $3 } END { print m + 0 }' "$trace") >= 100)) ||
    fail "the progress bar never reached 100"
  local visible
  visible=$(sed -n 's/^[0-9]* visible/visible/p' "$trace")
  grep -qx 'visible Image1 Image6 Image14 Button3' <<<"$visible" || fail "no ready screen traced"
  grep -q 'Image15.*ProgressBar1' <<<"$visible" || fail "no updating screen traced"
  grep -qx 'visible Image1 Image11 Image16' <<<"$visible" || fail "no success screen traced"
  [[ $(tail -1 <<<"$visible") == "visible Image1 Image18" ]] ||
    fail "the run does not end on the controller screen: $(tail -1 <<<"$visible")"
}

# The screen each visible line of a trace shows (read on standard input, the names after
# "visible"), as updater-sim names it: the banner tells the screens apart, the controller scene
# lies above any banner.
screens_of_visible() {
  awk '{
    s = "no-device"; seen = " " $0 " "
    if (seen ~ / Image1[89] /) s = "controller"
    if (seen ~ / Image14 /) s = "ready"
    if (seen ~ / Image15 /) s = "updating"
    if (seen ~ / Image17 /) s = "failure"
    if (seen ~ / Image16 /) s = "success"
    print s
  }'
}

# How many pixels of two pictures differ beyond a small fuzz; a picture that cannot be read
# differs everywhere.
pixels_differing() {
  # compare's status is 1 when the pictures differ at all; the count is what matters.
  { compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1 >/dev/null || true; } |
    awk '$1 ~ /^[0-9.e+]+$/ { print int($1); next } { print 999999999 }' | head -1
}

# Whether PICTURES' background with one of the no-device animation frames over it is what
# WORK/screen.png shows, within half a percent of the client area (edges the two scalers round
# differently), and the scene is told apart from the bare background. Prints the figures.
no_device_frame_shown() {
  local pictures=$1 work=$2 tolerance=1536 best=-1 best_frame="" background frame n
  [[ -s $work/screen.png ]] || { echo "no picture of the window" >&2; return 1; }
  background=$(pixels_differing "$work/screen.png" "$pictures/Image1.png")
  for frame in 2 3 4 5; do
    if [[ ! -f $work/expected_$frame.png ]]; then
      convert "$pictures/Image1.png" "$pictures/Image$frame.png" -composite \
        "$work/expected_$frame.png"
    fi
    n=$(pixels_differing "$work/screen.png" "$work/expected_$frame.png")
    echo "frame Image$frame: $n pixels differ"
    if ((best < 0 || n < best)); then
      best=$n best_frame=$frame
    fi
  done
  echo "background alone: $background pixels differ"
  if ((best > tolerance)); then
    echo "the window matches no no-device frame (best Image$best_frame, $best pixels differ)" >&2
    return 1
  fi
  # The check means something only if a frame is told apart from the bare background.
  if ((background <= tolerance)); then
    echo "the window shows the background alone: no scene was drawn" >&2
    return 1
  fi
}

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
    "${ON_DISPLAY[@]}" --screen "$SCREEN" "$WINE" wineboot -i >/dev/null 2>&1 || true
    if [[ -n ${1:-} ]]; then
      # Wine 8.0 reads the DPI of every screen from the user's desktop settings, as winecfg writes
      # it.
      "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        >/dev/null 2>&1 || true
    fi
    "$(dirname "$WINE")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
    [[ -f $WINEPREFIX/system.reg ]]
    ;;

  program)
    exe=$1
    shift
    need_built "$exe"
    status=0
    "${ON_DISPLAY[@]}" --screen "$SCREEN" "$WINE" "$exe" "$@" || status=$?
    wineserver -k 2>/dev/null || true
    exit "$status"
    ;;

  no-device-screen)
    exe=$1 pictures=$2 work=$3
    need_built "$exe"
    mkdir -p "$work"
    rm -f "$work"/*.png "$work"/window.txt "$work"/wine.log "$work"/seen.txt "$work"/import.log
    # On the display: start the updater and wait for its window, then photograph the window until
    # it shows a no-device frame. The first frame is due 500 ms after the window shows; on a busy
    # machine Wine may take far longer to start and to draw, so each wait has a generous bound
    # instead of a fixed pause.
    "${ON_DISPLAY[@]}" --screen "$SCREEN" bash -c '
      set -u
      wine=$0 exe=$1 work=$2 self=$3 prefix=$4 pictures=$5
      "$wine" "$exe" >"$work/wine.log" 2>&1 &
      updater=$!
      line=""
      window_deadline=$((SECONDS + 120))
      while ((SECONDS < window_deadline)); do
        line=$(xwininfo -root -tree 2>/dev/null | grep -m1 "\"updater\": (\"updater.exe\"" || true)
        [[ -n $line ]] && break
        if ! kill -0 "$updater" 2>/dev/null; then
          status=0
          wait "$updater" || status=$?
          echo "updater.exe ended with status $status before its window showed" >"$work/seen.txt"
          break
        fi
        sleep 0.1
      done
      if [[ -n $line ]]; then
        echo "window after ${SECONDS} s: $line" >"$work/seen.txt"
        id=$(awk "{print \$1}" <<<"$line")
        frame_deadline=$((SECONDS + 60))
        while :; do
          xwininfo -id "$id" >"$work/window.txt" 2>/dev/null || true
          import -window "$id" "$work/screen.png" 2>>"$work/import.log" || rm -f "$work/screen.png"
          "$self" no-device-frame "$prefix" "$pictures" "$work" && break
          ((SECONDS < frame_deadline)) || break
          sleep 0.2
        done
      fi
      wineserver -k 2>/dev/null || true
      wait
    ' "$WINE" "$exe" "$work" "$(realpath "$0")" "$WINEPREFIX" "$pictures" >/dev/null 2>&1 || true

    if [[ ! -f $work/screen.png ]]; then
      # Which of the waits ended it, and what Wine said, so a failure on a busy machine can be
      # told from a program that never started.
      if [[ -s $work/seen.txt ]]; then
        echo "no picture of the window was taken: $(cat "$work/seen.txt")" >&2
      else
        echo "updater.exe showed no window captioned updater within 120 s" >&2
      fi
      tail -5 "$work/import.log" "$work/wine.log" >&2 2>/dev/null || true
      exit 1
    fi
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
    # The last picture taken, judged again with its figures shown.
    no_device_frame_shown "$pictures" "$work" || failed=1
    exit "$failed"
    ;;

  painted-before-pause)
    exe=$1 work=$2
    need_built "$exe"
    mkdir -p "$work"
    rm -f "$work"/*.png "$work"/painted "$work"/photographed "$work"/window.txt "$work"/wine.log
    # test_wine.exe paints the result screen and blocks; the display is photographed while it
    # does, then it is let go and keeps what it had painted as after.png. Each wait is bounded.
    "${ON_DISPLAY[@]}" --screen "$SCREEN" bash -c '
      set -u
      wine=$0 exe=$1 work=$2 folder=$3
      "$wine" "$exe" painted-before-pause "$folder" >"$work/wine.log" 2>&1 &
      program=$!
      deadline=$((SECONDS + 120))
      until [[ -f $work/painted ]] || ((SECONDS >= deadline)) || ! kill -0 "$program" 2>/dev/null
      do
        sleep 0.1
      done
      if [[ -f $work/painted ]]; then
        line=$(xwininfo -root -tree 2>/dev/null | grep -m1 "\"updater\": (\"test_wine.exe\"" || true)
        id=$(awk "{print \$1}" <<<"$line")
        if [[ -n $id ]]; then
          xwininfo -id "$id" >"$work/window.txt" 2>/dev/null || true
          import -window "$id" "$work/screen.png" 2>>"$work/wine.log" || true
        fi
      fi
      touch "$work/photographed"
      status=0
      wait "$program" || status=$?
      echo "test_wine.exe ended with status $status" >>"$work/wine.log"
      wineserver -k 2>/dev/null || true
      exit "$status"
    ' "$WINE" "$exe" "$work" "$(windows_path "$work")" ||
      fail "test_wine.exe painted-before-pause failed"
    for picture in before after screen; do
      [[ -s $work/$picture.png ]] || fail "no $picture.png"
    done
    if ((failed == 0)); then
      # The two screens differ over much of the window, and the display showed the later one.
      changed=$(pixels_differing "$work/before.png" "$work/after.png")
      shown=$(pixels_differing "$work/screen.png" "$work/after.png")
      echo "the result screen differs from the ready screen in $changed pixels;" \
        "the display differed from it in $shown"
      ((changed > 20000)) || fail "the two screens hardly differ: the test shows nothing"
      ((shown <= 1536)) ||
        fail "during the pause the display did not show what was painted before it"
    fi
    ((failed == 0)) || tail -5 "$work/wine.log" >&2
    exit "$failed"
    ;;

  no-device-frame)
    # Used by no-device-screen while it waits: whether the picture taken last shows a frame.
    no_device_frame_shown "$1" "$2" >/dev/null 2>&1
    ;;

  placement)
    exe=$1 work=$2 size=$3
    need_built "$exe"
    mkdir -p "$work"
    rm -f "$work"/screen.png "$work"/window.txt
    # Waits (bounded) for the window, then for its first picture on the screen: the client area
    # is no longer black.
    "${ON_DISPLAY[@]}" --screen "$size" bash -c '
      set -u
      "$0" "$1" &
      line=""
      for _ in $(seq 1 600); do
        line=$(xwininfo -root -tree 2>/dev/null | grep -m1 "\"updater\": (\"updater.exe\"" || true)
        [[ -n $line ]] && break
        sleep 0.1
      done
      if [[ -n $line ]]; then
        id=$(awk "{print \$1}" <<<"$line")
        for _ in $(seq 1 600); do
          mean=$(import -window "$id" -colorspace gray -format "%[fx:int(mean*1000)]" info: \
                 2>/dev/null || echo 0)
          ((mean > 20)) && break
          sleep 0.1
        done
        xwininfo -id "$id" >"$2/window.txt"
        import -window root "$2/screen.png"
      fi
      wineserver -k 2>/dev/null || true
      wait
    ' "$WINE" "$exe" "$work" >/dev/null 2>&1 || true

    [[ -f $work/window.txt ]] || { echo "updater.exe showed no window captioned updater" >&2; exit 1; }
    screen_width=${size%x*} screen_height=${size#*x}
    width=$(awk '/^ *Width:/ {print $2}' "$work/window.txt")
    height=$(awk '/^ *Height:/ {print $2}' "$work/window.txt")
    left=$(awk '/Absolute upper-left X:/ {print $4}' "$work/window.txt")
    top=$(awk '/Absolute upper-left Y:/ {print $4}' "$work/window.txt")
    echo "client area ${width}x${height} at $left,$top on a ${size} screen"
    [[ $width == 640 && $height == 480 ]] || fail "client area is ${width}x${height}, not 640x480"
    ((left >= 0 && top >= 0 && left + width <= screen_width && top + height <= screen_height)) ||
      fail "the client area is not wholly on the screen"
    # The frame adds at most 16 pixels beside and 48 above the client area, and a few below it.
    if ((542 + 16 + width + 16 <= screen_width)); then
      ((left >= 542 && left <= 542 + 16)) || fail "moved sideways although the width fits"
    fi
    if ((315 + 48 + height + 16 <= screen_height)); then
      ((top >= 315 && top <= 315 + 48)) || fail "moved up although the height fits"
    else
      # Moved up only until the frame's bottom edge meets the screen's.
      ((top + height >= screen_height - 16)) || fail "moved up further than the frame needs"
    fi
    exit "$failed"
    ;;

  command-line)
    exe=$1 work=$2 version=$3
    need_built "$exe"
    mkdir -p "$work"
    rm -f "$work"/*
    out=$work/out.txt err=$work/err.txt
    run_exe "$exe" --help
    ((status == 0)) || fail "--help: exit status $status, not 0"
    expect_line "$out" "Usage: updater [--help | --version]"
    run_exe "$exe" /?
    ((status == 0)) || fail "/?: exit status $status, not 0"
    expect_line "$out" "Usage: updater [--help | --version]"
    run_exe "$exe" --version
    ((status == 0)) || fail "--version: exit status $status, not 0"
    expect_line "$out" "updater $version"
    expect_line "$out" "firmware WMX3R415 V1.0 2015-02-03 (WMX3R415_V10_20150203_A34A.hex)"
    run_exe "$exe" --frobnicate
    ((status == 2)) || fail "--frobnicate: exit status $status, not 2"
    expect_line "$err" "updater: unknown option '--frobnicate'"
    [[ ! -s $out ]] || fail "a mistake answered on standard output: $(cat "$out")"
    exit "$failed"
    ;;

  sim-headless)
    exe=$1 work=$2 linux_sim=${3:-}
    need_built "$exe"
    mkdir -p "$work"
    rm -f "$work"/*
    out=$work/out.txt err=$work/err.txt
    run_exe "$exe" --headless --auto --trace "$(windows_path "$work/trace.txt")"
    ((status == 0)) || fail "exit status $status, not 0"
    expect_line "$out" "outcome: success (exit status 0)"
    expect_line "$out" "flash: matches the image byte for byte"
    expect_line "$out" "rewinds: 0"
    expect_line "$out" "ready screen"
    expect_line "$out" "success screen"
    check_trace "$work/trace.txt"
    # The virtual clock makes the run the same on every platform, down to the millisecond.
    if [[ -n $linux_sim && -x $linux_sim ]]; then
      "$linux_sim" --headless --auto --trace "$work/trace-linux.txt" >/dev/null ||
        fail "the Linux updater-sim failed"
      cmp -s "$work/trace.txt" "$work/trace-linux.txt" ||
        fail "the trace differs from the Linux updater-sim's: $(diff "$work/trace.txt" \
          "$work/trace-linux.txt" | head -4)"
    fi
    if ((failed)); then
      cat "$out" "$err" >&2
    fi
    exit "$failed"
    ;;

  sim-window)
    exe=$1 work=$2
    need_built "$exe"
    mkdir -p "$work"
    rm -rf "${work:?}"/*
    out=$work/out.txt err=$work/err.txt
    run_exe "$exe" --auto --screenshots "$(windows_path "$work/shots")" \
      --trace "$(windows_path "$work/trace.txt")"
    ((status == 0)) || fail "exit status $status, not 0"
    expect_line "$out" "outcome: success (exit status 0)"
    expect_line "$out" "flash: matches the image byte for byte"
    check_trace "$work/trace.txt"
    shopt -s nullglob
    shots=("$work"/shots/*.png)
    visible=$(grep -c '^[0-9]* visible' "$work/trace.txt" || true)
    said=$(sed -n 's/^screenshots: \([0-9]*\) in .*/\1/p' "$out")
    echo "${#shots[@]} screenshots, $visible visible lines traced, the summary says ${said:-none}"
    # Ready, updating, success and the idle screen after it at least.
    ((${#shots[@]} >= 4)) || fail "only ${#shots[@]} screenshots"
    [[ $said == "${#shots[@]}" ]] || fail "the summary counts ${said:-no} screenshots"
    # At most one picture per change of the visible controls: a change that leaves the window
    # looking the same (frames of one picture) takes none.
    ((${#shots[@]} <= visible)) || fail "${#shots[@]} screenshots for $visible changes of screen"
    # Numbered from 001 without gaps, each named after a screen.
    for ((i = 1; i <= ${#shots[@]}; ++i)); do
      [[ ${shots[i - 1]##*/} =~ ^$(printf '%03d' "$i")-(no-device|controller|ready|updating|success|failure)\.png$ ]] ||
        fail "screenshot $i is named ${shots[i - 1]##*/}"
    done
    # The screens the pictures show, in order, are the screens the trace shows, in order: every
    # change of screen photographed, under the screen's name.
    traced_screens=$(sed -n 's/^[0-9]* visible//p' "$work/trace.txt" | screens_of_visible | uniq)
    shot_screens=$(for shot in "${shots[@]}"; do
      name=${shot##*/}
      name=${name#*-}
      echo "${name%.png}"
    done | uniq)
    [[ $traced_screens == "$shot_screens" ]] ||
      fail "the screenshots show the screens $(echo $shot_screens), the trace $(echo $traced_screens)"
    # Every frame of the updating animation is a different picture: each is photographed.
    traced_updating=$(sed -n 's/^[0-9]* visible//p' "$work/trace.txt" | screens_of_visible |
      grep -cx updating || true)
    shot_updating=$(printf '%s\n' "${shots[@]}" | grep -c -- '-updating\.png$' || true)
    ((traced_updating == shot_updating)) ||
      fail "$shot_updating pictures of the updating screen for $traced_updating frames traced"
    # No picture repeats the one before it.
    previous=""
    for shot in "${shots[@]}"; do
      signature=$(identify -format '%#' "$shot" 2>/dev/null || echo "unreadable $shot")
      [[ $signature != "$previous" ]] || fail "$(basename "$shot") shows what the one before it shows"
      previous=$signature
    done
    checked=()
    if ((${#shots[@]} >= 2)); then
      checked=("${shots[0]}" "${shots[1]}" "${shots[-2]}" "${shots[-1]}")
    fi
    for shot in "${checked[@]}"; do
      size=$(identify -format '%wx%h' "$shot" 2>/dev/null || echo unreadable)
      [[ $size == 640x480 ]] || fail "$(basename "$shot") is $size, not 640x480"
      # The scene's pictures are there, not a window left blank.
      colours=$(identify -format '%k' "$shot" 2>/dev/null || echo 0)
      ((colours > 50)) || fail "$(basename "$shot") has only $colours colours"
    done
    if ((failed)); then
      cat "$out" "$err" >&2
    fi
    exit "$failed"
    ;;

  sim-statuses)
    exe=$1
    need_built "$exe"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    out=$work/out.txt err=$work/err.txt
    for fault in "--write-fails 00:1" "--no-return"; do
      # shellcheck disable=SC2086  # the fault's option and its value
      run_exe "$exe" --headless --auto $fault
      ((status == 1)) || fail "$fault: exit status $status, not 1"
      expect_line "$out" "outcome: failure (exit status 1)"
    done
    run_exe "$exe" --headless --auto --device-model "python3 model.py"
    ((status == 2)) || fail "--device-model: exit status $status, not 2"
    expect_line "$err" "updater-sim.exe: --device-model: device models in another process are not available on Windows"
    if (($(wc -l <"$err") >= 4)); then
      fail "--device-model: a long message"
      sed 's/^/  stderr: /' "$err" >&2
    fi
    [[ ! -s $out ]] || fail "--device-model: a run started"
    run_exe "$exe" --headless --scenario nowhere
    ((status == 2)) || fail "--scenario nowhere: exit status $status, not 2"
    expect_line "$err" "updater-sim.exe: "
    exit "$failed"
    ;;

  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
