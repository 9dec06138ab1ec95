# frame_wait's slicing, seen in the sleeps of intro's thread (failed initialisation,
# and once with the music playing in the sound process): the wait of a frame is four
# sleeps of 100000 us at 3 fps, one of 40000 us at 25 fps, one of 33333 us at 30 fps, so
# the frames lie at least the whole wait apart; a frame period of 0 gives no sleep at all.
# Usage: frame_wait_sleeps.sh INTRO SHORT_XM LONG_XM
source "$(dirname "$0")/lib.sh"
setup "$@"
need strace awk
cp "$long_xm" "$rundir/vantro.xm"

# The sleeps between consecutive frames of intro's main thread, one line per gap:
# "count longest total gap" in nanoseconds (gap: from one frame's write to the next),
# the gaps before the first and after the last frame dropped. A frame is one write of
# a whole 40 x 24 frame (960 bytes); the dialogue's text is not.
sleeps_per_frame() {
  awk -v m="$target" '
    $1 != m { next }
    !t0 { t0 = $2 }
    /write\(1,.* = 960$/ {
      t = ($2 - t0) * 1000000000
      if (seen) printf "%d %d %d %d\n", n, longest, sum, t - last
      seen = 1; last = t; n = 0; longest = 0; sum = 0; next
    }
    /nanosleep\(/ {
      match($0, /tv_sec=[0-9]+, tv_nsec=[0-9]+/)
      split(substr($0, RSTART, RLENGTH), f, /[=,]/)
      ns = f[2] * 1000000000 + f[4]
      if (ns > longest) longest = ns
      sum += ns
      n++
    }' "$work/trace"
}

# check_rate NAME ANSWERS SLEEPS LONGEST_NS WAIT_NS
check_rate() {
  local name=$1 answers=$2 count=$3 longest=$4 wait=$5
  run_intro 2 "$answers" clock_nanosleep,nanosleep,write
  check_sigint_death "$name"
  sleeps_per_frame > "$work/gaps"
  local gaps bad
  gaps=$(wc -l < "$work/gaps")
  bad=$(awk -v c="$count" -v l="$longest" -v w="$wait" '$1 != c || $2 > l || $3 != w || $4 < w' "$work/gaps" | tr '\n' ';')
  note "$name: $gaps gaps between frames (sleeps, longest, total, gap in ns): $(head -n 3 "$work/gaps" | tr '\n' ';')"
  if [ "$gaps" -ge 3 ] && [ -z "$bad" ]; then
    pass "$name: every frame waits $wait ns in $count sleeps of at most $longest ns"
  else
    fail "$name: frames that do not wait $wait ns in $count sleeps of at most $longest ns: ${bad:-none} (gaps: $gaps)"
  fi
}

check_rate "3 fps" '4\n5\n3\n' 4 100000000 400000000
check_rate "25 fps" '4\n3\n' 1 40000000 40000000
check_rate "30 fps" '4\n5\n30\n' 1 33333000 33333000
# With the music playing (SDL's disk output), the sound process's sleeps are its own.
PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw \
  check_rate "3 fps, music playing" '4\n5\n3\n' 4 100000000 400000000

# Above 1000000 fps the period is 0: no sleep at all, and the frames race.
run_intro 1 '4\n5\n2000000\n' clock_nanosleep,nanosleep
check_sigint_death "period 0"
sleeps=$(awk -v m="$target" '$1 == m && /nanosleep\(/' "$work/trace" | wc -l)
frames=$(frames_of 40 24)
note "period 0: $sleeps sleeps, $frames frames in 1 s"
[ "$sleeps" = 0 ] && pass "period 0: no sleep" || fail "period 0: $sleeps sleeps"
[ "$frames" -ge 200 ] && pass "period 0: the frames run unpaced" || fail "period 0: only $frames frames in 1 s"
exit $failed
