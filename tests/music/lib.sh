# Shared helpers of the music tests: a private PulseAudio server, runs of intro with a
# deadline, and the checks on what they leave behind. Sourced by the test scripts.
# Every test script calls: source lib.sh; setup "$@" (intro binary, short module, long module).

source "$(dirname "${BASH_SOURCE[0]}")/../support/sound_env.sh"

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }
note() { echo "  $*"; }

failed=0
pulse_pid=
declare -a server_pids=()
declare -a owned_pids=()

cleanup() {
  local exit_status=$? pid report
  for pid in "${owned_pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null
  done
  # The ThreadSanitizer build ends a process at its first report, into its own file
  # (the sound process's stderr is /dev/null): any report fails the test.
  for report in "${work:-/nonexistent}"/sanitizer.*; do
    [ -f "$report" ] || continue
    echo "FAIL: a sanitizer report, $report:"
    head -n 100 "$report"
    exit_status=1
  done
  stop_pulse
  stop_pipewire
  [ -n "${work:-}" ] && [ -z "${KEEP_WORK:-}" ] && rm -rf "$work"
  exit "$exit_status"
}

setup() {
  intro=$1
  short_xm=$2
  long_xm=$3
  [ -x "$intro" ] || { echo "FAIL: no intro binary at $intro"; exit 1; }
  [ -f "$short_xm" ] || { echo "FAIL: no short module at $short_xm"; exit 1; }
  [ -f "$long_xm" ] || { echo "FAIL: no module at $long_xm"; exit 1; }
  work=$(mktemp -d)
  trap cleanup EXIT
  trap 'exit 1' INT TERM
  isolate_sound
  # OpenAL, one of libmikmod's outputs, tries JACK, whose clients share a lock in
  # /dev/shm: a client killed while it held the lock (any program, any time before)
  # leaves every later one waiting on it for ever. That is the machine's state, not the
  # run's: OpenAL leaves JACK out.
  export ALSOFT_DRIVERS=-jack
  [ -n "${TSAN_OPTIONS:-}" ] && export TSAN_OPTIONS="$TSAN_OPTIONS log_path=$work/sanitizer"
  # A directory per run, where intro finds its vantro.xm.
  rundir=$work/play
  mkdir -p "$rundir"
}

# A bench script's set-up: the build folder BUILD (build/release when empty) as $build,
# and setup with INTRO (the build's intro when empty) and the build's modules.
bench_setup() {
  build=$(cd "${1:-build/release}" && pwd) || exit 1
  setup "${2:-$build/bin/intro}" "$build/test-data/short.xm" "$build/bin/vantro.xm"
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || skip "$tool is not installed (tools/install-deps.sh test)"
  done
}

# strace must be able to trace here (containers may forbid ptrace).
need_strace() {
  need strace
  strace -o /dev/null true 2>/dev/null || skip "strace cannot trace in this environment"
}

# Starts a PulseAudio server of the test's own, with one null sink "intro_test" whose
# monitor the tests record from. Skips the test when the server cannot come up.
start_pulse() {
  need pulseaudio pactl parec
  local log=$work/pulse.log
  env --default-signal=INT pulseaudio --daemonize=no --system=no --disallow-exit \
    --exit-idle-time=-1 --use-pid-file=no -n --disable-shm=no \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=intro_test rate=44100 channels=2" \
    --log-target=file:"$log" --log-time=1 ${PULSE_LOG_LEVEL:+--log-level=$PULSE_LOG_LEVEL} > /dev/null 2>&1 < /dev/null &
  pulse_pid=$!
  # Its log's times count from its first line, written as it starts.
  pulse_started=$EPOCHREALTIME
  local i
  for i in $(seq 1 50); do
    if timeout 2 pactl list short sinks 2>/dev/null | grep -q intro_test; then
      return 0
    fi
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  local reason
  reason=$(tail -n 3 "$log" 2>/dev/null | tr '\n' ' ')
  stop_pulse
  skip "the PulseAudio server could not be started: ${reason:-no log}"
}

