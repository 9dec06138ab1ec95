# intro on a sound server at one frame rate, as a listener has it and as a recording of
# the null sink hears it. A recorder makes PulseAudio's sink take data in small steps;
# a listener's server, with nothing recording, takes about 105 ms at a time. So a first
# run records nothing: the server reports no underrun, and intro prints its frames as
# fast as intro_silent does beside it, with no longer pause between two of them. Two
# runs record the null sink: the long module, and the short one that restarts all the
# time; the recording holds no silence that the module's offline render lacks at that
# place, no module's end cut short, and the render's sound, sample for sample, through
# each restart; the short module restarts at its true speed; the frames are checked as
# in the first run. What follows a moment when a processor stood still (a virtual
# machine's host not running it), or a cycle that PipeWire's graph itself could not
# finish in time, which intro could not bridge, is reported and excused.
# Usage: server_play.sh INTRO SHORT_XM LONG_XM pulse|pipewire FPS
# Needs MODULE_RENDER, DROPOUT_CHECK, STALL_WATCH, INTRO_SILENT and FRAME_READER in the
# environment.
source "$(dirname "$0")/lib.sh"
setup "$1" "$2" "$3"
server=$4
fps=$5
need sox awk
for tool in "$MODULE_RENDER" "$DROPOUT_CHECK" "$STALL_WATCH" "$INTRO_SILENT" "$FRAME_READER"; do
  [ -x "$tool" ] || { echo "FAIL: no program at '$tool'"; exit 1; }
done
answers_for_fps "$fps"
what="$server, $fps fps"
# intro waits a whole number of 100 ms slices when the period is longer, so at 3 fps it
# prints 333333 / 400000 of intro_silent's frames.
read -r period wait < <(awk -v f="$fps" 'BEGIN { p = int(1000000 / f); s = (p < 100000 ? p : 100000)
  printf "%d %d\n", p, int((p + s - 1) / s) * s }')
frame_bytes_40x24=960

# The module's length in ms and the frames of its tick at its end: a restart may come
# less than an update's 1024 frames less that tick late (dropout_check).
render() {
  "$MODULE_RENDER" "$1" "$2" --tick || { echo "FAIL: $1 could not be rendered"; exit 1; }
}
read -r long_ms long_tick < <(render "$long_xm" "$work/long.wav")
read -r short_ms short_tick < <(render "$short_xm" "$work/short.wav")
[ -n "$long_tick" ] && [ -n "$short_tick" ] || { echo "FAIL: the modules could not be rendered"; exit 1; }
PULSE_LOG_LEVEL=debug start_server "$server"

# intro_silent runs beside intro, with the same answers, on the same machine load.
during_run() { run_silent_beside "$INTRO_SILENT" "$1"; }

# The time, in s, that the machine stood still (stall_watch) between FROM and TO.
stalled_between() {
  awk -v a="$1" -v b="$2" '$1 == "stall" {
      from = ($2 > a ? $2 : a); to = ($3 < b ? $3 : b); if (to > from) s += to - from }
    END { printf "%.3f\n", s }' "$stalls"
}

# The frames of the last run beside intro_silent's over the same time.
check_frames() {
  local label=$1
  frame_figures "$frame_bytes_40x24"
  note "$label: frames over ${window_s}s: intro $intro_fps fps, intro_silent $silent_fps fps" \
    "(their waits: $wait and $period us); the longest pause: intro ${intro_gap}s, intro_silent ${silent_gap}s"
  # Both count frames between their reads' times, so a late read does not cost a frame.
  # Side by side they kept the same rate within 1.5 % here, idle or beside two CPU hogs.
  if awk -v i="$intro_fps" -v s="$silent_fps" -v p="$period" -v w="$wait" 'BEGIN { e = s * p / w
      exit !(s > 0 && i >= 0.97 * e && i <= 1.03 * e) }'; then
    pass "$label: intro keeps intro_silent's frame rate"
  else
    fail "$label: intro printed $intro_fps frames a second where intro_silent printed $silent_fps"
  fi
  # A pause may be the wait, what the machine took of it, and a margin. The machine
  # stands still at times, up to 0.4 s: stall_watch reports each such moment of 20 ms or
  # more, and what a busy machine took from both programs shows as intro_silent's
  # longest pause beyond its wait (up to 170 ms here). What it takes from one program
  # alone is the margin: in 291 runs, idle and beside two CPU hogs, up to 70 ms, and
  # 90 ms right after the machine stood still; 150 ms lets that pass. A frame thread
  # held by the output (1.6 s as a server starts, each time it stands still) fails; one
  # held for each of PulseAudio's pulls (105 ms with nothing recording) fails the frame
  # rate above.
  local from to still limit
  read -r from to < <(awk '{ printf "%.6f %.6f\n", $5, $5 + $3 }' "$work/out.gap")
  still=$(stalled_between "${from:-0}" "${to:-0}")
  limit=$(awk -v w="$wait" -v p="$period" -v s="$silent_gap" -v still="$still" 'BEGIN {
    late = s - p / 1e6; if (still > late) late = still; printf "%.3f\n", w / 1e6 + late + 0.15 }')
  if awk -v g="$intro_gap" -v l="$limit" 'BEGIN { exit !(g > 0 && g <= l) }'; then
    pass "$label: no pause between frames longer than ${limit}s (intro's longest ${intro_gap}s, the machine stood still ${still}s of it)"
  else
    fail "$label: intro stood still for ${intro_gap}s between two frames (the machine ${still}s of it; at most ${limit}s allowed)"
  fi
}

