# The sound process against faults of its own and of the machine: whatever happens to it
# (a crash while it starts or plays, a stop, a start that comes late, resources that run
# out) and whatever state intro's stderr is in, intro runs its frames, reports a failed
# start above the banner or before the first frame and never between frames, ends with
# status 130 on SIGINT, and leaves no process and no core file behind.
#
# Each run compares intro's output byte for byte with that of a reference intro started
# beside it (SDL's disk writer, no fault, the same answers at the same moment), both
# under a frozen clock so that their frames are the same: the output must be the
# reference's with the expected report lines inserted, and no fewer than 70% of its
# frames. Every run is under `ulimit -c unlimited`.
#
# Usage: sound_process.sh INTRO SHORT_XM LONG_XM ROW   (MIKMOD_CALLS: the call logger)
source "$(dirname "$0")/lib.sh"
setup "$@"
source "$(dirname "$0")/calls_lib.sh"
need_calls
need awk cmp setpriv
row=$4
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -r "$faketime_lib" ] || skip "libfaketime is not installed (tools/install-deps.sh test)"

# ROW | OUTPUT | FAULT (MIKMOD_CALLS_FAULT) | ANSWERS | SETTINGS | END | REPORT
# OUTPUT: none (no server, SDL not chosen), disk (SDL's disk writer), pulse (a private
#   PulseAudio server).
# ANSWERS: now (on stdin from the start), late (written 1.5 s after the start) or later
#   (3.5 s after it, when a start still running is given up).
# SETTINGS: no_module (no vantro.xm), stop_sound (SIGSTOP to the sound process 1.5 s in),
#   stderr_gone (a pipe whose reader has gone), stderr_closed, nproc (run as nobody with
#   one process allowed), vmem=KB, nofile=N, chld_ignored.
# END: the signal that ends intro.
# REPORT: crash, fork (above the banner), load or given_up (before the first frame): those exact
#   lines and nothing else on stderr; none: nothing on stderr; unseen: stderr cannot be
#   read; any: report lines above the banner or before the first frame, or the music
#   plays.
rows='
init_abort          | none  | MikMod_Init abort       | now  | -                     | INT  | crash
load_abort          | disk  | Player_Load abort       | now  | -                     | INT  | crash
update_abort        | pulse | MikMod_Update abort 50  | now  | -                     | INT  | none
active_abort        | disk  | Player_Active abort 100 | now  | -                     | INT  | none
late_report         | disk  | MikMod_Init sleep900    | late | no_module             | INT  | load
report_after_frames | disk  | MikMod_Init sleep3000   | now  | no_module             | INT  | none
stopped_at_start    | disk  | MikMod_Init stop        | now  | -                     | INT  | none
stopped_playing     | disk  | -                       | now  | stop_sound            | INT  | none
start_given_up      | disk  | MikMod_Init stop        | later | -                    | INT  | given_up
intro_killed        | pulse | -                       | now  | -                     | KILL | none
stderr_gone         | none  | -                       | now  | stderr_gone           | INT  | unseen
stderr_closed       | none  | -                       | now  | stderr_closed         | INT  | unseen
late_stderr_gone    | disk  | MikMod_Init sleep900    | late | no_module stderr_gone | INT  | unseen
fork_refused        | disk  | -                       | now  | nproc                 | INT  | fork
chld_ignored        | none  | MikMod_Init abort       | now  | chld_ignored          | INT  | crash
vmem_30000          | disk  | -                       | now  | vmem=30000            | INT  | any
vmem_34000          | disk  | -                       | now  | vmem=34000            | INT  | any
vmem_38000          | disk  | -                       | now  | vmem=38000            | INT  | any
nofile_8            | pulse | -                       | now  | nofile=8              | INT  | any
nofile_11           | pulse | -                       | now  | nofile=11             | INT  | any
nofile_16           | pulse | -                       | now  | nofile=16             | INT  | any
nofile_18           | pulse | -                       | now  | nofile=18             | INT  | any
'
line=$(awk -F' *[|] *' -v row="$row" '$1 == row' <<< "$rows")
[ -n "$line" ] || { echo "FAIL: no row $row"; exit 1; }
IFS='|' read -r _ output fault answers_when settings end_signal report <<< "$(sed 's/ *| */|/g' <<< "$line")"
setting() { [[ " $settings " == *" $1"* ]]; }
setting_value() { local s; for s in $settings; do [[ $s == "$1="* ]] && echo "${s#*=}"; done; }

