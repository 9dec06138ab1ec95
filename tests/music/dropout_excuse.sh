# What the music tests excuse after a moment when a processor stood still, or
# when the server's graph missed a cycle, and only that. dropout_check on a made-up
# recording: a render with 100 ms cut to silence at 1.5 s of a 3 s recording that ended
# at time 1000; the silence is a dropout unless a stall or a missed cycle as long as it
# (but for the allowance, 15 ms) lies within a second of it. Then the server's underruns, which
# unexplained_events (dropout_check --events) lets pass within a second of a stall, and
# the servers' log times placed on the stall report's clock.
# Usage: dropout_excuse.sh DROPOUT_CHECK
source "$(dirname "$0")/lib.sh"
check=$1
DROPOUT_CHECK=$check
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
need sox
cd "$work" || exit 1
sox -n -r 44100 -c 2 -b 16 -e signed render.wav synth 3 whitenoise vol 0.5
sox render.wav -t raw before.raw trim 0 1.5
sox -n -r 44100 -c 2 -b 16 -e signed -t raw gap.raw trim 0 0.1
sox render.wav -t raw after.raw trim 1.6
cat before.raw gap.raw after.raw > recording.raw

# case: the stall report | the exit dropout_check must give
cases=(
  "priority real-time|1"
  "priority real-time\nstall 998.40 998.52|0"
  "priority real-time\nstall 998.40 998.45\nstall 998.50 998.52|0"
  "priority real-time\nstall 999.70 999.82|1"
  "priority real-time\nstall 996.20 996.32|1"
  "priority real-time\nstall 998.40 998.44|1"
  "priority real-time\nmissed 998.40 998.50|0"
  "priority real-time\nmissed 998.40 998.49|0"
  "priority real-time\nmissed 998.40 998.48|1"
  "priority real-time\nmissed 998.40 998.41\nmissed 998.42 998.43|1"
  "priority real-time\nmissed 996.20 996.32|1"
)
for case in "${cases[@]}"; do
  printf '%b\nmonotonic_offset 0\n' "${case%|*}" > stalls
  "$check" render.wav 3000 recording.raw 15 stalls 1000 > out
  got=$?
  what=$(printf '%b' "${case%|*}" | tr '\n' ' ')
  if [ "$got" = "${case#*|}" ]; then
    pass "$what: exit $got"
  else
    fail "$what: exit $got, not ${case#*|}"
    sed 's/^/  /' out
  fi
done

# A restart whose sound before a missed cycle spoiled (20 ms of a tone the module does
# not have, in place of its last 20 ms of notes) is judged by the sound after it: the
# module's beginning, so its silence may be the render's tail (200 ms) and head (50 ms),
# and no longer. The spoiled sound itself is the missed cycle's (25 ms).
sox -n -r 44100 -c 2 -b 16 -e signed -t raw head.raw trim 0 0.05
sox -n -r 44100 -c 2 -b 16 -e signed -t raw tail.raw trim 0 0.2
sox -n -r 44100 -c 2 -b 16 -e signed -t raw notes.raw synth 2.75 whitenoise vol 0.5
sox -n -r 44100 -c 2 -b 16 -e signed -t raw tone.raw synth 0.02 sine 440 vol 0.5
cat head.raw notes.raw tail.raw > module.raw
sox -r 44100 -c 2 -b 16 -e signed -t raw module.raw module.wav
head -c $((4 * 44100 * 273 / 100)) notes.raw > ending.raw
for case in "0.25|0" "0.40|1"; do
  sox -n -r 44100 -c 2 -b 16 -e signed -t raw silence.raw trim 0 "${case%|*}"
  cat ending.raw tone.raw silence.raw notes.raw > restart.raw
  # The tone lies 2.73 s into a recording that ended at time 1000.
  awk -v s="${case%|*}" 'BEGIN { t = 1000 - (2.73 + 0.02 + s + 2.75) + 2.73
    printf "priority real-time\nmissed %.3f %.3f\nmonotonic_offset 0\n", t, t + 0.025 }' > stalls
  "$check" module.wav 3000 restart.raw 15 stalls 1000 > out
  got=$?
  if [ "$got" = "${case#*|}" ] && grep -q 'found by the sound after it' out; then
    pass "a restart's silence of ${case%|*} s after a spoiled sound: exit $got"
  else
    fail "a restart's silence of ${case%|*} s after a spoiled sound: exit $got, not ${case#*|}"
    sed 's/^/  /' out
  fi