# listen SECONDS MODULE LABEL: runs intro with the module while nothing records the
# null sink, as a listener's server runs.
listen() {
  local seconds=$1 module=$2 label=$3
  cp "$module" "$rundir/vantro.xm"
  start_watch
  run_intro "$seconds" "$answers"
  stop_watch
  silent_done
  check_sigint_death "$label"
  [ -s "$work/err" ] && fail "$label: unexpected lines on stderr: $(head -c 300 "$work/err")"
  check_underruns "$label"
  check_frames "$label"
}

# The server's own account of the stream in the last run: it never found it empty once
# it had begun, but after the machine stood still or the server missed a cycle.
check_underruns() {
  local label=$1 underruns times near
  times=$(underrun_times "$server")
  underruns=$(unexplained_events $times)
  near=$(awk '$1 == "stall" || $1 == "missed" { printf " %s %s to %s", $1, $2, $3 }' "$stalls")
  if [ "${underruns%% *}" = 0 ]; then
    [ -n "$times" ] && note "$label: $(wc -w <<< "$times") underruns, excused near:$near"
    pass "$label: no underrun in the server's log (but where the machine stood still or the server missed a cycle)"
  else
    fail "$label: underruns in the server's log: $underruns; excused near:$near"
  fi
}

# play SECONDS MODULE RENDER MODULE_MS TICK LABEL: runs intro with the module while the null
# sink is recorded; checks the exit, the recording and the frames. Sets heard and ends.
play() {
  local seconds=$1 module=$2 render=$3 module_ms=$4 tick=$5 label=$6
  cp "$module" "$rundir/vantro.xm"
  start_watch
  start_record "$work/sound.raw" || exit 1
  run_intro "$seconds" "$answers"
  stop_record
  stop_watch
  silent_done
  check_sigint_death "$label"
  [ -s "$work/err" ] && fail "$label: unexpected lines on stderr: $(head -c 300 "$work/err")"
  "$DROPOUT_CHECK" --tick "$tick" "$render" "$module_ms" "$work/sound.raw" 15 "$stalls" "$record_end" > "$work/dropouts"
  local verdict=$?
  sed 's/^/  /' "$work/dropouts"
  case $verdict in
    0) pass "$label: no dropout, no module's end cut short, the render's sound in order" ;;
    1) fail "$label: dropouts, cuts or breaks in the recording" ;;
    *) fail "$label: the recording cannot be compared with the module" ;;
  esac
  local sound_from sound_to
  read -r sound_from sound_to < <(awk '/^sound from/ { print $3, $6 }' "$work/dropouts")
  ends=$(sed -n "s/.* dropouts, \([0-9]*\) at the module's end.*/\1/p" "$work/dropouts")
  heard=$(awk -v a="${sound_from:-0}" -v b="${sound_to:-0}" 'BEGIN { printf "%.1f", b - a }')
  # All but the server's start-up is heard.
  if awk -v h="$heard" -v t="$seconds" 'BEGIN { exit !(h > t - 4) }'; then
    pass "$label: ${heard}s of sound in a run of ${seconds}s"
  else
    fail "$label: only ${heard}s of sound in a run of ${seconds}s"
  fi
  check_frames "$label"
}

# The run with nothing recording is the longest (9 s): the server's log and the frames
# are all it has to tell. The recorded runs are shorter (6 s and 7 s, where they were
# 12 s and 10 s alone), so that a test takes about the 23 s it took before.
silent_pid=
listen 9 "$long_xm" "$what, nothing recording"

play 6 "$long_xm" "$work/long.wav" "$long_ms" "$long_tick" "$what, long module"
check_underruns "$what, long module"

# The short module (1.92 s), which restarts all the time: as many ends as whole cycles
# in the sound heard, give or take one at either end of the recording and 10 % of the
# speed.
play 7 "$short_xm" "$work/short.wav" "$short_ms" "$short_tick" "$what, short module"
if [ -n "$ends" ]; then
  read -r least most < <(awk -v h="$heard" 'BEGIN { printf "%d %d\n", h / (1.92 * 1.1) - 1, h / (1.92 * 0.9) + 1 }')
  if [ "$ends" -ge "$least" ] && [ "$ends" -le "$most" ]; then
    pass "$what: $ends restarts in ${heard}s of sound ($least to $most expected)"
  else
    fail "$what: $ends restarts in ${heard}s of sound ($least to $most expected)"
  fi
else
  fail "$what: no count of the module's ends"
fi
exit $failed
