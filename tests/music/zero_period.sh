# The music at a frame period of 0: a rate above 1000000 fps leaves the frames no sleep
# at all, and they race. The sound must still play throughout, restarts included (the
# short module), on SDL's disk writer and on a private PulseAudio server (recorded from
# its null sink's monitor): every second of it holds sound, and the frames did race.
# Usage: zero_period.sh INTRO SHORT_XM LONG_XM sdl|pulse
source "$(dirname "$0")/lib.sh"
setup "$@"
source "$(dirname "$0")/calls_lib.sh"
output=$4
need sox awk
run_seconds=7
cp "$short_xm" "$rundir/vantro.xm"
# 40 x 24 at 2000000 fps: frame period 1000000 / 2000000 = 0 us.
answers='4\n5\n2000000\n'

# sound_windows FILE FROM TO: the RMS of each whole second of a raw s16le stereo 44100 Hz
# file between FROM and TO seconds, one a line.
sound_windows() {
  local t
  for ((t = $2; t + 1 <= $3; t++)); do
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$1" -n trim "$t" 1 stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
  done
}

case $output in
  sdl)
    export PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw
    start_intro "$answers"
    sleep "$run_seconds"
    end_intro INT
    sound=$work/sound.raw
    # SDL writes from the start of the output; the whole run is the module, over and over.
    from=0
    to=$((run_seconds - 1))
    ;;
  pulse)
    start_pulse
    start_record "$work/record.raw" || exit 1
    start_intro "$answers"
    sleep "$run_seconds"
    recorded=$(stat -c %s "$work/record.raw")
    end_intro INT
    stop_record
    sound=$work/record.raw
    # The null sink takes nothing (and the monitor records nothing) for 1.5 to 1.8 s
    # after the stream's first data; what it recorded until SIGINT is intro's sound.
    from=1
    to=$((recorded / 176400))
    ;;
  *) echo "FAIL: no output $output"; exit 1 ;;
esac
check_signal_death "$output, period 0" INT 2
if grep -q -E '^(Could not initialize sound|Reason: |Could not load module)' "$work/err"; then
  fail "$output, period 0: failure lines on stderr: $(head -c 300 "$work/err")"
fi
[ -s "$sound" ] || { fail "$output, period 0: no sound file"; exit 1; }
check_not_silent "$sound" "$output, period 0"
# A period of 1 us or more sleeps each frame, for the timer slack of 50 us at least:
# about 11000 frames a second here. With no sleep, hundreds of thousands.
frames=$(frames_total 40 24)
if [ "$frames" -ge $((50000 * run_seconds)) ]; then
  pass "$output, period 0: $((frames / run_seconds)) frames a second: the frames did not sleep"
else
  fail "$output, period 0: $((frames / run_seconds)) frames a second: the frames slept"
fi
# The short module's quietest second (its fade and the restart) keeps an RMS above 0.05
# when rendered offline; silence is below 0.001.
windows=$(sound_windows "$sound" "$from" "$to" | tr '\n' ' ')
note "$output, period 0: RMS of each second from ${from}s to ${to}s: $windows"
quiet=$(awk -v w="$windows" 'BEGIN { n = split(w, r, " "); for (i = 1; i <= n; i++) if (r[i] < 0.01) q++; print q + 0 }')
if [ -z "$windows" ]; then
  fail "$output, period 0: no whole second of sound between ${from}s and ${to}s"
elif [ "$quiet" = 0 ]; then
  pass "$output, period 0: every second from ${from}s to ${to}s holds sound"
else
  fail "$output, period 0: $quiet silent seconds between ${from}s and ${to}s"
fi
exit $failed
