# What the music tests excuse after a moment when the whole machine stood still, or
# when the server's graph missed a cycle, and only that. dropout_check on a made-up
# recording: a render with 100 ms cut to silence at 1.5 s of a 3 s recording that ended
# at time 1000; the silence is a dropout unless a stall as long as it (or a missed
# cycle a quarter as long) lies within a second of it. Then the server's underruns, which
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

# case: the stall report | the exit dropout_check must give (a missed cycle leaves up to
# four times its length)
cases=(
  "priority real-time|1"
  "priority real-time\nstall 998.40 998.52|0"
  "priority real-time\nstall 998.40 998.45\nstall 998.50 998.52|0"
  "priority real-time\nstall 999.70 999.82|1"
  "priority real-time\nstall 996.20 996.32|1"
  "priority real-time\nstall 998.40 998.44|1"
  "priority real-time\nmissed 998.40 998.50|0"
  "priority real-time\nmissed 998.47 998.50|0"
  "priority real-time\nmissed 998.48 998.50|1"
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

# A restart whose sound before was spoiled (20 ms of a tone the module does not have) is
# judged by the sound after it: the module's beginning, so its silence may be the
# render's tail (200 ms) and head (50 ms), and no longer.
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
  "$check" module.wav 3000 restart.raw 15 > out
  got=$?
  if [ "$got" = "${case#*|}" ] && grep -q 'found by the sound after it' out; then
    pass "a restart's silence of ${case%|*} s after a spoiled sound: exit $got"
  else
    fail "a restart's silence of ${case%|*} s after a spoiled sound: exit $got, not ${case#*|}"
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