stop_pulse() {
  [ -n "$pulse_pid" ] || return 0
  kill -TERM "$pulse_pid" 2>/dev/null
  local i
  for i in $(seq 1 30); do
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pulse_pid" 2>/dev/null
  wait "$pulse_pid" 2>/dev/null
  pulse_pid=
}

# Starts PipeWire with its PulseAudio service, headless, on a private session bus, with
# the same null sink "intro_test" as the default sink. The graph runs at 44100 Hz, so
# that the samples pass through unchanged. Skips the test when it cannot come up.
start_pipewire() {
  need pipewire pipewire-pulse wireplumber dbus-daemon pactl parec
  mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
  printf 'context.properties = { default.clock.rate = 44100 }\n' \
    > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/rate.conf"
  unset DBUS_SESSION_BUS_ADDRESS
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3> "$work/dbus.address" 4> "$work/dbus.pid" \
    || skip "no session bus could be started"
  server_pids+=("$(cat "$work/dbus.pid")")
  export DBUS_SESSION_BUS_ADDRESS=$(cat "$work/dbus.address")
  # At debug level its graph logs each cycle it could not finish in time.
  local graph_debug=
  [ "${PULSE_LOG_LEVEL:-}" = debug ] && graph_debug="2,pw.node:4"
  PIPEWIRE_DEBUG=$graph_debug pipewire > "$work/pipewire.log" 2>&1 < /dev/null &
  server_pids+=($!)
  sleep 0.5
  wireplumber > "$work/wireplumber.log" 2>&1 < /dev/null &
  server_pids+=($!)
  # At debug level its PulseAudio service logs each cycle that finds a stream empty.
  local debug=
  [ "${PULSE_LOG_LEVEL:-}" = debug ] && debug="2,mod.protocol-pulse:4"
  PIPEWIRE_DEBUG=$debug pipewire-pulse > "$work/pipewire-pulse.log" 2>&1 < /dev/null &
  server_pids+=($!)
  local i
  for i in $(seq 1 50); do
    timeout 2 pactl info > /dev/null 2>&1 && break
    sleep 0.1
  done
  timeout 5 pactl load-module module-null-sink sink_name=intro_test rate=44100 channels=2 > /dev/null \
    && timeout 5 pactl set-default-sink intro_test \
    || { local reason; reason=$(tail -n 3 "$work/pipewire-pulse.log" | tr '\n' ' '); stop_pipewire
         skip "PipeWire's PulseAudio service could not be started: ${reason:-no log}"; }
}

# SDL as the output, over an ALSA default device that takes every block at once and
# throws it away: SDL's audio thread mixes without pause, in the library's lock.
sdl_over_alsa_never_blocking() {
  cat > "$HOME/.asoundrc" <<'EOF'
pcm.!default { type file slave { pcm { type null } } file "/dev/null" format "raw" }
EOF
  export PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=alsa
}

# Whether a process runs (an ended child that was not yet waited for does not).
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}

# Stops the processes of start_pipewire, last started first, each by its id.
stop_pipewire() {
  local n pid i
  for ((n = ${#server_pids[@]} - 1; n >= 0; n--)); do
    pid=${server_pids[n]}
    kill -TERM "$pid" 2>/dev/null
    for i in $(seq 1 30); do
      running "$pid" || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  server_pids=()
}

# start_server pulse|pipewire
start_server() {
  case $1 in
    pulse) start_pulse ;;
    pipewire) start_pipewire ;;
    *) echo "FAIL: no sound server $1"; exit 1 ;;
  esac
}

# Records the null sink's monitor, raw s16le stereo 44100 Hz, into $1 until stop_record,
# which sets record_end, the time it ended, in the clock of stall_watch's report.
start_record() {
  parec --latency-msec=20 -d intro_test.monitor --raw --format=s16le --rate=44100 --channels=2 > "$1" 2>"$work/parec.err" &
  record_pid=$!
  owned_pids+=("$record_pid")
  sleep 0.3
  kill -0 "$record_pid" 2>/dev/null || { fail "parec did not start: $(cat "$work/parec.err")"; return 1; }
}

