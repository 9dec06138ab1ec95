#!/usr/bin/env bash
# How long intro takes from its start to its banner on a terminal, beside intro_silent,
# which starts no sound: on a private PulseAudio server (the common start), with no
# output at all (no server, no sound card), and with the server stopped (kill -STOP),
# where the start waits on it. Each program runs RUNS times under script(1), so that its
# standard output is a terminal, with the dialogue's input held open; the time is from
# just before script starts to the first byte script passes on (script's own start is
# in both programs' figures). Prints the median and the largest time of each, in ms;
# "none": no banner within 5 s.
# Usage: bench/start_time.sh [BUILD_DIR [RUNS [INTRO]]]   (BUILD_DIR: build/release;
#        INTRO: another intro to measure, by default BUILD_DIR's)
set -u
here=$(cd "$(dirname "$0")" && pwd)
runs=${2:-20}
source "$here/../tests/music/lib.sh"
bench_setup "${1:-}" "${3:-}"
need script awk
intro=$(realpath "$intro")
silent=$build/bin/intro_silent
[ -x "${FRAME_READER:=$build/bin/frame_reader}" ] || { echo "FAIL: no frame_reader at $FRAME_READER"; exit 1; }
cp "$long_xm" "$rundir/vantro.xm"

# banner_ms PROGRAM: one run; prints the ms until the first byte on the terminal.
banner_ms() {
  local program=$1 from i first=
  rm -f "$work/b.out" "$work/b.out.times" "$work/b.pipe" "$work/b.in"
  mkfifo "$work/b.pipe" "$work/b.in"
  sleep infinity > "$work/b.in" &
  local holder=$!
  "$FRAME_READER" "$work/b.out" "$work/b.out.times" < "$work/b.pipe" > /dev/null &
  local reader=$!
  from=$EPOCHREALTIME
  rm -f "$work/b.pid"
  (cd "$rundir" && exec script -q -e -c "echo \$\$ > $work/b.pid; exec env --default-signal=INT $program" \
     /dev/null < "$work/b.in" > "$work/b.pipe" 2> /dev/null) &
  local job=$!
  for i in $(seq 1 100); do
    [ -s "$work/b.out" ] && break
    sleep 0.05
  done
  kill -INT "$(cat "$work/b.pid" 2> /dev/null)" 2> /dev/null
  kill -TERM "$holder" 2> /dev/null
  wait "$job" "$holder" 2> /dev/null
  # The reader writes its times when its input ends.
  wait "$reader" 2> /dev/null
  first=$(head -n 1 "$work/b.out.times" 2> /dev/null | cut -d' ' -f1)
  if [ -n "$first" ]; then
    awk -v a="$from" -v b="$first" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
  else
    echo "none"
  fi
}

# row NAME [stopped]: RUNS runs of each program, alternating; prints the medians and
# maxima. With "stopped", each run of intro gets a server of its own, stopped: the
# connections that a stopped server leaves waiting fill its queue, and a full queue
# refuses the next at once.
row() {
  local name=$1 stopped=${2:-} n
  : > "$work/intro.ms"
  : > "$work/silent.ms"
  for ((n = 0; n < runs; n++)); do
    if [ -n "$stopped" ]; then
      start_pulse
      kill -STOP "$pulse_pid"
    fi
    banner_ms "$intro" >> "$work/intro.ms"
    if [ -n "$stopped" ]; then
      kill -CONT "$pulse_pid"
      stop_pulse
    fi
    banner_ms "$silent" >> "$work/silent.ms"
  done
  # The median and the largest; a run with no banner within 5 s counts as the largest.
  stats() {
    sort -n "$1" | awk '$1 == "none" { none++; next } { v[++n] = $1 }
      END {
        if (none * 2 >= NR) printf "%8s %8s", "none", "none"
        else printf "%8.1f %8s", v[int((NR + 1) / 2)], none ? "none" : sprintf("%.1f", v[n])
      }'
  }
  printf '%-16s %s   %s\n' "$name" "$(stats "$work/intro.ms")" "$(stats "$work/silent.ms")"
}

printf '%-16s %8s %8s   %8s %8s\n' start intro_md intro_max silent_md silent_max
start_pulse
row pulseaudio
stop_pulse
row "server stopped" stopped
export PULSE_SERVER=unix:/nonexistent
row "no output"
