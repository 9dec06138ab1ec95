# intro's music when its sound server or its module file misbehaves. In every case
# intro runs beside intro_silent with the same answers (25 fps) and must keep its frame
# rate: at least 0.97 of intro_silent's frames, and no pause between two frames longer
# than a second.
#   stopped      the PulseAudio server stands still (SIGSTOP) for 3 s while intro plays
#                the long module: the music plays again within a second of SIGCONT,
#                with no dropout after that;
#   killed       the server is killed (SIGKILL) in mid-run: intro runs on, SIGINT still
#                ends it, and it and its sound process take no more processor time than
#                before (libmikmod's driver stops writing after the failed write and
#                mixes at once on every update, so a sound process paced only by the
#                writes would spin);
#   fifo_reload  with SDL's disk output and the short module, vantro.xm becomes a FIFO
#                with no writer, so the sound process's next reload blocks in open for
#                ever: the frames go on, SIGINT still ends intro, and the blocked sound
#                process ends with it.
# Usage: server_fault.sh INTRO SHORT_XM LONG_XM CASE
# Needs MODULE_RENDER, DROPOUT_CHECK, STALL_WATCH and INTRO_SILENT in the environment.
source "$(dirname "$0")/lib.sh"
setup "$1" "$2" "$3"
case_name=$4
need sox awk
for tool in "$MODULE_RENDER" "$DROPOUT_CHECK" "$STALL_WATCH" "$INTRO_SILENT"; do
  [ -x "$tool" ] || { echo "FAIL: no program at '$tool'"; exit 1; }
done
answers_for_fps 25
frame_bytes_40x24=960
bytes_per_second=176400

# The longest pause allowed between two frames (40 ms apart): the machine may stand
# still for 0.4 s, and the samples below are 50 ms apart (0.2 s at worst beside two
# hogs, which intro_silent's pauses, sampled alike, show); a player that waits for a
# stopped server, or for a reload that never ends, stops its frames for 3 s or for ever.
max_pause=1.0

# Starts intro_silent beside intro with the same answers, and samples every 50 ms the
# bytes each has written to its stdout (wchar of intro's main thread, which prints the
# frames and nothing else once they run; the sound goes to the server through shared
# memory or to SDL's file from other threads), into $work/samples as
# "time intro_bytes silent_bytes".
start_beside() {
  (exec env --default-signal=INT "$INTRO_SILENT" < "$work/answers" > "$work/silent_out" 2> /dev/null) &
  silent_pid=$!
  owned_pids+=("$silent_pid")
  beside_from=$EPOCHREALTIME
  (
    # Sets bytes to the wchar of an io file, without a fork; fails once it is gone.
    written() {
      local key value
      bytes=
      while read -r key value; do
        [ "$key" = wchar: ] && bytes=$value
      done < "$1"
      [ -n "$bytes" ]
    }
    while :; do
      written "/proc/$target/task/$target/io" || exit 0
      a=$bytes
      written "/proc/$silent_pid/io" || exit 0
      echo "$EPOCHREALTIME $a $bytes"
      sleep 0.05
    done
  ) > "$work/samples" 2> /dev/null &
  sampler_pid=$!
  owned_pids+=("$sampler_pid")
}

# Ends the sampling and intro_silent; intro's SIGINT follows at once (run_intro).
stop_beside() {
  kill -TERM "$sampler_pid" 2>/dev/null
  wait "$sampler_pid" 2>/dev/null
  kill -INT "$silent_pid" 2>/dev/null
  run_end=$EPOCHREALTIME
}

# check_frames FROM: over the samples from FROM seconds after start_beside to the end,
# intro prints at least 0.97 of intro_silent's frames, and the longest time between two
# samples that saw its output grow (or from the last such to the end of the sampling,
# however early the samples stopped) stays below max_pause.
check_frames() {
  local from=$1
  read -r intro_frames silent_frames intro_pause silent_pause < <(awk -v t0="$beside_from" -v from="$1" \
    -v end="$run_end" -v frame="$frame_bytes_40x24" '
    $1 < t0 + from { next }
    !n++ { a0 = $2; b0 = $3; ta = tb = $1 }
    $2 != a { if ($1 - ta > pa && a != "") pa = $1 - ta; ta = $1 }
    $3 != b { if ($1 - tb > pb && b != "") pb = $1 - tb; tb = $1 }
    { a = $2; b = $3 }
    END {
      if (!n) ta = tb = t0 + from
      if (end - ta > pa) pa = end - ta
      if (end - tb > pb) pb = end - tb
      printf "%d %d %.3f %.3f\n", (a - a0) / frame, (b - b0) / frame, pa, pb
    }' "$work/samples")
  note "$case_name: from ${from}s on, intro printed $intro_frames frames, intro_silent $silent_frames;" \
    "longest pause between frames ${intro_pause}s (intro_silent ${silent_pause}s)"
  if awk -v i="$intro_frames" -v s="$silent_frames" 'BEGIN { exit !(s > 0 && i >= 0.97 * s) }'; then
    pass "$case_name: intro keeps intro_silent's frame rate"
  else
    fail "$case_name: intro printed $intro_frames frames where intro_silent printed $silent_frames"
  fi
  if awk -v p="$intro_pause" -v m="$max_pause" 'BEGIN { exit !(p < m) }'; then
    pass "$case_name: no pause between frames of ${max_pause}s or more"
  else
    fail "$case_name: the frames stopped for ${intro_pause}s"
  fi
}

# Processor time (user and system, all threads) of a process, in clock ticks.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null
}

