# intro whose dialogue input ends while SDL plays over an ALSA device that never blocks:
# the sound process has opened the output and loaded the module, which waits for the
# frames, and SDL's audio thread runs its callback without pause under its device lock.
# The early exit then has the sound process stop the music (music_stop) beside that
# thread: a stop or a library exit that takes the library's lock before SDL's device
# lock can wait on that thread for ever (seen in 17 of 20 runs of an older player).
# intro must end with status 1 and the end-of-input line every time, and its sound
# process must have shut down by itself (its _exit logged), not been killed when intro
# stopped waiting for it. Each run waits for its moment by the work done (the logger's
# Player_Load in the sound process, SDL's thread in /proc), not by time; a run that has
# not ended 60 s after its input ended has hung. A run takes 0.6 to
# 1.2 s here; under ThreadSanitizer 5 to 9 s, idle or beside two CPU hogs, and there the
# first run already shows the order of the locks (SDL_STOP_RUNS=5).
# Usage: sdl_stop.sh INTRO SHORT_XM LONG_XM   (MIKMOD_CALLS: the logger)
source "$(dirname "$0")/lib.sh"
setup "$@"
source "$(dirname "$0")/calls_lib.sh"
need_calls
runs=${SDL_STOP_RUNS:-20}
sdl_over_alsa_never_blocking
cp "$short_xm" "$rundir/vantro.xm"

# SDL's audio thread in a process, if it has one.
sdl_thread_of() { grep -l '^SDLAudio' /proc/"$1"/task/*/comm 2>/dev/null | head -n 1; }

declare -a bad=()
for ((i = 1; i <= runs; i++)); do
  start_intro held
  # The start is done once the sound process has loaded the module; SDL's thread has run
  # in it since the output was opened.
  ready=0
  for ((wait = 0; wait < 1200; wait++)); do
    running "$intro_pid" || break
    sound_pid=$(tr -d ' ' < "/proc/$intro_pid/task/$intro_pid/children" 2>/dev/null)
    if [ "$(calls_of Player_Load child)" != 0 ] && [ -n "$sound_pid" ] &&
       [ -n "$(sdl_thread_of "$sound_pid")" ]; then
      ready=1
      break
    fi
    sleep 0.05
  done
  if [ "$ready" = 0 ]; then
    end_intro INT
    bad+=("run $i: no load and SDL audio thread in the sound process within 60 s (calls: $(calls_tail))")
    break
  fi
  sleep 0.1
  # The dialogue's input ends.
  kill -TERM "$holder_pid" 2>/dev/null
  wait "$holder_pid" 2>/dev/null
  holder_pid=
  for ((wait = 0; wait < 1200; wait++)); do
    running "$intro_pid" || break
    sleep 0.05
  done
  hung=0
  if running "$intro_pid"; then
    hung=1
    kill -KILL "$intro_pid" 2>/dev/null
  fi
  wait "$intro_pid"
  status=$?
  wait "$reader_pid" 2>/dev/null
  check_no_leftover "run $i"
  if [ "$hung" = 1 ]; then
    bad+=("run $i: still running 60 s after its input ended; killed")
  elif [ "$status" != 1 ]; then
    bad+=("run $i: status $status")
  elif [ "$(cat "$work/err")" != "intro: standard input ended before the dialogue was answered" ]; then
    bad+=("run $i: stderr \"$(head -c 300 "$work/err")\"")
  elif [ "$(calls_of Player_Start)" != 0 ]; then
    bad+=("run $i: the module was started during the dialogue")
  elif ! grep -q '^MikMod_Exit child ' "$calls" || ! grep -q '^_exit child .* status=0$' "$calls"; then
    bad+=("run $i: the sound process did not shut the library down and exit by itself (calls: $(calls_tail))")
  fi
  [ ${#bad[@]} = 0 ] || break
done
if [ ${#bad[@]} = 0 ]; then
  pass "SDL over ALSA, end of input with the output open and the module loaded: status 1 and the end-of-input line in $runs runs of $runs"
else
  fail "SDL over ALSA, end of input: ${bad[*]}"
fi
exit $failed
