#!/usr/bin/env bash
# Whole-run figures of the emulated updater: builds the default preset's updater-sim, runs
# `updater-sim --headless --auto` RUNS times and prints the mean real time per run and the peak
# memory (maximum resident set) of a run. Every run must end in success (exit status 0); any other
# status stops the measurement, since a failing run's figures mean nothing.
#
#   tools/bench_updater_sim.sh [RUNS] [-- updater-sim options...]
#
# RUNS defaults to 20. Options after `--` go to updater-sim as they are, e.g.
#   tools/bench_updater_sim.sh 10 -- --scenario normal-mode
# With hyperfine on the PATH (Debian's `hyperfine`) it times the runs, after one warm-up run;
# without it a shell loop does. Peak memory needs GNU time (Debian's `time`, /usr/bin/time).
# UPDATER_SIM=/path/to/updater-sim skips the build and measures that program instead.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=20
if [[ $# -gt 0 && $1 != "--" ]]; then
  runs=$1
  shift
fi
if [[ $# -gt 0 && $1 == "--" ]]; then
  shift
fi
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [RUNS] [-- updater-sim options...]" >&2
  exit 2
fi

sim=${UPDATER_SIM:-}
if [[ -z $sim ]]; then
  # The machine may be shared: two jobs at most.
  (cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target updater-sim -j 2)
  sim=$root/build/default/sim/updater-sim
fi
if [[ ! -x $sim ]]; then
  echo "$0: no updater-sim at $sim" >&2
  exit 1
fi
command=("$sim" --headless --auto "$@")
echo "measuring: ${command[*]} ($runs runs)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if command -v hyperfine >/dev/null; then
  # --shell=none: the figures are the program's own, without a shell's start-up.
  quoted=$(printf '%q ' "${command[@]}")
  hyperfine --shell=none --warmup 1 --runs "$runs" --export-json "$scratch/runs.json" "$quoted"
  mean_s=$(sed -n 's/^ *"mean": *\([0-9.eE+-]*\),*$/\1/p' "$scratch/runs.json" | head -n 1)
  mean_ms=$(awk -v s="$mean_s" 'BEGIN { printf "%.1f", s * 1000 }')
else
  total_ns=0
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s%N)
    if ! "${command[@]}" >/dev/null; then
      echo "$0: run $((i + 1)) did not end in success" >&2
      exit 1
    fi
    end=$(date +%s%N)
    total_ns=$((total_ns + end - start))
  done
  mean_ms=$(awk -v ns="$total_ns" -v n="$runs" 'BEGIN { printf "%.1f", ns / n / 1e6 }')
fi

# Peak memory: the largest resident set of a few runs (the figure hardly varies between runs).
peak_kb=""
if [[ -x /usr/bin/time ]]; then
  peak_kb=0
  for ((i = 0; i < 3 && i < runs; ++i)); do
    if ! /usr/bin/time -v -o "$scratch/time.txt" "${command[@]}" >/dev/null; then
      echo "$0: a run under /usr/bin/time did not end in success" >&2
      exit 1
    fi
    kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): *//p' "$scratch/time.txt")
    if ((kb > peak_kb)); then
      peak_kb=$kb
    fi
  done
fi

echo "mean real time per run: ${mean_ms} ms"
if [[ -n $peak_kb ]]; then
  echo "peak memory (maximum resident set): ${peak_kb} KiB"
else
  echo "peak memory: not measured (install Debian's \`time\` for /usr/bin/time)"
fi