crash_lines=$'Could not initialize sound\nReason: The sound library crashed while starting its output (Aborted)\n'
fork_lines=$'Could not initialize sound\nReason: Could not start the sound process: Resource temporarily unavailable\n'
load_lines=$'Could not load module, reason: Could not open requested file\n'
given_up_lines=$'Could not initialize sound\nReason: The sound library did not start its output within 3 s\n'
answers='4\n3\n'  # 40 x 24 at 25 fps
frame_size=960
seconds=3
case $row in
  late_report | late_stderr_gone) seconds=4 ;;
  update_abort) seconds=5 ;;
  report_after_frames) seconds=4.5 ;;
  start_given_up) seconds=5 ;;
esac

case $output in
  none) export PULSE_SERVER=unix:/nonexistent ;;
  disk) export PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw ;;
  pulse) start_pulse ;;
esac
setting no_module || cp "$long_xm" "$rundir/vantro.xm"
refdir=$work/ref
mkdir -p "$refdir"
cp "$long_xm" "$refdir/vantro.xm"
frozen=(TZ=UTC "FAKETIME=2026-01-01 00:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1)

# input NAME: a program's stdin, $work/NAME.in, with the answers now, 1.5 s or 3.5 s in.
input() {
  if [ "$answers_when" = now ]; then
    printf '%b' "$answers" > "$work/$1.in"
  else
    mkfifo "$work/$1.in"
    (sleep "$([ "$answers_when" = later ] && echo 3.5 || echo 1.5)"; printf '%b' "$answers"; exec sleep 60) > "$work/$1.in" &
    owned_pids+=($!)
  fi
}

# The reference: intro playing through SDL's disk writer into a file of its own.
start_reference() {
  local in=$work/ref.in
  input ref
  (cd "$refdir" && exec env --default-signal=INT LD_PRELOAD="$faketime_lib" "${frozen[@]}" \
     PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/ref.raw" \
     "$intro" < "$in" > "$work/ref.out" 2> "$work/ref.err") &
  ref_pid=$!
  owned_pids+=("$ref_pid")
}

start_intro_row() {
  local in=$work/intro.in wrap=()
  input intro
  : > "$calls"
  local -a environment=(LD_PRELOAD="$faketime_lib:$MIKMOD_CALLS" "${frozen[@]}" MIKMOD_CALLS_LOG="$calls"
                        MIKMOD_CALLS_FRAME_BYTES=$frame_size)
  [ "$fault" != - ] && environment+=(MIKMOD_CALLS_FAULT="$fault")
  local signals=--default-signal=INT,PIPE
  setting chld_ignored && signals="$signals --ignore-signal=CHLD"
  if setting nproc; then
    # RLIMIT_NPROC does not hold for root: one process of nobody's allowed, intro itself.
    chmod 755 "$work" "$rundir"
    chmod 644 "$rundir/vantro.xm"
    chmod 666 "$calls"
    wrap=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  local nofile vmem
  nofile=$(setting_value nofile)
  vmem=$(setting_value vmem)
  [ -p "$work/gone" ] || mkfifo "$work/gone"
  (
    cd "$rundir" || exit 1
    exec < "$in" > "$work/out"
    if setting stderr_gone; then
      # A pipe whose only reader is closed before intro starts.
      exec 8<> "$work/gone" 2> "$work/gone" 8<&-
    elif setting stderr_closed; then
      exec 2>&-
    else
      exec 2>&1
    fi
    ulimit -c unlimited
    setting nproc && ulimit -u 1
    [ -n "$vmem" ] && ulimit -v "$vmem"
    [ -n "$nofile" ] && ulimit -n "$nofile"
    exec "${wrap[@]}" env $signals "${environment[@]}" "$intro"
  ) &
  intro_pid=$!
  owned_pids+=("$intro_pid")
}

# stop_program PID SIGNAL: sends SIGNAL, waits up to 3 s, then SIGKILL. Sets status, killed.
stop_program() {
  local i
  killed=0
  kill -"$2" "$1" 2>/dev/null
  for i in $(seq 1 60); do
    running "$1" || break
    sleep 0.05
  done
  if running "$1"; then
    killed=1
    kill -KILL "$1" 2>/dev/null
  fi
  wait "$1" 2>/dev/null
  status=$?
  # libfaketime's shared memory of a process that a signal ended stays behind.
  rm -f "/dev/shm/faketime_shm_$1" "/dev/shm/sem.faketime_sem_$1"
}

# The process state letter of a pid ("" when it is gone or a zombie).
state_of() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [ "${state#Z}" = "$state" ] && echo "${state:0:1}"
}

# The output: the report lines above the banner and those right after the dialogue's last
# prompt, then the rest. Sets above, between, dialogue_end (offset of the byte after the
# last prompt) and frames_at (offset of the first frame byte) for FILE.
split_output() {
  local file=$1 banner prompt rest
  banner=$(grep -a -b -o -m1 $'\x1b\\[31mQUOX3185' "$file" | head -n1 | cut -d: -f1)
  above=$(head -c "${banner:-0}" "$file"; echo .)
  above=${above%.}
  prompt=$(grep -a -b -o -m1 'Select frames per second:' "$file" | head -n1 | cut -d: -f1)
  dialogue_end=
  if [ -n "$prompt" ]; then
    dialogue_end=$(tail -c +"$((prompt + 1))" "$file" | head -c 4096 | grep -a -b -o -m1 '?' | head -n1 | cut -d: -f1)
    [ -n "$dialogue_end" ] && dialogue_end=$((prompt + dialogue_end + 1))
  fi
  between=
  frames_at=${dialogue_end:-0}
  [ -n "$dialogue_end" ] || return 0
  local text
  while :; do
    text=$(tail -c +"$((frames_at + 1))" "$file" | head -c 400 | head -n1)
    if [[ $text == "Could not "* || $text == "Reason: "* ]] && \
       [ "$(tail -c +"$((frames_at + 1))" "$file" | head -c $((${#text} + 1)) | wc -l)" = 1 ]; then
      between+=$text$'\n'
      frames_at=$((frames_at + ${#text} + 1))
    else
      break
    fi
  done
}

# Bytes after a file's dialogue, and its dialogue, into FILE.frames and FILE.dialogue.
cut_output() {
  split_output "$1"
  tail -c +"$((frames_at + 1))" "$1" > "$1.frames"
  local banner=${#above}
  tail -c +"$((banner + 1))" "$1" | head -c "$((${dialogue_end:-$banner} - banner))" > "$1.dialogue"
}

# What the output took between two moments: the disk writer's file, or the updates fed
# to the server.
output_level() {
  case $output in
    disk) stat -c %s "$SDL_DISKAUDIOFILE" 2>/dev/null || echo 0 ;;
    *) calls_of MikMod_Update ;;
  esac
}

# ---- the run
# sleep_until SECONDS: until that long after the start.
sleep_until() {
  local left
  left=$(awk -v t0="$started" -v now="$EPOCHREALTIME" -v s="$1" 'BEGIN { l = t0 + s - now; print (l > 0 ? l : 0) }')
  sleep "$left"
}

started=$EPOCHREALTIME
start_reference
start_intro_row
# The sound process: intro's child, or, when it has already ended and been waited for,
# the process that made the logged calls. Within 2 s.
sound=
for i in $(seq 1 40); do
  setting nproc && break
  sound=$(cat "/proc/$intro_pid/task/$intro_pid/children" 2>/dev/null)
  sound=${sound%% *}
  [ -n "$sound" ] || sound=$(awk '$2 == "child" { print $3; exit }' "$calls")
  [ -n "$sound" ] && break
  sleep 0.05
done
sleep_until 1.5
setting stop_sound && [ -n "$sound" ] && kill -STOP "$sound"
level_mid=$(output_level)
sleep_until "$seconds"
level_end=$(output_level)
sound_state=
[ -n "$sound" ] && sound_state=$(state_of "$sound")
stop_program "$ref_pid" INT
ref_status=$status
stop_program "$intro_pid" "$end_signal"
for pid in "${owned_pids[@]}"; do
  [ "$pid" = "$intro_pid" ] || [ "$pid" = "$ref_pid" ] || kill -TERM "$pid" 2>/dev/null
done
# The sound process ends with intro.
left=
if [ -n "$sound" ]; then
  for i in $(seq 1 40); do
    running "$sound" || break
    sleep 0.05
  done
  running "$sound" && { left=$(state_of "$sound"); kill -KILL "$sound"; }
fi

# ---- the checks
what=$row
note "$what: sound process ${sound:-none}, state ${sound_state:-gone} before the end; calls: $(calls_tail)"
[ "$ref_status" = 130 ] || fail "$what: the reference intro ended with $ref_status, not 130"
check_signal_death "$what" "$end_signal" "$(kill -l "$end_signal")"

if [ "$report" = fork ]; then
  [ -z "$sound" ] || fail "$what: a sound process ($sound) was made although no process was allowed"
elif [ -z "$sound" ] && [ "$report" = any ] && grep -a -q '^Reason: Could not start the sound process: ' "$work/out"; then
  pass "$what: no sound process could be made, and intro said so"
elif [ -z "$sound" ]; then
  fail "$what: no sound process was seen"
elif [ -n "$left" ]; then
  fail "$what: the sound process $sound (state $left) outlived intro by 2 s"
else
  pass "$what: the sound process $sound ended with intro"
fi

pattern=$(cat /proc/sys/kernel/core_pattern)
cores=$(cd "$rundir" && ls -d core* 2>/dev/null | tr '\n' ' ')
if [[ $pattern == core* ]]; then
  if [ -n "$cores" ]; then
    fail "$what: core files in the run directory: $cores"
    rm -f "$rundir"/core*
  else
    pass "$what: no core file (core_pattern $pattern, ulimit -c unlimited)"
  fi
else
  note "$what: core files not checked: core_pattern is $pattern"
fi

# What the row's fault must have done by the end.
case $row in
  init_abort | load_abort | chld_ignored | update_abort | active_abort)
    [ -z "$sound_state" ] || fail "$what: the sound process was still there (state $sound_state): the fault did not happen"
    calls_before=$(awk -v name="${fault%% *}" '$1 == name' "$calls" | wc -l)
    read -r _ _ nth <<< "$fault"
    [ "$calls_before" = "${nth:-1}" ] || fail "$what: ${fault%% *} called $calls_before times, not ${nth:-1}"
    note "$what: $(awk -v name="${fault%% *}" 'NR == 1 { t0 = $4 } $1 == "frame" { f = $4 } $1 == name { t = $4 }
      END { printf "the fault %.2fs, the first frame %.2fs after the sound process began", t - t0, f - t0 }' "$calls")"
    ;;
  stopped_at_start | stopped_playing)
    [ "$sound_state" = T ] || fail "$what: the sound process was not stopped (state ${sound_state:-gone})"
    ;;
  start_given_up)
    [ -z "$sound_state" ] || fail "$what: the stopped start was not given up (state $sound_state)"
    ;;
  report_after_frames)
    late=$(awk '$1 == "frame" { f = $4 } $1 == "Player_Load" && f { print "after"; exit }' "$calls")
    [ "$late" = after ] || fail "$what: the module was not loaded after the first frame: $(calls_tail)"
    ;;
