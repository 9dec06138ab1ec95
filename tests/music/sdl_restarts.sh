# intro through SDL over an ALSA device that never blocks, with a module that ends every
# 15 ms: SDL's audio thread mixes as fast as it can, under its device lock and the
# library's, while the sound process restarts the module hundreds of times. A restart
# that takes the two locks in the other order than SDL's thread waits on it for ever,
# and the music stops for good (the frames go on); ThreadSanitizer reports the order at
# the first such restart. Every call into libmikmod is logged by the preloaded
# mikmod_calls. The run lasts until the sound process has reloaded the module 500
# times, however long a loaded machine takes for that; the reloads and the frames must
# keep coming meanwhile: none for 20 s is a hang (under ThreadSanitizer a reload took 12
# to 62 ms here, idle or beside two CPU hogs; a frame comes every 100 ms). The
# ThreadSanitizer build runs it (see CMakeLists.txt).
# Usage: sdl_restarts.sh INTRO SHORT_XM LONG_XM BLIP_XM   (MIKMOD_CALLS: the logger)
source "$(dirname "$0")/lib.sh"
setup "$@"
source "$(dirname "$0")/calls_lib.sh"
need_calls
need awk
blip_xm=$4
[ -f "$blip_xm" ] || { echo "FAIL: no module at $blip_xm"; exit 1; }
reloads=500
stuck_after=20

sdl_over_alsa_never_blocking
cp "$blip_xm" "$rundir/vantro.xm"

# The module's loads, all in the sound process.
own_loads() { calls_of Player_Load child; }
out_bytes() { stat -c %s "$work/out" 2>/dev/null || echo 0; }

# 40 x 24 at 10 fps. The module starts with the first frame, once the sound process has
# opened the output and loaded it, which under ThreadSanitizer beside two CPU hogs took
# more than 6 s after the first frame (and up to 7 s to reach that frame).
start_intro '4\n1\n'
for ((i = 0; i < 600; i++)); do
  running "$intro_pid" || break
  [ "$(calls_of frame)" != 0 ] && [ "$(own_loads)" -ge 2 ] && break
  sleep 0.1
done
if [ "$(calls_of frame)" = 0 ] || [ "$(own_loads)" -lt 2 ]; then
  end_intro INT
  fail "SDL over ALSA: no frame and reload within 60 s of the start, or intro ended ($(calls_of frame) frames, $(own_loads) loads, status $status)"
  exit 1
fi
first=$(own_loads)
started=$SECONDS
sdl_thread=
loads=$first bytes=$(out_bytes)
load_seen=$SECONDS frame_seen=$SECONDS
stuck=
while [ $((loads - first)) -lt "$reloads" ]; do
  sleep 1
  sound_pid=$(tr -d ' ' < "/proc/$intro_pid/task/$intro_pid/children" 2>/dev/null)
  [ -n "$sdl_thread" ] || sdl_thread=$(grep -l '^SDLAudio' /proc/"${sound_pid:-none}"/task/*/comm 2>/dev/null | head -n 1)
  now_loads=$(own_loads) now_bytes=$(out_bytes)
  [ "$now_loads" -gt "$loads" ] && load_seen=$SECONDS
  [ "$now_bytes" -gt "$bytes" ] && frame_seen=$SECONDS
  loads=$now_loads bytes=$now_bytes
  running "$intro_pid" || { stuck="intro ended"; break; }
  [ $((SECONDS - load_seen)) -ge "$stuck_after" ] && { stuck="no reload for ${stuck_after}s"; break; }
  [ $((SECONDS - frame_seen)) -ge "$stuck_after" ] && { stuck="no frame for ${stuck_after}s"; break; }
done
end_intro INT
check_signal_death "SDL over ALSA" INT 2
note "SDL over ALSA: $((loads - first)) reloads in $((SECONDS - started))s, $bytes bytes of stdout"
# libmikmod falls through to its own ALSA driver when SDL's cannot start; that one mixes
# in the sound process's own thread and proves nothing here.
[ -n "$sdl_thread" ] || fail "SDL over ALSA: the sound process had no SDL audio thread; SDL's driver did not play"
if [ -n "$stuck" ]; then
  fail "SDL over ALSA: $stuck, after $((loads - first)) reloads (last calls: $(calls_tail))"
else
  pass "SDL over ALSA: $reloads reloads in $((SECONDS - started))s, the reloads and the frames never still for ${stuck_after}s"
fi
exit $failed
