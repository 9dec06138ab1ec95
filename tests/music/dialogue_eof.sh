# intro under PulseAudio whose dialogue input ends early: it shuts the music down
# (its connection to the server is closed before the process exits), reports the
# end of input and exits with status 1.
# Usage: dialogue_eof.sh INTRO SHORT_XM LONG_XM
source "$(dirname "$0")/lib.sh"
setup "$@"
need strace awk
start_pulse
cp "$long_xm" "$rundir/vantro.xm"
run_intro 1 '4\n' connect,close,exit_group,clone,clone3
if [ "$killed" = 1 ] || [ "$status" != 1 ]; then
  fail "end of input: status $status (killed $killed), not 1"
else
  pass "end of input: exit status 1"
fi
expected="intro: standard input ended before the dialogue was answered"
if [ "$(cat "$work/err")" = "$expected" ]; then
  pass "end of input: stderr is exactly \"$expected\""
else
  fail "end of input: stderr is \"$(head -c 300 "$work/err")\""
fi
# libmikmod's PulseAudio driver connects twice (a presence check, then the stream);
# the stream's socket is closed only by MikMod_Exit. The sound process, intro's only
# child, and its threads make those calls; it must have closed the stream and ended
# before intro exits. An exit without music_stop leaves the socket to the kernel.
verdict=$(awk -v m="$target" '
  /clone3?\(/ && /= [0-9]+$/ {
    if ($1 == m && !/CLONE_THREAD/ && !sound) { sound = $NF; in_sound[sound] = 1 }
    else if ($1 in in_sound) in_sound[$NF] = 1
    next
  }
  ($1 in in_sound) && /connect\([0-9]+, \{sa_family=AF_UNIX, sun_path=".*\/pulse\/native"\}.* = 0$/ {
    match($0, /connect\([0-9]+/); fd = substr($0, RSTART + 8, RLENGTH - 8); closed = 0; connects++; next }
  ($1 in in_sound) && /close\(/ && fd != "" && index($0, "close(" fd ")") { closed = 1; next }
  $1 == sound && /exit_group\(/ { sound_ended = 1; next }
  $1 == m && /exit_group\(/ {
    if (!sound) print "no sound process"
    else if (!connects) print "no connection"
    else if (!closed) print "open"
    else if (!sound_ended) print "closed, but the sound process had not ended"
    else print "closed"
    done = 1; exit
  }
  END { if (!done) print "no exit_group" }' "$work/trace")
if [ "$verdict" = closed ]; then
  pass "end of input: the music was shut down before the exit (server connection closed, the sound process ended)"
else
  fail "end of input: music_stop did not run before the exit ($verdict)"
fi
exit $failed
