# Shared helpers of the packaging tests: a private work folder, a sound setup in which no
# PulseAudio server is reachable (so libmikmod falls through to SDL's disk writer), and
# runs of installed commands from an unrelated folder. Sourced by the test scripts.

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }
note() { echo "  $*"; }

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || skip "$tool is not installed (tools/install-deps.sh test)"
  done
}

failed=0
running=
work=$(mktemp -d)
cleanup_hooks=()
cleanup() {
  local hook
  [ -n "$running" ] && kill -KILL "$running" 2>/dev/null
  for hook in "${cleanup_hooks[@]}"; do "$hook"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The folder the commands start in: empty, and nowhere near the installed tree.
elsewhere=$work/elsewhere
mkdir -p "$elsewhere"

source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/sound_env.sh"

# run_command SECONDS ANSWERS COMMAND...: runs COMMAND in $elsewhere with the dialogue's
# answers on stdin, stdout to $work/out and stderr to $work/err, for SECONDS; then SIGINT,
# and SIGKILL if it has not ended 5 s later. The launchers exec their program, so the
# pid started here is the program's. Sets status (128 + signal for a death by signal)
# and killed.
run_command() {
  local seconds=$1 answers=$2 i
  shift 2
  printf '%b' "$answers" > "$work/answers"
  rm -f "$work/out" "$work/err"
  (cd "$elsewhere" && exec env --default-signal=INT "$@" < "$work/answers" > "$work/out" 2> "$work/err") &
  running=$!
  sleep "$seconds"
  kill -INT "$running" 2>/dev/null
  for i in $(seq 1 50); do
    kill -0 "$running" 2>/dev/null || break
    sleep 0.1
  done
  killed=0
  if kill -0 "$running" 2>/dev/null; then
    killed=1
    kill -KILL "$running" 2>/dev/null
  fi
  wait "$running"
  status=$?
  running=
}

# What every run must show: it ran frames until SIGINT ended it, and the program behind
# the command is the expected one (told by its banner's title colour: red for intro,
# blue for intro_silent).
check_frames() {
  local what=$1 title_colour=$2 frames_at_least=$3 frame_size=$4 after_dialogue
  if [ "$killed" = 1 ]; then
    fail "$what: did not end on SIGINT within 5 s; killed"
  elif [ "$status" = 130 ]; then
    pass "$what: ran until SIGINT ended it"
  else
    fail "$what: status $status, not 130 (death by SIGINT); stderr: $(head -c 300 "$work/err")"
  fi
  if [ "$(head -c ${#title_colour} "$work/out")" = "$title_colour" ] &&
     grep -q -a 'QUOX3185 Tarvel Lines\.' "$work/out"; then
    pass "$what: the banner of the right program"
  else
    fail "$what: not the expected banner: $(head -c 80 "$work/out" | od -c | head -n 3)"
  fi
  after_dialogue=$(($(stat -c %s "$work/out") - $(grep -a -b -o '?' "$work/out" | tail -n 1 | cut -d: -f1) - 1))
  if [ "$after_dialogue" -ge $((frames_at_least * frame_size)) ]; then
    pass "$what: $((after_dialogue / frame_size)) frames"
  else
    fail "$what: $after_dialogue bytes of frames, fewer than $frames_at_least frames"
  fi
}

# The music program must have found its module and written sound that is not silence.
check_music() {
  local what=$1 sound=$2 stats rms peak
  local report
  if report=$(grep -E '^(Could not load module|Could not initialize sound|Reason: )' "$work/err"); then
    fail "$what: $report"
  else
    pass "$what: the module was found and the sound output opened"
  fi
  if [ ! -s "$sound" ]; then
    fail "$what: no sound was written to $sound"
    return
  fi
  stats=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$sound" -n stat 2>&1)
  rms=$(awk '/^RMS +amplitude/ {print $3}' <<< "$stats")
  peak=$(awk '/^Maximum amplitude/ {print $3}' <<< "$stats")
  note "$what: $(stat -c %s "$sound") bytes of sound, RMS ${rms:-?}, max ${peak:-?}"
  if [ -n "$rms" ] && awk -v r="$rms" -v p="$peak" 'BEGIN { exit !(r > 0.01 && p > 0.05) }'; then
    pass "$what: the sound is music, not silence"
  else
    fail "$what: the sound is silence or unreadable"
  fi
}

# play_installed LABEL COMMAND...: the music command from $elsewhere through SDL's disk
# writer, 40 x 24 at 10 fps.
play_installed() {
  local what=$1
  shift
  isolate_sound
  rm -f "$work/sound.raw"
  # As the manual page renders to a file: a PulseAudio server that cannot be reached.
  export PULSE_SERVER=unix:$work/no-server SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw
  run_command 4 '4\n1\n' "$@"
  unset PULSE_SERVER SDL_AUDIODRIVER SDL_DISKAUDIOFILE
  check_frames "$what" $'\e[31m' 10 $((40 * 24))
  check_music "$what" "$work/sound.raw"
}

# run_silent_installed LABEL COMMAND...: the silent command from $elsewhere; it writes
# nothing to stderr.
run_silent_installed() {
  local what=$1
  shift
  run_command 2 '4\n1\n' "$@"
  check_frames "$what" $'\e[34m' 5 $((40 * 24))
  if [ -s "$work/err" ]; then
    fail "$what: stderr: $(head -c 300 "$work/err")"
  fi
}
