# Helpers of the tests that watch intro's calls into libmikmod (mikmod_calls, preloaded)
# and end intro by a signal at a chosen moment. Sourced after lib.sh and setup.
# With MIKMOD_CALLS, the path of the call logger library, intro runs with it.

# intro runs in $rundir: the paths must hold from there.
intro=$(realpath "$intro")
[ -n "${MIKMOD_CALLS:-}" ] && MIKMOD_CALLS=$(realpath "$MIKMOD_CALLS")
calls=$work/calls

need_calls() {
  [ -f "${MIKMOD_CALLS:-}" ] || { echo "FAIL: MIKMOD_CALLS does not name the call logger library"; exit 1; }
}

holder_pid=
reader_pid=

# start_intro ANSWERS|held: starts intro in $rundir (with the call logger, if given), the
# dialogue's answers on stdin (or, with "held", a pipe kept open that nothing is written to), stdout
# to $work/out (its first 4 MB; the rest is read and counted into $work/out.rest), stderr
# to $work/err. Sets intro_pid, the pid of intro itself.
start_intro() {
  local answers=$1 input=$work/answers
  rm -f "$work/out" "$work/err" "$work/frames" "$work/stdin"
  : > "$calls"
  if [ "$answers" = held ]; then
    input=$work/stdin
    mkfifo "$input"
    sleep infinity > "$input" &
    holder_pid=$!
    owned_pids+=("$holder_pid")
  else
    printf '%b' "$answers" > "$input"
  fi
  mkfifo "$work/frames"
  { head -c 4000000 > "$work/out"; wc -c > "$work/out.rest"; } < "$work/frames" &
  reader_pid=$!
  owned_pids+=("$reader_pid")
  # Only intro gets the logger: env sets it up and execs intro in the same process.
  local -a logger=()
  [ -n "${MIKMOD_CALLS:-}" ] && logger=(MIKMOD_CALLS_LOG="$calls" MIKMOD_CALLS_FRAME_BYTES=960 LD_PRELOAD="$MIKMOD_CALLS")
  (cd "$rundir" && exec env --default-signal=INT,TERM "${logger[@]}" "$intro" \
     < "$input" > "$work/frames" 2> "$work/err") &
  intro_pid=$!
  owned_pids+=("$intro_pid")
}

# end_intro SIGNAL: sends SIGNAL to intro and waits up to 3 s for its end; SIGKILL then.
# Sets status (wait's value: 128 + signal number for a death by signal), killed and
# ended_after (seconds from the signal until intro was seen gone).
end_intro() {
  local signal=$1 sent i
  killed=0
  sent=$EPOCHREALTIME
  kill -"$signal" "$intro_pid" 2>/dev/null
  for i in $(seq 1 60); do
    running "$intro_pid" || break
    sleep 0.05
  done
  ended_after=$(awk -v a="$sent" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  if running "$intro_pid"; then
    killed=1
    kill -KILL "$intro_pid" 2>/dev/null
  fi
  wait "$intro_pid"
  status=$?
  if [ -n "$holder_pid" ]; then
    kill -TERM "$holder_pid" 2>/dev/null
    wait "$holder_pid" 2>/dev/null
    holder_pid=
  fi
  wait "$reader_pid" 2>/dev/null
  check_no_leftover "${case_name:-run}"
}

# check_signal_death WHAT SIGNAL NUMBER: intro ended within 3 s of SIGNAL, by its default
# action (status 128 + NUMBER).
check_signal_death() {
  local what=$1 signal=$2 number=$3
  if [ "$killed" = 1 ]; then
    fail "$what: intro did not end within 3 s of SIG$signal; killed (status $status)"
  elif [ "$status" = $((128 + number)) ]; then
    pass "$what: SIG$signal ended intro (status $status)${ended_after:+ ${ended_after}s after it was sent}"
  else
    fail "$what: status $status after SIG$signal, not $((128 + number)) (death by SIG$signal)"
  fi
}

# The log's calls of one kind: calls_of NAME [main|other].
calls_of() {
  awk -v name="$1" -v thread="${2:-}" '$1 == name && (thread == "" || $2 == thread)' "$calls" | wc -l
}

# The log in one line, for a report: its last 6 lines, names and threads.
calls_tail() {
  tail -n 6 "$calls" 2>/dev/null | awk '{ printf "%s%s(%s)", (NR > 1 ? ", " : ""), $1, $2 }'
}

# All the bytes intro wrote to stdout until end_intro.
stdout_bytes() {
  echo $(($(stat -c %s "$work/out") + $(cat "$work/out.rest" 2>/dev/null || echo 0)))
}

# The frames of W x H intro printed (W x H bytes each) after the dialogue, whose prompts
# all lie in the first 4 KB of stdout and each end in '?' (frames may hold '?' too).
frames_total() {
  local dialogue
  dialogue=$(head -c 4096 "$work/out" | grep -a -b -o '?' | tail -n 1 | cut -d: -f1)
  echo $((($(stdout_bytes) - ${dialogue:-0} - 1) / ($1 * $2)))
}

# frames_within_a_second WHAT: intro has printed its first frame within a second of the
# first call into the library (the logger's clock, so that a reader that lags on a busy
# machine does not count): the banner and the dialogue (which a pipe receives only with
# the first frame) came before, and the frames do not wait for the start.
frames_within_a_second() {
  local after
  after=$(awk 'NR == 1 { t0 = $4 } $1 == "frame" { printf "%.3f", $4 - t0; exit }' "$calls")
  if [ -z "$after" ]; then
    fail "$1: no frame 2 s after the start (calls: $(calls_tail))"
  elif awk -v a="$after" 'BEGIN { exit !(a < 1) }'; then
    pass "$1: the first frame ${after}s after the start"
  else
    fail "$1: the first frame ${after}s after the start, not within 1 s"
  fi
}