# The same for a process and its children that run (intro and its sound process); empty
# if one cannot be read.
tree_ticks() {
  local pid total=0 ticks
  for pid in "$1" $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
    ticks=$(cpu_ticks "$pid")
    [ -n "$ticks" ] || return 0
    total=$((total + ticks))
  done
  echo "$total"
}

# The state of a process (R, S, T, ...).
process_state() {
  awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null
}

case $case_name in
  stopped)
    module_ms=$("$MODULE_RENDER" "$long_xm" "$work/long.wav") || { echo "FAIL: the module could not be rendered"; exit 1; }
    cp "$long_xm" "$rundir/vantro.xm"
    start_pulse
    during_run() {
      start_beside
      sleep 3
      stopped_at=$EPOCHREALTIME
      kill -STOP "$pulse_pid"
      stopped_state=$(process_state "$pulse_pid")
      sleep 3
      kill -CONT "$pulse_pid"
      continued_at=$EPOCHREALTIME
      sleep $(($1 - 6))
      stop_beside
    }
    start_watch
    start_record "$work/sound.raw" || exit 1
    run_intro 12 "$answers"
    stop_record
    stop_watch
    wait "$silent_pid" 2>/dev/null
    check_sigint_death "$case_name"
    [ -s "$work/err" ] && fail "$case_name: unexpected lines on stderr: $(head -c 300 "$work/err")"
    [ "$stopped_state" = T ] && pass "$case_name: the server stood still (state $stopped_state)" \
      || fail "$case_name: the server's state after SIGSTOP was '$stopped_state', not T"
    check_frames 1
    # The recorder is the server's client too: nothing reaches it while the server stands
    # still, and then the null sink catches up at once, in silence for what its stream
    # lacks. So the recording covers the wall time of the run all the same, and a place
    # in it is a wall time counted back from its end, as dropout_check counts.
    total=$(stat -c %s "$work/sound.raw")
    "$DROPOUT_CHECK" "$work/long.wav" "$module_ms" "$work/sound.raw" 15 > "$work/whole"
    awk -v n="$total" -v rate="$bytes_per_second" -v end="$record_end" -v cont="$continued_at" '
      /^silent run at/ { at = $4; ms = $6; if (ms > longest) { longest = ms; to = at + ms / 1000 } }
      END { if (longest) printf "  '"$case_name"': the longest silence of the recording, %.0f ms, ends %.3f s after SIGCONT\n",
              longest, end - (n / rate - to) - cont }' "$work/whole"
    # To the player the standstill is a stall: nothing could be fed. Entered as one, it
    # excuses its own silence, within a second of it; the rest of the recording must be
    # the module's sound without a dropout.
    echo "stall $stopped_at $continued_at" >> "$stalls"
    "$DROPOUT_CHECK" "$work/long.wav" "$module_ms" "$work/sound.raw" 15 "$stalls" "$record_end" > "$work/dropouts"
    verdict=$?
    sed 's/^/  /' "$work/dropouts"
    case $verdict in
      0) pass "$case_name: no dropout but the standstill's silence" ;;
      1) fail "$case_name: dropouts besides the standstill's silence" ;;
      *) fail "$case_name: the recording cannot be compared with the module" ;;
    esac
    # From a second after SIGCONT to the end, the recording holds sound from its first
    # moment until intro ended, but for the time it took to end.
    read -r cut_bytes cut_s tail_s < <(awk -v rate="$bytes_per_second" -v end="$record_end" \
      -v from="$continued_at" -v stop="$run_end" 'BEGIN {
        cut = int((end - from - 1) * rate / 4) * 4
        printf "%d %.3f %.3f\n", cut, cut / rate, end - stop }')
    note "$case_name: ${cut_s}s of the recording after SIGCONT + 1 s; intro was sent SIGINT ${tail_s}s before its end"
    sound_from= sound_to=
    if [ "$cut_bytes" -gt 0 ] && [ "$cut_bytes" -le "$total" ]; then
      tail -c "$cut_bytes" "$work/sound.raw" > "$work/after.raw"
      read -r sound_from sound_to < <("$DROPOUT_CHECK" "$work/long.wav" "$module_ms" "$work/after.raw" 15 |
        awk '/^sound from/ { print $3, $6 }')
    fi
    note "$case_name: there, sound from ${sound_from:-nowhere}s to ${sound_to:-nowhere}s"
    if awk -v f="${sound_from:-1}" 'BEGIN { exit !(f < 0.01) }'; then
      pass "$case_name: the music plays again within a second of SIGCONT"
    else
      fail "$case_name: no music a second after SIGCONT"
    fi
    if awk -v t="${sound_to:-0}" -v c="$cut_s" -v e="$tail_s" 'BEGIN { exit !(t > c - e - 0.5) }'; then
      pass "$case_name: the music plays on until intro ends"
    else
      fail "$case_name: the music stopped before intro ended"
    fi
    ;;
  killed)
    cp "$long_xm" "$rundir/vantro.xm"
    start_pulse
    # Its processor time over the same span before and after the kill, and intro_silent's
    # after it; the null sink takes data from about 2 s on.
    span=3
    during_run() {
      start_beside
      sleep 2
      before_from=$(tree_ticks "$target")
      sleep "$span"
      streams=$(timeout 2 pactl list short sink-inputs 2>/dev/null | grep -c .)
      before_to=$(tree_ticks "$target")
      kill -KILL "$pulse_pid"
      wait "$pulse_pid" 2>/dev/null
      server_status=$?
      pulse_pid=
      sleep 0.5
      after_from=$(tree_ticks "$target")
      silent_from=$(cpu_ticks "$silent_pid")
      sleep "$span"
      after_to=$(tree_ticks "$target")
      silent_to=$(cpu_ticks "$silent_pid")
      sleep 1
      stop_beside
    }
    run_intro 10 "$answers"
    wait "$silent_pid" 2>/dev/null
    [ "$streams" -ge 1 ] && [ "$server_status" = 137 ] \
      && pass "$case_name: the server played intro's stream, then died of SIGKILL" \
      || fail "$case_name: $streams streams on the server before the kill; its status $server_status, not 137"
    check_sigint_death "$case_name"
    [ -s "$work/err" ] && fail "$case_name: unexpected lines on stderr: $(head -c 300 "$work/err")"
    check_frames 1
    hz=$(getconf CLK_TCK)
    before=$((before_to - before_from)) after=$((after_to - after_from)) silent=$((silent_to - silent_from))
    note "$case_name: processor time over ${span}s in ticks of 1/${hz}s: intro and its sound process $before before the kill," \
      "$after after it; intro_silent $silent"
    # A paced sound process mixes 23 ms of sound in a fraction of a millisecond: 0 to 2
    # ticks in 3 s here, idle or beside two hogs. One paced by nothing races through the
    # module and restarts it over and over: 85 to 111 ticks. The margin is a tenth of a
    # processor.
    if ! [[ "$before_from $before_to $after_from $after_to $silent_from $silent_to" =~ ^[0-9]+( [0-9]+){5}$ ]]; then
      fail "$case_name: the processor times could not be read"
    elif [ "$after" -le $((before + hz * span / 10)) ]; then
      pass "$case_name: the processor time of intro and its sound process does not grow after the kill"
    else
      fail "$case_name: intro and its sound process took $after ticks in ${span}s after the kill, $before before it"
    fi
    ;;
  fifo_reload)
    cp "$short_xm" "$rundir/vantro.xm"
    export PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw
    # The module (1.92 s) ends and its reload blocks by about 2 s.
    during_run() {
      start_beside
      sleep 1
      mkfifo "$rundir/fifo"
      mv -f "$rundir/fifo" "$rundir/vantro.xm"
      sleep $(($1 - 1))
      # Where each thread waits in the kernel: a reader opening a FIFO waits for a writer.
      # intro's frames must not; its sound process does.
      sound_pid=$(tr -d ' ' < "/proc/$target/task/$target/children" 2>/dev/null)
      blocked=0
      sound_blocked=0
      local thread
      for thread in "/proc/$target/task/"*; do
        [ "$(cat "$thread/wchan" 2>/dev/null)" = wait_for_partner ] && blocked=$((blocked + 1))
      done
      for thread in "/proc/${sound_pid:-none}/task/"*; do
        [ "$(cat "$thread/wchan" 2>/dev/null)" = wait_for_partner ] && sound_blocked=$((sound_blocked + 1))
      done
      stop_beside
    }
    run_intro 9 "$answers"
    wait "$silent_pid" 2>/dev/null
    check_sigint_death "$case_name"
    if [ "$blocked" = 0 ] && [ "$sound_blocked" = 1 ]; then
      pass "$case_name: the sound process, not intro, waits in open for a writer to the FIFO"
    else
      fail "$case_name: $blocked threads of intro and $sound_blocked of its sound process (${sound_pid:-none}) wait in open for a writer, not 0 and 1"
    fi
    head -c "$bytes_per_second" "$work/sound.raw" > "$work/first.raw"
    check_not_silent "$work/first.raw" "$case_name: the first second of SDL's file"
    check_frames 3
    ;;
  *) echo "FAIL: unknown case $case_name"; exit 1 ;;
esac
exit $failed
