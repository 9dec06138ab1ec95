# intro whose dialogue input ends while SDL plays over an ALSA device that never blocks:
# music_stop stops the output while SDL's audio thread mixes without pause under the
# library's lock. A stop that takes the library's lock before SDL's device lock waits on
# that thread for ever (seen in 17 of 20 runs); intro must end with status 1 every time.
# A run takes 0.3 s; under ThreadSanitizer 1.3 s, up to 14 s beside two CPU hogs, and
# there the first run already shows the order of the locks (SDL_STOP_RUNS=5).
# Usage: sdl_stop.sh INTRO SHORT_XM LONG_XM   (MIKMOD_CALLS: the logger)
source "$(dirname "$0")/lib.sh"
setup "$@"
source "$(dirname "$0")/calls_lib.sh"
need_calls
runs=${SDL_STOP_RUNS:-20}
sdl_over_alsa_never_blocking
cp "$short_xm" "$rundir/vantro.xm"
# The module plays 0.2 s into the dialogue (from its Player_Start, which the logger
# notes), whose input then ends.
declare -a bad=()
for ((i = 1; i <= runs; i++)); do
  : > "$calls"
  (cd "$rundir" && {
      for ((wait = 0; wait < 200 && $(calls_of Player_Start) == 0; wait++)); do sleep 0.05; done
      sleep 0.2
      printf '4\n'
    } | timeout -s KILL 60 env --default-signal=INT MIKMOD_CALLS_LOG="$calls" LD_PRELOAD="$MIKMOD_CALLS" \
          "$intro" > /dev/null 2> "$work/err")
  status=$?
  [ "$(calls_of Player_Start)" != 0 ] || [ "$status" != 1 ] \
    || skip "no Player_Start within 10 s, before the dialogue's end: nothing played to be stopped"
  [ "$status" = 1 ] || bad+=("run $i: status $status$([ "$status" = 137 ] && echo ", killed after 60 s")")
  [ "$status" = 1 ] && [ "$(cat "$work/err")" != "intro: standard input ended before the dialogue was answered" ] \
    && bad+=("run $i: stderr \"$(head -c 300 "$work/err")\"")
  [ ${#bad[@]} = 0 ] || break
done
if [ ${#bad[@]} = 0 ]; then
  pass "SDL over ALSA, end of input: status 1 and the end-of-input line in $runs runs of $runs"
else
  fail "SDL over ALSA, end of input: ${bad[*]}"
fi
exit $failed