esac

# The first frame within a second of the start, when the answers are there from the start.
[ "$answers_when" = now ] && [ "$report" != fork ] && frames_within_a_second "$what"

cut_output "$work/ref.out"
ref_above=$above ref_between=$between
cut_output "$work/out"
[ -z "$ref_above$ref_between" ] || fail "$what: the reference printed reports: $(cat -v <<< "$ref_above$ref_between")"
note "$what: above the banner: $(cat -v <<< "$above" | tr '\n' '|'); before the first frame: $(cat -v <<< "$between" | tr '\n' '|')"
case $report in
  crash) want_above=$crash_lines want_between= ;;
  fork) want_above=$fork_lines want_between= ;;
  load) want_above= want_between=$load_lines ;;
  given_up) want_above= want_between=$given_up_lines ;;
  none | unseen) want_above= want_between= ;;
esac
if [ "$report" = any ]; then
  music=0
  [ "$sound_state" = S ] || [ "$sound_state" = R ] && [ "$level_end" -gt "$level_mid" ] && music=1
  if [ -n "$above$between" ]; then
    if [[ $above$between =~ ^(Could\ not\ initialize\ sound$'\n'Reason:\ [^$'\n']+$'\n'|Could\ not\ load\ module,\ reason:\ [^$'\n']+$'\n')$ ]]; then
      pass "$what: the failed start reported: $(tr '\n' '|' <<< "$above$between")"
    else
      fail "$what: not one report: $(cat -v <<< "$above$between" | tr '\n' '|')"
    fi
  elif [ "$music" = 1 ]; then
    pass "$what: no report, and the music plays (output $level_mid -> $level_end)"
  else
    fail "$what: silence without a report (sound process ${sound_state:-gone}, output $level_mid -> $level_end)"
  fi
