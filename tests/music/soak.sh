# Soak of intro's music, outside the test suite: intro plays vantro.xm on PulseAudio and
# on PipeWire's PulseAudio service at 3, 10, 25 and 50 fps, idle and beside two CPU
# hogs, for SECONDS each (60 by default), with intro_silent beside it, once with the
# null sink recorded and once with nothing recording (as a listener's server runs: a
# recorder makes PulseAudio's sink take data in small steps). Prints a table of the
# underruns the server logged, the dropouts, module's ends cut short and breaks in the
# recorded sound, the module's restarts heard, the frame rates of both programs and
# their longest pauses between two frames. Underruns and faults in the sound that follow
# a moment when a processor stood still, or a cycle PipeWire's graph missed, are
# counted apart, as "excused", beside the number of such moments. Where nothing records,
# the sound is not measured: "-".
# Usage: tests/music/soak.sh [BUILD_DIR [SECONDS]]   (BUILD_DIR: build/release)
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/release}" && pwd) || exit 1
seconds=${2:-60}

if [ "${SOAK_ONE:-}" = "" ]; then
  printf '%-9s %-5s %4s %-8s %10s %9s %5s %6s %7s %7s %9s %10s %10s %6s %9s %9s\n' server load fps recorded \
    underruns dropouts cuts breaks stalls missed restarts intro_fps silent_fps ratio pause_ms silent_ms
  for server in pulse pipewire; do
    for load in idle hogs; do
      for fps in 3 10 25 50; do
        for recorded in yes no; do
          hogs=()
          if [ "$load" = hogs ]; then
            yes > /dev/null & hogs+=($!)
            yes > /dev/null & hogs+=($!)
          fi
          row=$(SOAK_ONE="$server $load $fps $recorded" bash "$0" "$build" "$seconds" 2>&1 | tail -n 1)
          for pid in "${hogs[@]}"; do kill "$pid"; done
          echo "$row"
        done
      done
    done
  done
  exit 0
fi

# One run: SOAK_ONE="SERVER LOAD FPS RECORDED" (RECORDED: yes or no).
read -r server load fps recorded <<< "$SOAK_ONE"
source "$here/lib.sh"
setup "$build/bin/intro" "$build/test-data/short.xm" "$build/bin/vantro.xm"
answers_for_fps "$fps"
module_ms=$("$build/bin/module_render" "$long_xm" "$work/render.wav") || exit 1
PULSE_LOG_LEVEL=debug start_server "$server"
cp "$long_xm" "$rundir/vantro.xm"
during_run() { run_silent_beside "$build/bin/intro_silent" "$1"; }
STALL_WATCH=$build/bin/stall_watch
DROPOUT_CHECK=$build/bin/dropout_check
FRAME_READER=$build/bin/frame_reader
start_watch
[ "$recorded" = yes ] && { start_record "$work/sound.raw" || exit 1; }
run_intro "$seconds" "$answers"
[ "$recorded" = yes ] && stop_record
stop_watch
silent_done
frame_figures 960
dropouts=- cuts=- breaks=- restarts=- excused=
if [ "$recorded" = yes ]; then
  "$DROPOUT_CHECK" "$work/render.wav" "$module_ms" "$work/sound.raw" 15 "$stalls" "$record_end" > "$work/dropouts"
  read -r dropouts restarts cuts < <(sed -n \
    "s/.* \([0-9]*\) dropouts, \([0-9]*\) at the module's end, \([0-9]*\) cut$/\1 \2 \3/p" "$work/dropouts")
  breaks=$(sed -n 's/^the sound follows .*; \([0-9]*\) breaks$/\1/p' "$work/dropouts")
  excused=$(sed -n 's/^the machine stood still .*; \([0-9]*\) faults excused$/\1/p' "$work/dropouts")
  dropouts="${dropouts:-?} (${excused:-?})"
fi
# The moments the machine stood still and the cycles the server missed, over the run.
read -r moments missed < <(awk '$1 == "stall" { s++ } $1 == "missed" { m++ } END { print s + 0, m + 0 }' "$stalls")
times=$(underrun_times "$server")
all=$(wc -w <<< "$times")
underruns=$(unexplained_events $times)
underruns=${underruns%% *}
# Unexplained counts first, the excused ones in brackets.
awk -v s="$server" -v l="$load" -v f="$fps" -v rec="$recorded" -v u="$underruns ($((all - underruns)))" \
    -v d="$dropouts" -v cu="${cuts:-?}" -v b="${breaks:-?}" -v m="$moments" -v c="$missed" -v r="${restarts:-?}" \
    -v i="$intro_fps" -v q="$silent_fps" -v gi="$intro_gap" -v gq="$silent_gap" \
  'BEGIN { printf "%-9s %-5s %4d %-8s %10s %9s %5s %6s %7s %7s %9s %10.2f %10.2f %6.3f %9.0f %9.0f\n", s, l, f, rec,
      u, d, cu, b, m, c, r, i, q, (q ? i / q : 0), gi * 1000, gq * 1000 }'