stop_record() {
  record_end=$EPOCHREALTIME
  kill -TERM "$record_pid" 2>/dev/null
  wait "$record_pid" 2>/dev/null
  return 0
}

# Watches, until stop_watch, for the moments when a processor stands still (see
# stall_watch), and reports them in $stalls. Without STALL_WATCH, or without real-time
# priority, nothing is known and nothing is excused.
start_watch() {
  stalls=$work/stalls
  rm -f "$stalls"
  watch_pid=
  [ -x "${STALL_WATCH:-}" ] || return 0
  "$STALL_WATCH" "$stalls" &
  watch_pid=$!
  owned_pids+=("$watch_pid")
}

stop_watch() {
  if [ -n "$watch_pid" ]; then
    kill -TERM "$watch_pid" 2>/dev/null
    wait "$watch_pid" 2>/dev/null
  fi
  [ -s "$stalls" ] || echo "priority normal" > "$stalls"
  add_missed_cycles
}

# The cycles PipeWire's graph could not finish in time (start_pipewire at debug level)
# are the server's own: no client causes them or can make up for them. Adds them to
# $stalls as "missed FROM TO", a quantum each, in the clock of the stall report.
add_missed_cycles() {
  [ -s "$work/pipewire.log" ] || return 0
  local missed
  missed=$(awk -v logfile="$work/pipewire.log" '
    $1 == "monotonic_raw_offset" { offset = $2 }
    END {
      if (offset == "") exit
      while ((getline line < logfile) > 0) {
        if (line !~ /graph not finished: .* quantum:[0-9]+/) continue
        t = line; sub(/^\[.\]\[/, "", t); sub(/\].*/, "", t)
        q = line; sub(/.* quantum:/, "", q); sub(/[^0-9].*/, "", q)
        printf "missed %.6f %.6f\n", t + offset - q / 44100, t + offset
      }
    }' "$stalls")
  [ -z "$missed" ] || echo "$missed" >> "$stalls"
}

# unexplained_events TIME...: of the server's events at these times (seconds in the
# clock of $stalls), those that no stall explains, by dropout_check's rule for silent
# runs: their count, then " at" and their times. Needs DROPOUT_CHECK.
unexplained_events() {
  "$DROPOUT_CHECK" --events "$stalls" "$@"
}

# The underruns the server logged (pulse_underruns or pipewire_underruns) in the clock of
# $stalls, as unexplained_events takes them; those of the last run_intro only.
underrun_times() {
  local found times=
  if [ "$1" = pulse ]; then found=$(pulse_underruns); else found=$(pipewire_underruns); fi
  [[ $found == *" at "* ]] && times=${found#* at }
  # PulseAudio's times count from its start; PipeWire logs the raw monotonic clock.
  awk -v server="$1" -v started="${pulse_started:-0}" -v times="$times" -v run="${run_started:-0}" '
    $1 == "monotonic_raw_offset" { offset = $2 }
    END {
      n = split(times, t, " ")
      for (i = 1; i <= n; i++) {
        at = t[i] + (server == "pulse" ? started : offset)
        if (at >= run) printf "%.6f ", at
      }
    }' "$stalls"
}

# sox's statistics of a raw s16le stereo 44100 Hz file: sets rms and peak (0..1).
raw_stats() {
  local stats
  stats=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$1" -n stat 2>&1)
  rms=$(awk '/^RMS +amplitude/ {print $3}' <<< "$stats")
  peak=$(awk '/^Maximum amplitude/ {print $3}' <<< "$stats")
  length_s=$(awk '/^Length \(seconds\)/ {print $3}' <<< "$stats")
  [ -n "$rms" ] && [ -n "$peak" ]
}

# Asserts that a recording holds sound: RMS and peak above what silence or dither give.
check_not_silent() {
  local file=$1 what=$2
  if ! raw_stats "$file"; then
    fail "$what: sox could not read $file"
    return
  fi
  note "$what: $(stat -c %s "$file") bytes, length ${length_s}s, RMS $rms, max $peak"
  if awk -v r="$rms" -v p="$peak" 'BEGIN { exit !(r > 0.01 && p > 0.05) }'; then
    pass "$what: the sound is not silence"
  else
    fail "$what: silence (RMS $rms, max $peak)"
  fi
}

# strace -f splits a call that another thread interrupts into "<unfinished ...>" and
# "<... NAME resumed>" lines; joins each pair back into one line, at the call's start,
# so that every reader of the trace sees whole calls.
join_split_calls() {
  awk '
    / *<unfinished \.\.\.>$/ { sub(/ *<unfinished \.\.\.>$/, ""); pending[$1] = $0; next }
    /<\.\.\. [a-z_0-9]+ resumed>/ && ($1 in pending) {
      rest = $0
      sub(/^.*<\.\.\. [a-z_0-9]+ resumed> ?/, "", rest)
      print pending[$1] rest
      delete pending[$1]
      next
    }
    { print }
    END { for (p in pending) print pending[p] }' "$1" > "$1.joined" && mv "$1.joined" "$1"
}

# start_reader FIFO OUT: reads FIFO into OUT (its first 4 MB; the rest is read and
# dropped) in the background; with FRAME_READER (frame_reader), also the time of each
# read into OUT.times and the longest gap between two frames into OUT.gap. Sets reader.
start_reader() {
  if [ -x "${FRAME_READER:-}" ]; then
    "$FRAME_READER" "$2" "$2.times" < "$1" > "$2.gap" &
  else
    { head -c 4000000 > "$2"; cat > /dev/null; } < "$1" &
  fi
  reader=$!
  owned_pids+=("$reader")
}

# run_intro SECONDS ANSWERS [trace-filter]: runs intro in $rundir with the dialogue's
# answers on stdin for SECONDS, then sends SIGINT; SIGKILL if it has not ended 3 s later.
# stdout goes to $work/out (see start_reader), stderr to $work/err (with merge_stderr=1
# both go to $work/out). With a trace filter, intro runs under strace -f -ttt into $work/trace.
# Sets status (wait's value: 128 + signal number for a death by signal), killed, and
# run_started, the time intro was started (EPOCHREALTIME).
run_intro() {
  local seconds=$1 answers=$2 trace=${3:-}
  # The shell records its pid, which becomes intro's when it execs: the target of SIGINT.
  local -a cmd=(sh -c 'echo $$ > "$0"; exec "$@"' "$work/pid" env --default-signal=INT "$intro")
  if [ -n "$trace" ]; then
    need_strace
    # strace ends with its tracee's status and dies by the tracee's signal.
    cmd=(strace -f -qq -ttt -e "trace=$trace" -o "$work/trace" "${cmd[@]}")
  fi
  rm -f "$work/out" "$work/out.times" "$work/out.gap" "$work/err" "$work/trace" "$work/frames" "$work/pid"
  printf '%b' "$answers" > "$work/answers"
  mkfifo "$work/frames"
  start_reader "$work/frames" "$work/out"
  local out_reader=$reader
  run_started=$EPOCHREALTIME
  if [ "${merge_stderr:-0}" = 1 ]; then
    # One pipe for both streams, so their order is the order of the writes.
    (cd "$rundir" && exec "${cmd[@]}" < "$work/answers" > "$work/frames" 2>&1) &
  else
    (cd "$rundir" && exec "${cmd[@]}" < "$work/answers" > "$work/frames" 2> "$work/err") &
  fi
  local pid=$! i
  owned_pids+=("$pid")
  target=
  for i in $(seq 1 100); do
    target=$(cat "$work/pid" 2>/dev/null)
    [ -n "$target" ] && break
    sleep 0.02
  done
  # A test may act while intro runs: its during_run takes the place of the wait.
  if declare -F during_run > /dev/null; then
    during_run "$seconds"
  else
    sleep "$seconds"
  fi
  killed=0
  if [ -z "$target" ]; then
    fail "intro's pid was never recorded"
    kill -KILL "$pid" 2>/dev/null
  elif kill -0 "$target" 2>/dev/null; then
    kill -INT "$target"
    for i in $(seq 1 30); do
      kill -0 "$target" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$target" 2>/dev/null; then
      killed=1
      kill -KILL "$target" 2>/dev/null
    fi
  fi
  # strace (or the subshell) ends with intro; if it does not, it is killed too.
  for i in $(seq 1 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  wait "$out_reader" 2>/dev/null
  check_no_leftover "${case_name:-run}"
  [ -n "$trace" ] && [ -f "$work/trace" ] && join_split_calls "$work/trace"
  return 0
}

# The processes whose working directory is $rundir, where intro runs: intro, its sound
# process and whatever they started.
processes_in_rundir() {
  local dir here
  here=$(realpath "$rundir")
  for dir in /proc/[0-9]*; do
    [ "$(readlink "$dir/cwd" 2>/dev/null)" = "$here" ] && echo "${dir#/proc/}"
  done
}

# Once intro has ended, nothing it started may be left running (its sound process ends
# with it, whatever ends intro): waits up to 2 s for that, then fails and kills them.
check_no_leftover() {
  local what=$1 left i
  for i in $(seq 1 20); do
    left=$(processes_in_rundir)
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -z "$left" ]; then
    pass "$what: no process left behind"
  else
    fail "$what: processes left 2 s after intro ended: $(ps -o pid=,stat=,args= -p "$(echo $left | tr ' ' ,)" | tr '\n' ';')"
    kill -KILL $left 2>/dev/null
  fi
}

# intro must have been running until SIGINT and died of it, by the default action.
check_sigint_death() {
  local what=$1
  if [ "$killed" = 1 ]; then
    fail "$what: intro did not end on SIGINT within 3 s; killed"
  elif [ "$status" = 130 ]; then
    pass "$what: SIGINT ended intro (status 130)"
  else
    fail "$what: status $status after SIGINT, not 130 (death by SIGINT)"
  fi
}

# The frames printed: bytes of stdout after the dialogue's last prompt.
frame_bytes() {
  local total dialogue
  total=$(stat -c %s "$work/out")
  dialogue=$(grep -a -b -o '?' "$work/out" | tail -n 1 | cut -d: -f1)
  echo $((total - ${dialogue:-0} - 1))
}

# Frames in the stdout of a run: bytes after the dialogue over the size of one frame of
# W x H (a newline before each of the H rows, the last column not printed: W x H bytes).
frames_of() {
  local w=$1 h=$2
  echo $(($(frame_bytes) / (w * h)))
}

# Opens of vantro.xm in the trace, one line each: "<seconds since start> <result>".
module_opens() {
  local first
  first=$(head -n 1 "$work/trace" | awk '{print $2}')
  awk -v t0="$first" '/openat\(.*"vantro\.xm"/ { r = $NF; printf "%.3f %s\n", $2 - t0, r }' "$work/trace"
}

# The dialogue's answers for 40 x 24 at FPS frames per second (a preset or, for 3, the
# custom entry).
answers_for_fps() {
  case $1 in
    3) answers='4\n5\n3\n' ;;
    10) answers='4\n1\n' ;;
    25) answers='4\n3\n' ;;
    50) answers='4\n4\n' ;;
    *) echo "FAIL: no answers for $1 fps"; exit 1 ;;
  esac
}

