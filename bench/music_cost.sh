#!/usr/bin/env bash
# What intro's music costs the machine, beside what playing the same sound costs: on a
# private PulseAudio server and on PipeWire's PulseAudio service (null sink, nothing
# recording), intro and intro_silent run side by side for SECONDS at 25 fps, and paplay
# plays the module's offline render for as long; the render's own mixing time is scaled
# to SECONDS of music. Prints processor time (ms) and context switches of each, and
#   ratio = (intro - intro_silent) / (paplay + mixing),
# the price of intro's sound over the plain price of sound.
# Usage: bench/music_cost.sh [BUILD_DIR [SECONDS [INTRO]]]   (BUILD_DIR: build/release;
#        INTRO: another intro to measure, by default BUILD_DIR's)
set -u
here=$(cd "$(dirname "$0")" && pwd)
seconds=${2:-10}
source "$here/../tests/music/lib.sh"
bench_setup "${1:-}" "${3:-}"
need perf paplay sox

# perf stat's task-clock (ms) and context switches of a finished run, from its CSV.
counts() {
  awk -F, '$3 == "task-clock" { t = $1 } $3 == "context-switches" { c = $1 } END { printf "%.1f %d\n", t, c }' "$1"
}

# Processor time (ms) and context switches of a process and its children (intro and its
# sound process), all threads, while they run: perf's counts of a child that outlives
# its parent by a moment (the sound process, ended by intro's death) are lost.
tree_counts() {
  local pid task ns=0 switches=0 run key value
  for pid in "$1" $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    for task in /proc/"$pid"/task/*; do
      read -r run _ < "$task/schedstat" 2>/dev/null && ns=$((ns + run))
      while read -r key value; do
        case $key in voluntary_ctxt_switches:|nonvoluntary_ctxt_switches:) switches=$((switches + value)) ;; esac
      done < "$task/status" 2>/dev/null
    done
  done
  awk -v n="$ns" -v c="$switches" 'BEGIN { printf "%.1f %d\n", n / 1e6, c }'
}

# measure NAME COMMAND...: runs COMMAND for $seconds, ended by SIGINT after its counts
# are taken (stop_measured).
measure() {
  local name=$1
  shift
  (cd "$rundir" && exec sh -c 'echo $$ > "$0"; exec "$@"' "$work/$name.pid" env --default-signal=INT "$@" \
    < "$work/answers" > /dev/null 2>&1) &
  eval "${name}_job=$!"
}

stop_measured() {
  local name=$1 job pid
  eval "job=\$${name}_job"
  pid=$(cat "$work/$name.pid")
  tree_counts "$pid" > "$work/$name.counts"
  kill -INT "$pid" 2> /dev/null
  wait "$job" 2> /dev/null
}

printf '4\n3\n' > "$work/answers"  # 40 x 24 at 25 fps
module_ms=$("$build/bin/module_render" "$long_xm" "$work/render.wav") || exit 1
perf stat -x, -e task-clock,context-switches -o "$work/render.perf" -- \
  "$build/bin/module_render" "$long_xm" "$work/render2.wav" > /dev/null
read -r render_ms _ < <(counts "$work/render.perf")
mixing_ms=$(awk -v r="$render_ms" -v m="$module_ms" -v s="$seconds" 'BEGIN { printf "%.1f", r * s * 1000 / m }')
sox "$work/render.wav" "$work/play.wav" trim 0 "$seconds"
cp "$long_xm" "$rundir/vantro.xm"

printf '%-9s %12s %12s %12s %12s %10s %7s\n' server intro_ms silent_ms paplay_ms mixing_ms ratio
for server in pulse pipewire; do
  start_server "$server"
  measure intro "$intro"
  measure silent "$build/bin/intro_silent"
  perf stat -x, -e task-clock,context-switches -o "$work/paplay.perf" -- paplay "$work/play.wav" &
  paplay_job=$!
  sleep "$seconds"
  stop_measured intro
  stop_measured silent
  wait "$paplay_job"
  read -r intro_t intro_c < "$work/intro.counts"
  read -r silent_t silent_c < "$work/silent.counts"
  read -r paplay_t paplay_c < <(counts "$work/paplay.perf")
  awk -v s="$server" -v i="$intro_t" -v q="$silent_t" -v p="$paplay_t" -v m="$mixing_ms" \
      -v ic="$intro_c" -v qc="$silent_c" -v pc="$paplay_c" 'BEGIN {
    printf "%-9s %12.1f %12.1f %12.1f %12.1f %10.2f\n", s, i, q, p, m, (i - q) / (p + m)
    printf "%-9s %12d %12d %12d %12s   context switches\n", "", ic, qc, pc, "-" }'
  if [ "$server" = pulse ]; then stop_pulse; else stop_pipewire; fi
done
