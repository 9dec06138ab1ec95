# No sound output at all (no PulseAudio server, no sound card): intro reports the failed
# initialisation above the banner, with nothing else on standard error (the libraries'
# messages about the outputs they tried stay off it), and runs its frames in silence.
# With SDL_AUDIODRIVER unset, and naming an SDL output that cannot start (pulseaudio) or
# none at all: then libmikmod's choice falls to its ALSA driver, which aborts the process
# that tries it when the default device cannot be opened.
# Usage: failed_init.sh INTRO SHORT_XM LONG_XM
source "$(dirname "$0")/lib.sh"
setup "$@"
# A server reachable from here would make this test meaningless.
if command -v pactl > /dev/null && timeout 2 pactl info > /dev/null 2>&1; then
  echo "FAIL: a PulseAudio server answers in the test's environment"; exit 1
fi
[ -n "$(ls /dev/snd/pcm* 2>/dev/null)" ] && skip "this machine has a sound card; initialisation would not fail"
cp "$long_xm" "$rundir/vantro.xm"
export PULSE_SERVER=unix:/nonexistent
merge_stderr=1
for driver in unset pulseaudio nonesuch; do
  what="failed init, SDL_AUDIODRIVER $driver"
  if [ "$driver" = unset ]; then unset SDL_AUDIODRIVER; else export SDL_AUDIODRIVER=$driver; fi
  run_intro 3 '4\n1\n'
  check_sigint_death "$what"
  lines=$work/lines
  tr -d '\r' < "$work/out" | head -c 200000 | awk '{ print NR ": " $0 }' > "$lines"
  banner_at=$(grep -m1 -n -a 'QUOX3185 Tarvel Lines\.' "$lines" | cut -d: -f1)
  # Everything above the banner's first line, the escape sequence before its title aside.
  above=$(head -n "$((${banner_at:-1} - 1))" "$lines" | sed 's/^[0-9]*: //')
  above+=$'\n'$(sed -n "${banner_at:-1}p" "$lines" | sed 's/^[0-9]*: //; s/\x1b\[[0-9;]*mQUOX3185 Tarvel Lines\..*$//')
  above=$(sed '/^$/d' <<< "$above")
  note "$what: above the banner: $(tr '\n' '|' <<< "$above" | cat -v)"
  if [ -z "$banner_at" ]; then
    fail "$what: no banner: $(head -c 400 "$work/out" | cat -v)"
  elif [[ $above =~ ^Could\ not\ initialize\ sound$'\n'Reason:\ [^[:space:]][^$'\n']*$ ]]; then
    pass "$what: \"Could not initialize sound\" and \"Reason: <text>\" above the banner, nothing else"
  else
    fail "$what: above the banner is not exactly the two lines: $(head -c 600 <<< "$above" | cat -v)"
  fi
  if grep -a -q -E 'ALSA lib|Could not load module' "$lines"; then
    fail "$what: other lines on the output: $(grep -a -m3 -E 'ALSA lib|Could not load module' "$lines" | cat -v)"
  fi
  if [ "$(grep -a -c -E '^[0-9]+: (Could not initialize sound|Reason: )' "$lines")" != 2 ]; then
    fail "$what: not reported exactly once"
  fi
  frames=$(frames_of 40 24)
  # 3 s at 10 fps: about 30 frames; less than half of that means the loop is held up.
  if [ "$frames" -ge 15 ]; then
    pass "$what: $frames frames in 3 s"
  else
    fail "$what: only $frames frames in 3 s"
  fi
done
exit $failed