# run_silent_beside INTRO_SILENT SECONDS: as a test's during_run, runs intro_silent with
# the same answers beside intro for SECONDS, its output read as intro's is (start_reader)
# into $work/silent_out, so that their frames compare on the same machine load. Sets
# silent_pid; silent_done waits for it and its reader.
run_silent_beside() {
  rm -f "$work/silent_out" "$work/silent_out.times" "$work/silent_out.gap" "$work/silent_frames"
  mkfifo "$work/silent_frames"
  start_reader "$work/silent_frames" "$work/silent_out"
  silent_reader=$reader
  (exec env --default-signal=INT "$1" < "$work/answers" > "$work/silent_frames" 2> /dev/null) &
  silent_pid=$!
  owned_pids+=("$silent_pid")
  sleep "$2"
  kill -INT "$silent_pid"
}

silent_done() {
  wait "$silent_pid" 2>/dev/null
  wait "$silent_reader" 2>/dev/null
  return 0
}

# frame_figures FRAME_BYTES: after run_intro with run_silent_beside and FRAME_READER, the
# frames of both programs over the time both printed frames. Sets window_s, intro_fps,
# silent_fps (frames per second between the first and the last read in the window), and
# intro_gap, silent_gap (the longest time between two reads after the dialogue, in s).
frame_figures() {
  local intro_dialogue silent_dialogue
  read -r intro_gap intro_dialogue < <(awk '{ print $3, $7 }' "$work/out.gap")
  read -r silent_gap silent_dialogue < <(awk '{ print $3, $7 }' "$work/silent_out.gap")
  read -r window_s intro_fps silent_fps < <(awk -v frame="$1" -v da="${intro_dialogue:-0}" \
      -v db="${silent_dialogue:-0}" -v fa="$work/out.times" -v fb="$work/silent_out.times" '
    function load(p, file, dialogue,   line, f) {
      n[p] = 0
      while ((getline line < file) > 0) {
        split(line, f, " ")
        if (f[2] + 0 > dialogue + 0) { n[p]++; t[p, n[p]] = f[1]; b[p, n[p]] = f[2] }
      }
    }
    function rate(p,   i, j) {
      for (i = 1; i <= n[p] && t[p, i] < from; i++) ;
      for (j = n[p]; j >= 1 && t[p, j] > to; j--) ;
      return j > i ? (b[p, j] - b[p, i]) / frame / (t[p, j] - t[p, i]) : 0
    }
    BEGIN {
      load("a", fa, da)
      load("b", fb, db)
      if (!n["a"] || !n["b"]) { print 0, 0, 0; exit }
      from = t["a", 1] > t["b", 1] ? t["a", 1] : t["b", 1]
      to = t["a", n["a"]] < t["b", n["b"]] ? t["a", n["a"]] : t["b", n["b"]]
      printf "%.3f %.3f %.3f\n", to - from, rate("a"), rate("b")
    }')
  : "${intro_gap:=0}" "${silent_gap:=0}" "${window_s:=0}" "${intro_fps:=0}" "${silent_fps:=0}"
}

# The underruns PulseAudio logged ("end of underrun") once intro's last stream was
# created and the null sink had begun to take data: their count, then " at" and their
# times.
pulse_underruns() {
  awk '
    { time = $2; sub(/\|.*/, "", time); t = time + 0 }
    /Created input [0-9]+ "libMikMod music"/ { started = 1; start = t; n = 0; at = "" }
    /Requesting rewind due to end of underrun/ && started && t > start + 2 { n++; at = at " " time }
    END { print n + 0 (at ? " at" at : "") }' "$work/pulse.log"
}

# The cycles in which PipeWire's PulseAudio service found intro's stream empty once it
# had begun to play (a stream that has not begun logs "read:0"): their count, then " at"
# and their times. Needs start_pipewire with PULSE_LOG_LEVEL=debug.
pipewire_underruns() {
  awk '
    /\[libMikMod client\] underrun read:[0-9]+/ {
      read = $0; sub(/.* underrun read:/, "", read); sub(/ .*/, "", read)
      if (read + 0 == 0) next
      t = $1; sub(/^\[.\]\[/, "", t); sub(/\]$/, "", t)
      n++; at = at " " t
    }
    END { print n + 0 (at ? " at" at : "") }' "$work/pipewire-pulse.log"
}