done

# The junction of two cycles: the module (head, notes, tail) heard three times, with the
# silence between its notes as long as the render's (250 ms) but for a few ms more or
# less. More is the player's (PulseAudio's restarts here add 3 to 18 ms); less is a
# restart that dropped the module's end: 8 to 12 ms as one that does not wait for its
# last update's sound, 150 ms as one that does not wait for the output at all. Only a cut
# of more than 5 ms fails.
# case: ms added to the silence at each junction | dropout_check's exit
for case in "0|0" "8|0" "-4|0" "-10|1" "-150|1"; do
  sox -n -r 44100 -c 2 -b 16 -e signed -t raw junction.raw trim 0 "$(awk -v d="${case%|*}" 'BEGIN { print 0.25 + d / 1000 }')"
  cat notes.raw junction.raw notes.raw junction.raw notes.raw > cycles.raw
  "$check" module.wav 3000 cycles.raw 15 > out
  got=$?
  if [ "$got" = "${case#*|}" ] && grep -q '2 silent runs of 10 ms or more, 0 dropouts, 2 at the module.s end' out \
      && grep -q 'through 2 restarts, 2 cycles whole' out; then
    pass "junctions ${case%|*} ms longer than the render's: exit $got$(grep -m 1 -o ': CUT.*' out)"
  else
    fail "junctions ${case%|*} ms longer than the render's: exit $got, not ${case#*|}"
    sed 's/^/  /' out
  fi
done

# Each cycle's sound, sample for sample: the middle cycle loses 50 ms of its notes at
# 1.2 s, or plays them twice, with nothing silent to show it; a stall of a processor
# or a missed cycle there excuses the loss if it lasted as long, and so does a stall with
# a cycle missed right after it (within 0.2 s), from the stall's start to the cycle's end.
sox -n -r 44100 -c 2 -b 16 -e signed -t raw junction.raw trim 0 0.25
head -c $((4 * 44100 * 12 / 10)) notes.raw > early.raw
tail -c +$((4 * 44100 * 125 / 100 + 1)) notes.raw > late.raw
tail -c +$((4 * 44100 * 115 / 100 + 1)) notes.raw > again.raw
cat notes.raw junction.raw early.raw late.raw junction.raw notes.raw > missing.raw
cat notes.raw junction.raw early.raw again.raw junction.raw notes.raw > repeated.raw
# The piece lies 4.2 s into a recording of 8.7 s that ended at time 1000: at 995.5.
# case: recording | stall report | dropout_check's exit | what its report says
pieces=(
  "missing.raw||1|50.0 ms of the module's sound missing, 0.0 ms of sound it does not have; it goes on at 1.300 s of the module: BREAK"
  "repeated.raw||1|50.0 ms of the module's sound again, 0.0 ms of sound it does not have; it goes on at 1.200 s of the module: BREAK"
  "missing.raw|stall 995.47 995.53|0|: excused, the machine stood still for 60 ms"
  "missing.raw|missed 995.47 995.50|1|: BREAK"
  "missing.raw|missed 995.44 995.50|0|: excused, the server missed a cycle of 60 ms"
  "missing.raw|stall 995.47 995.49\nmissed 995.52 995.53|0|: excused, the machine stood still, and the server missed a cycle after it, for 60 ms"
  "missing.raw|stall 995.50 995.52\nmissed 995.47 995.48|1|: BREAK"
  "missing.raw|stall 995.47 995.49\nmissed 995.70 995.71|1|: BREAK"
)
for case in "${pieces[@]}"; do
  IFS='|' read -r recording report expected says <<< "$case"
  printf 'priority real-time\n%b\nmonotonic_offset 0\n' "$report" > stalls
  "$check" module.wav 3000 "$recording" 15 stalls 1000 > out
  got=$?
  if [ "$got" = "$expected" ] && grep -q "break at 4.200 s (1.250 s of the module): .*$says" out; then
    pass "$recording beside '$report': exit $got, $(grep -o 'break at.*' out)"
  else
    fail "$recording beside '$report': exit $got, not $expected, or no '$says'"
    sed 's/^/  /' out
  fi
done

