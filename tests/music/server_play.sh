# intro on a sound server at one frame rate, checked as a listener hears it: the null
# sink's recording holds no silence that the module's offline render lacks at that
# place, the server reports no underrun, the short module restarts at its true speed,
# and intro prints its frames as fast as intro_silent does beside it. What follows a
# moment when the whole machine stood still (a virtual machine's host not running it),
# or a cycle that PipeWire's graph itself could not finish in time, which intro could
# not bridge, is reported and excused.
# Usage: server_play.sh INTRO SHORT_XM LONG_XM pulse|pipewire FPS
# Needs MODULE_RENDER, DROPOUT_CHECK, STALL_WATCH and INTRO_SILENT in the environment.
source "$(dirname "$0")/lib.sh"
setup "$1" "$2" "$3"
server=$4
fps=$5
need sox awk
for tool in "$MODULE_RENDER" "$DROPOUT_CHECK" "$STALL_WATCH" "$INTRO_SILENT"; do
  [ -x "$tool" ] || { echo "FAIL: no program at '$tool'"; exit 1; }
done
answers_for_fps "$fps"
what="$server, $fps fps"
# intro waits a whole number of 100 ms slices when the period is longer, so at 3 fps it
# prints 333333 / 400000 of intro_silent's frames.
read -r period wait < <(awk -v f="$fps" 'BEGIN { p = int(1000000 / f); s = (p < 100000 ? p : 100000)
  printf "%d %d\n", p, int((p + s - 1) / s) * s }')
# PulseAudio's null sink takes no data for a second or two after a stream starts; the
# frame rates are compared after that.
window_from=4
frame_bytes_40x24=960

render() {
  "$MODULE_RENDER" "$1" "$2" || { echo "FAIL: $1 could not be rendered"; exit 1; }
}
long_ms=$(render "$long_xm" "$work/long.wav")
short_ms=$(render "$short_xm" "$work/short.wav")
PULSE_LOG_LEVEL=debug start_server "$server"

# intro_silent runs beside intro, with the same answers, on the same machine load.
during_run() { run_silent_beside "$INTRO_SILENT" "$1"; }

# play SECONDS MODULE RENDER MODULE_MS LABEL: runs intro with the module while the null
# sink is recorded; checks the exit and the recording. Sets sound_from, sound_to, ends.
play() {
  local seconds=$1 module=$2 render=$3 module_ms=$4 label=$5
  cp "$module" "$rundir/vantro.xm"
  start_watch
  start_record "$work/sound.raw" || exit 1
  run_intro "$seconds" "$answers"
  stop_record
  stop_watch
  wait "$silent_pid" 2>/dev/null
  check_sigint_death "$label"
  [ -s "$work/err" ] && fail "$label: unexpected lines on stderr: $(head -c 300 "$work/err")"
  "$DROPOUT_CHECK" "$render" "$module_ms" "$work/sound.raw" 15 "$stalls" "$record_end" > "$work/dropouts"
  local verdict=$?
  sed 's/^/  /' "$work/dropouts"
  case $verdict in
    0) pass "$label: no dropout" ;;
    1) fail "$label: dropouts in the recording" ;;
    *) fail "$label: the recording cannot be compared with the module" ;;
  esac
  read -r sound_from sound_to < <(awk '/^sound from/ { print $3, $6 }' "$work/dropouts")
  ends=$(awk '/dropouts, .* at the module.s end/ { print $(NF - 4) }' "$work/dropouts")
  heard=$(awk -v a="${sound_from:-0}" -v b="${sound_to:-0}" 'BEGIN { printf "%.1f", b - a }')
  # All but the server's start-up is heard.
  if awk -v h="$heard" -v t="$seconds" 'BEGIN { exit !(h > t - 4) }'; then
    pass "$label: ${heard}s of sound in a run of ${seconds}s"
  else
    fail "$label: only ${heard}s of sound in a run of ${seconds}s"
  fi
}

# The long module, which does not end within the run: the sound, the server's log and
# the frame rate.
long_seconds=12
silent_pid=
play "$long_seconds" "$long_xm" "$work/long.wav" "$long_ms" "$what, long module"
# The server's own account of the stream: it never found it empty once it had begun,
# but after the machine stood still or the server missed a cycle.
underruns=$(unexplained_events $(underrun_times "$server"))
if [ "${underruns%% *}" = 0 ]; then
  pass "$what: no underrun in the server's log (but where the machine stood still or the server missed a cycle)"
else
  fail "$what: underruns in the server's log: $underruns; excused near:$(awk '$1 == "stall" || $1 == "missed" { printf " %s %s to %s", $1, $2, $3 }' "$stalls")"
fi
intro_frames=$(((intro_to - intro_from) / frame_bytes_40x24))
silent_frames=$(((silent_to - silent_from) / frame_bytes_40x24))
note "$what: frames from ${window_from}s to ${long_seconds}s: intro $intro_frames, intro_silent $silent_frames (their waits: $wait and $period us)"
# Both run side by side; a margin of 10 % and a frame holds on a loaded machine.
if awk -v i="$intro_frames" -v s="$silent_frames" -v p="$period" -v w="$wait" 'BEGIN { e = s * p / w
    exit !(s > 0 && i >= 0.9 * e - 1 && i <= 1.1 * e + 1) }'; then
  pass "$what: intro keeps intro_silent's frame rate"
else
  fail "$what: intro printed $intro_frames frames where intro_silent printed $silent_frames"
fi

# The short module (1.92 s), which restarts all the time: no dropout at its ends either,
# and as many ends as whole cycles in the sound heard, give or take one at either end
# of the recording and 10 % of the speed.
short_seconds=10
play "$short_seconds" "$short_xm" "$work/short.wav" "$short_ms" "$what, short module"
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
