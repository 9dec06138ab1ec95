# Soak of intro's music, outside the test suite: intro plays vantro.xm on PulseAudio and
# on PipeWire's PulseAudio service at 3, 10, 25 and 50 fps, idle and beside two CPU
# hogs, for SECONDS each (60 by default), with intro_silent beside it; prints a table
# of the underruns the server logged, the dropouts in the recording, the module's
# restarts heard, and the frame rates of both programs. Underruns and dropouts that
# follow a moment when the whole machine stood still, or a cycle PipeWire's graph
# missed, are counted apart, as "excused", beside the number of such moments.
# Usage: tests/music/soak.sh [BUILD_DIR [SECONDS]]   (BUILD_DIR: build/release)
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/release}" && pwd) || exit 1
seconds=${2:-60}

if [ "${SOAK_ONE:-}" = "" ]; then
  printf '%-9s %-5s %4s %10s %9s %7s %7s %9s %11s %11s %7s\n' server load fps underruns dropouts stalls missed \
    restarts intro_fps silent_fps ratio
  for server in pulse pipewire; do
    for load in idle hogs; do
      for fps in 3 10 25 50; do
        hogs=()
        if [ "$load" = hogs ]; then
          yes > /dev/null & hogs+=($!)
          yes > /dev/null & hogs+=($!)
        fi
        row=$(SOAK_ONE="$server $load $fps" bash "$0" "$build" "$seconds" 2>&1 | tail -n 1)
        for pid in "${hogs[@]}"; do kill "$pid"; done
        echo "$row"
      done
    done
  done
  exit 0
fi

# One run: SOAK_ONE="SERVER LOAD FPS".
read -r server load fps <<< "$SOAK_ONE"
source "$here/lib.sh"
setup "$build/bin/intro" "$build/test-data/short.xm" "$build/bin/vantro.xm"
answers_for_fps "$fps"
window_from=4
module_ms=$("$build/bin/module_render" "$long_xm" "$work/render.wav") || exit 1
PULSE_LOG_LEVEL=debug start_server "$server"
cp "$long_xm" "$rundir/vantro.xm"
during_run() { run_silent_beside "$build/bin/intro_silent" "$1"; }
STALL_WATCH=$build/bin/stall_watch
DROPOUT_CHECK=$build/bin/dropout_check
start_watch
start_record "$work/sound.raw" || exit 1
run_intro "$seconds" "$answers"
stop_record
stop_watch
wait "$silent_pid" 2> /dev/null
"$DROPOUT_CHECK" "$work/render.wav" "$module_ms" "$work/sound.raw" 15 "$stalls" "$record_end" > "$work/dropouts"
read -r dropouts restarts < <(awk '/dropouts, .* at the module.s end/ { print $(NF - 6), $(NF - 4) }' "$work/dropouts")
read -r moments missed excused < <(awk '/^the machine stood still/ { print $5, $(NF - 5), $(NF - 3) }' "$work/dropouts")
times=$(underrun_times "$server")
all=$(wc -w <<< "$times")
underruns=$(unexplained_events $times)
underruns=${underruns%% *}
span=$((seconds - window_from))
# Unexplained counts first, the excused ones in brackets.
awk -v s="$server" -v l="$load" -v f="$fps" -v u="$underruns ($((all - underruns)))" \
    -v d="${dropouts:-?} (${excused:-?})" -v m="${moments:-?}" -v c="${missed:-?}" -v r="${restarts:-?}" \
    -v i=$(((intro_to - intro_from) / 960)) -v q=$(((silent_to - silent_from) / 960)) -v t="$span" \
  'BEGIN { printf "%-9s %-5s %4d %10s %9s %7s %7s %9s %11.2f %11.2f %7.3f\n", s, l, f, u, d, m, c, r, i / t, q / t, (q ? i / q : 0) }'