# times | the stall report | what unexplained_events prints
stalls=$work/stalls
events=(
  "998.6 1000.0|stall 998.40 998.52|1 at 1000.0"
  "999.3 997.45|stall 998.40 998.52|0"
  "999.6|stall 998.40 998.45\nstall 998.55 998.60|0"
  "999.6|stall 998.40 998.45\nstall 998.70 998.75|0"
  "999.9|stall 998.40 998.45\nstall 998.70 998.75|1 at 999.9"
  "|stall 998.40 998.52|0"
  "998.5||1 at 998.5"
  "999.3 1000.0|missed 998.40 998.41|1 at 1000.0"
)
for case in "${events[@]}"; do
  IFS='|' read -r times report expected <<< "$case"
  printf 'priority real-time\n%b\nmonotonic_offset 0\n' "$report" > "$stalls"
  # shellcheck disable=SC2086
  got=$(unexplained_events $times)
  if [ "$got" = "$expected" ]; then
    pass "events at '$times' beside '$report': $got"
  else
    fail "events at '$times' beside '$report': '$got', not '$expected'"
  fi
done

# The servers' log times in the clock of the stall report: PulseAudio's count from its
# start, PipeWire's are on the raw monotonic clock, which is not the monotonic one.
printf 'priority real-time\nmonotonic_offset 1000\nmonotonic_raw_offset 1000.25\n' > "$stalls"
printf '[D][95.5] mod.protocol-pulse | [x] 0x1: [libMikMod client] underrun read:0 avail:0\n[D][100.5] mod.protocol-pulse | [x] 0x1: [libMikMod client] underrun read:8192 avail:0\n' \
  > "$work/pipewire-pulse.log"
printf '(   0.000|   0.000) I: Created input 0 "libMikMod music"\n(   3.500|   3.500) D: Requesting rewind due to end of underrun.\n' \
  > "$work/pulse.log"
pulse_started=2000
for case in "pipewire|1100.750000 " "pulse|2003.500000 "; do
  got=$(underrun_times "${case%|*}")
  if [ "$got" = "${case#*|}" ]; then
    pass "${case%|*}'s underrun at $got"
  else
    fail "${case%|*}'s underrun at '$got', not '${case#*|}'"
  fi
done

# PulseAudio's underruns are those of intro's last stream, from 2 s after it was created
# (times compared as numbers: 12.5 s is later than 2.13 s), and underrun_times keeps
# those of the last run only.
# case: the log, "C" for a stream created and "U" for an underrun, at these times | the
# run's start (2000 is the server's) | pulse_underruns | underrun_times
streams=(
  "C 0.13, U 1.0, U 12.5|0|1 at 12.500|2012.500000 "
  "C 0.13, U 12.5, C 20.0, U 21.0, U 30.0|0|1 at 30.000|2030.000000 "
  "C 0.13, U 12.5, U 30.0|2020|2 at 12.500 30.000|2030.000000 "
)
for case in "${streams[@]}"; do
  IFS='|' read -r events run_started count times <<< "$case"
  tr ',' '\n' <<< "$events" | awk '{
      printf "(%8.3f|   0.000) %s\n", $2, $1 == "C" ? "I: Created input 0 \"libMikMod music\"" \
        : "D: Requesting rewind due to end of underrun." }' > "$work/pulse.log"
  got="$(pulse_underruns)|$(underrun_times pulse)"
  if [ "$got" = "$count|$times" ]; then
    pass "PulseAudio's log '$events', a run from $run_started: $got"
  else
    fail "PulseAudio's log '$events', a run from $run_started: '$got', not '$count|$times'"
  fi
done
run_started=

# PipeWire's missed cycles, from its graph's log, join the stall report: a quantum
# (512 frames at 44100 Hz) up to the time logged.
printf '[D][100.5] pw.node      | [     impl-node.c: 1678 node_ready()] (intro_test-38) graph not finished: state:0x7f quantum:512 pending 3/3\n[D][101.0] pw.node      | [     impl-node.c:  900 other()] nothing\n' \
  > "$work/pipewire.log"
add_missed_cycles
got=$(grep '^missed' "$stalls")
if [ "$got" = "missed 1100.738390 1100.750000" ]; then
  pass "a missed cycle of PipeWire's graph: $got"
else
  fail "a missed cycle of PipeWire's graph: '$got', not 'missed 1100.738390 1100.750000'"
fi
exit $failed