elif [ "$above" = "$want_above" ] && [ "$between" = "$want_between" ]; then
  pass "$what: the reports are as they should be"
else
  fail "$what: above the banner $(cat -v <<< "$above" | tr '\n' '|') and before the first frame $(cat -v <<< "$between" | tr '\n' '|'), not $(tr '\n' '|' <<< "$want_above") and $(tr '\n' '|' <<< "$want_between")"
fi

cmp -s "$work/out.dialogue" "$work/ref.out.dialogue" || fail "$what: the banner and the dialogue differ from the reference's"
got=$(stat -c %s "$work/out.frames")
ref_got=$(stat -c %s "$work/ref.out.frames")
common=$((got < ref_got ? got : ref_got))
if [ "$common" -lt $((5 * frame_size)) ]; then
  fail "$what: $got bytes of frames, the reference $ref_got: too few to compare"
elif cmp -s -n "$common" "$work/out.frames" "$work/ref.out.frames"; then
  pass "$what: the frames are the reference's, byte for byte ($((common / frame_size)) frames)"
else
  fail "$what: the frames differ from the reference's: $(cmp -n "$common" "$work/out.frames" "$work/ref.out.frames")"
fi
if [ $((got * 10)) -ge $((ref_got * 7)) ]; then
  pass "$what: $((got / frame_size)) frames, the reference $((ref_got / frame_size))"
else
  fail "$what: $((got / frame_size)) frames, the reference $((ref_got / frame_size)): the frames were held up"
fi
exit $failed
