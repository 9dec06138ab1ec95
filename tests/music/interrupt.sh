# Ctrl-C at the moments when intro waits on something else: it must end by the signal's
# default action (status 128 + signal) within 3 s, whatever it waits on. Where the
# start waits, the banner, the dialogue and the frames do not: the first frame comes
# within a second of the start.
#  module-open SIGNAL  vantro.xm is a FIFO that nobody writes: the start, with SDL's disk
#                      writer as the output, blocks its sound process opening the module.
#                      SDL, started by libmikmod's SDL driver, must not have taken the
#                      signal over (the player forbids its handlers).
#  server-stopped      the PulseAudio server is stopped (SIGSTOP) before intro starts: the
#                      sound process waits on it in its start.
#  server-stopped-later  the server is stopped while the frames run: the sound process
#                      waits in its write, and the frames go on.
# In every case the sound process, however it waits, ends with intro (end_intro checks
# that nothing is left behind).
# Usage: interrupt.sh INTRO SHORT_XM LONG_XM MOMENT [SIGNAL]   (MIKMOD_CALLS: the logger)
source "$(dirname "$0")/lib.sh"
setup "$@"
source "$(dirname "$0")/calls_lib.sh"
need_calls
moment=$4
signal=${5:-INT}
need awk
number=$(kill -l "$signal") || { echo "FAIL: no signal $signal"; exit 1; }

# The last call the log holds, and how many there are: "NAME THREAD COUNT".
last_call() {
  awk '$1 != "frame" { last = $1 " " $2; n++ } END { print (last ? last : "none none") " " n + 0 }' "$calls"
}

case $moment in
  module-open)
    export PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw
    mkfifo "$rundir/vantro.xm"
    start_intro '4\n1\n'
    sleep 2
    frames_within_a_second module-open
    read -r name thread _ < <(last_call)
    if [ "$name $thread" != "fopen child" ]; then
      fail "module-open: the sound process is not opening the module 2 s in; the calls end with: $(calls_tail)"
    fi
    # SDL's disk writer creates its file when SDL opens the output.
    [ -e "$SDL_DISKAUDIOFILE" ] || fail "module-open: SDL's disk writer is not the output (no $SDL_DISKAUDIOFILE)"
    end_intro "$signal"
    check_signal_death "module-open" "$signal" "$number"
    ;;
  server-stopped)
    start_pulse
    cp "$long_xm" "$rundir/vantro.xm"
    kill -STOP "$pulse_pid"
    start_intro '4\n1\n'
    sleep 2
    frames_within_a_second server-stopped
    read -r name thread count < <(last_call)
    if [ "$name $thread" != "MikMod_Init child" ]; then
      fail "server-stopped: the sound process is not waiting in MikMod_Init 2 s in; the calls end with: $(calls_tail)"
    fi
    # The server goes on only after the check that the sound process ended with intro.
    end_intro "$signal"
    check_signal_death "server-stopped" "$signal" "$number"
    kill -CONT "$pulse_pid"
    ;;
  server-stopped-later)
    start_pulse
    cp "$long_xm" "$rundir/vantro.xm"
    # 50 fps: enough frames in a second to compare, in a file that grows 4 KB at a time.
    start_intro '4\n4\n'
    sleep 2
    playing_from=$(stat -c %s "$work/out")
    sleep 1
    playing_to=$(stat -c %s "$work/out")
    played=$(calls_of MikMod_Update child)
    kill -STOP "$pulse_pid"
    # The output's queue fills within a second; from then on the sound process waits.
    sleep 1
    read -r name thread count < <(last_call)
    stopped_from=$(stat -c %s "$work/out")
    sleep 1
    read -r _ _ count_after < <(last_call)
    stopped_to=$(stat -c %s "$work/out")
    playing=$(((playing_to - playing_from) / 960))
    stopped=$(((stopped_to - stopped_from) / 960))
    note "server-stopped-later: $played updates before the server stopped, then $((count_after - count)) calls in 1 s; frames in 1 s: $playing with the server running, $stopped with it stopped"
    if [ "$played" -lt 10 ]; then
      fail "server-stopped-later: the music was not playing when the server stopped ($played updates)"
    elif [ "$name $thread" != "MikMod_Update child" ] || [ "$count_after" != "$count" ]; then
      fail "server-stopped-later: the sound process is not waiting in MikMod_Update; its calls end with: $(calls_tail)"
    fi
    # A frame thread held by the sound would print none; half the rate allows for a
    # machine that stands still for 0.4 s.
    if [ $((stopped * 2)) -lt "$playing" ] || [ "$stopped" = 0 ]; then
      fail "server-stopped-later: the frames slowed or stopped with the server ($playing, then $stopped in 1 s)"
    fi
    end_intro "$signal"
    kill -CONT "$pulse_pid"
    check_signal_death "server-stopped-later" "$signal" "$number"
    ;;
  *) echo "FAIL: no moment $moment"; exit 1 ;;
esac
exit $failed
