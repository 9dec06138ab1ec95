# Which process calls libmikmod, and in which order, on SDL's disk writer (SDL mixes on a
# thread of its own, under the library's lock) or a private PulseAudio server, with the
# short module, which restarts about every 2 s. Every call intro or its sound process
# makes into the library is logged by the preloaded mikmod_calls:
#  - intro calls nothing in the library; its sound process registers the drivers and
#    loaders, initialises the output once, loads the module once, starts it once intro
#    says the frames begin (right before the first frame), and feeds it from then on;
#  - every reload follows the module's end. On SDL it follows the ended module's
#    Player_Stop, and the output is inactive when the file is read again (a load while
#    the output plays stops it inside the library's lock, where SDL's mixing thread can
#    wait on it for ever). On PulseAudio the output keeps running through the restart,
#    so that the module's beginning follows its end in the stream: no Player_Stop, and
#    the load asks for no voices (asking for them stops and starts the output, which
#    drops what the server queues);
#  - nothing is started or fed while the banner and the dialogue wait for an answer; on
#    SDL, whose thread mixes from the start on, its disk file holds silence only.
# Usage: call_order.sh INTRO SHORT_XM LONG_XM sdl|pulse   (MIKMOD_CALLS: the logger)
source "$(dirname "$0")/lib.sh"
setup "$@"
source "$(dirname "$0")/calls_lib.sh"
need_calls
output=$4
need awk
case $output in
  sdl)
    need sox
    export PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw ;;
  pulse) start_pulse ;;
  *) echo "FAIL: no output $output"; exit 1 ;;
esac
cp "$short_xm" "$rundir/vantro.xm"
# The frames run at 10 fps, 40 x 24, until the sound process has loaded the module four
# times (three reloads), however long a loaded machine takes for that (1.94 s a cycle
# and about 6 s in all here, idle).
start_intro '4\n1\n'
started=$EPOCHREALTIME
for ((i = 0; i < 600 && $(calls_of Player_Load child) < 4; i++)); do sleep 0.1; done
run_seconds=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
end_intro INT
check_signal_death "$output, playing" INT 2
note "$output: $(wc -l < "$calls") calls logged; MikMod_Update: $(calls_of MikMod_Update child) in the sound process, $(($(calls_of MikMod_Update main) + $(calls_of MikMod_Update other))) in intro; Player_Load: $(calls_of Player_Load)"

# intro calls nothing; one thread of one sound process registers, initialises once,
# loads once, and starts the module; nothing is fed before that. (That the start waits
# for the frames is checked below, with the dialogue left unanswered.)
verdict=$(awk '
  $1 == "fopen" { next }
  $1 == "frame" { if (!framed) framed = $4; next }
  $2 != "child" { in_intro = in_intro " " $1 "(" $2 ")"; next }
  { callers[$3] = 1 }
  $1 ~ /^(MikMod_InitThreads|MikMod_RegisterAll(Drivers|Loaders))$/ { if (inits || loads) late_registration = 1; registered++; next }
  $1 == "MikMod_Init" { inits++; next }
  $1 == "Player_Load" && !started { if (!inits) early_load = 1; loads++; next }
  $1 == "Player_Start" && !started { started = $4; next }
  $1 == "MikMod_Update" && !started { early++ }
  END {
    n = 0; for (t in callers) n++
    if (!framed) print "no frame was seen"
    else if (in_intro) print "intro itself called" in_intro
    else if (n != 1) print n " threads of sound processes called the library, not 1"
    else if (registered != 3 || late_registration) print registered + 0 " registrations, not the 3 before the start"
    else if (inits != 1) print inits + 0 " initialisations, not 1"
    else if (early_load || loads != 1) print loads + 0 " loads before the module started, not 1 after the initialisation"
    else if (!started) print "the module was never started"
    else if (early) print early " updates before the module started"
    else print "ok intro made no call; one sound process registered, initialised once, loaded once and started the module (" sprintf("%+.3f", started - framed) " s from the first frame)"
  }' "$calls")
if [[ $verdict == ok* ]]; then
  pass "$output: ${verdict#ok }"
else
  fail "$output: $verdict"
fi

# Each reload in the sound process: the module ended (Player_Active said so), Player_Stop,
# then Player_Load with the output inactive, then the file is opened.
verdict=$(awk -v output="$output" '
  NR == 1 { t0 = $4 }
  $2 != "child" { next }
  $1 == "Player_Active" { ended = ($5 == "result=0") }
  $1 == "Player_Stop" { stopped = 1; stopped_ended = ended }
  $1 == "Player_Start" { stopped = 0 }
  $1 == "Player_Load" {
    loads++
    if (loads == 1) next
    at = sprintf(" reload %d at %.3f s", loads - 1, $4 - t0)
    if (output == "sdl") {
      if (!stopped) bad = bad at " without a Player_Stop before it;"
      else if (!stopped_ended) bad = bad at " stopped a module that had not ended;"
      if ($5 != "active=0") bad = bad at " with the output active;"
    } else {
      if (!ended) bad = bad at " before the module had ended;"
      if (stopped) bad = bad at " after a Player_Stop, which drops what the server queues;"
      if ($5 != "active=1" || $6 != "voices=0") bad = bad at " with " $5 " " $6 ", not the output running and no voices asked for;"
    }
    waiting_open = 1
  }
  $1 == "fopen" && waiting_open { opened++; waiting_open = 0 }
  END {
    if (bad) print bad
    else print "ok " loads - 1 " reloads, " opened " opens of the file after them"
  }' "$calls")
reloads=$(($(calls_of Player_Load child) - 1))
if [[ $verdict != ok* ]]; then
  fail "$output:$verdict"
elif [ "$reloads" -lt 3 ]; then
  fail "$output: only $reloads reloads in ${run_seconds}s; the order of a reload was not seen"
elif [ "$output" = sdl ]; then
  pass "$output: ${verdict#ok } in ${run_seconds}s; each after the ended module's Player_Stop, with the output inactive"
else
  pass "$output: ${verdict#ok } in ${run_seconds}s; each after the module's end, with the output running and no voices asked for"
fi

# The banner and the dialogue wait for an answer that does not come: the output is up
# and the module loaded, but it is not started and nothing feeds the output.
start_intro held
sleep 3
# (The prompt stays in stdout's buffer: a pipe is not a terminal.)
read -r number fd _ < "/proc/$intro_pid/syscall"
note "$output, dialogue waiting: the main thread is in system call $number with argument $fd (read of stdin: 0 0x0 on x86_64)"
if [ "$(calls_of frame)" != 0 ]; then
  fail "$output, dialogue waiting: frames were printed with the dialogue unanswered"
fi
end_intro INT
check_signal_death "$output, dialogue waiting" INT 2
updates=$(calls_of MikMod_Update)
if [ "$(calls_of Player_Load child)" != 1 ]; then
  fail "$output, dialogue waiting: the module was not loaded before the dialogue ($(calls_tail))"
elif [ "$(calls_of Player_Start)" != 0 ]; then
  fail "$output, dialogue waiting: the module was started while the dialogue waited"
elif [ "$updates" = 0 ]; then
  pass "$output, dialogue waiting: the module loaded, not started, and nothing fed the output for 3 s"
else
  fail "$output, dialogue waiting: $updates MikMod_Update calls while the dialogue waited"
fi
# SDL's thread writes the mix from the output's start on, the silence of a paused output
# included; none of the module may be in it.
if [ "$output" = sdl ]; then
  if raw_stats "$SDL_DISKAUDIOFILE" && [ "$peak" = 0.000000 ] &&
     awk -v l="$length_s" 'BEGIN { exit !(l > 1) }'; then
    pass "$output, dialogue waiting: SDL's disk file holds ${length_s}s of silence"
  else
    fail "$output, dialogue waiting: SDL's disk file holds sound (${length_s:-no}s, max ${peak:-none})"
  fi
fi
exit $failed
