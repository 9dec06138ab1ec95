# intro through SDL over an ALSA device that never blocks, with a module that ends every
# 15 ms, for a minute: SDL's audio thread mixes as fast as it can, under its device lock
# and the library's, while the sound thread restarts the module thousands of times. A
# restart that takes the two locks in the other order than SDL's thread waits on it for
# ever, and the music stops for good (the frames go on). Every call into libmikmod is
# logged by the preloaded mikmod_calls; the reloads and the frames must keep coming in
# every tenth of the run. The ThreadSanitizer build runs it (see CMakeLists.txt).
# Usage: sdl_restarts.sh INTRO SHORT_XM LONG_XM BLIP_XM   (MIKMOD_CALLS: the logger)
source "$(dirname "$0")/lib.sh"
setup "$@"
source "$(dirname "$0")/calls_lib.sh"
need_calls
need awk
blip_xm=$4
[ -f "$blip_xm" ] || { echo "FAIL: no module at $blip_xm"; exit 1; }
run_seconds=60
windows=10

sdl_over_alsa_never_blocking
cp "$blip_xm" "$rundir/vantro.xm"

# The module's loads in intro itself, not in the probe it forks to try the output.
own_loads() { echo $(($(calls_of Player_Load) - $(calls_of Player_Load child))); }

# 40 x 24 at 10 fps. From the first reload on, every tenth of the run: the reloads so
# far and the bytes of stdout. The module starts with the first frame, once the sound
# thread has opened the output and loaded it, which under ThreadSanitizer beside two CPU
# hogs took more than 6 s after the first frame (and up to 7 s to reach that frame).
start_intro '4\n1\n'
for ((i = 0; i < 450; i++)); do
  [ "$(calls_of frame)" != 0 ] && [ "$(own_loads)" -ge 2 ] && break
  sleep 0.1
done
if [ "$(calls_of frame)" = 0 ] || [ "$(own_loads)" -lt 2 ]; then
  end_intro INT
  fail "SDL over ALSA: no frame and reload within 45 s of the start ($(calls_of frame) frames, $(own_loads) loads)"
  exit 1
fi
declare -a loads=("$(own_loads)") bytes=("$(stat -c %s "$work/out" 2>/dev/null || echo 0)")
sdl_thread=
for ((i = 1; i <= windows; i++)); do
  sleep $((run_seconds / windows))
  [ -n "$sdl_thread" ] || sdl_thread=$(grep -l '^SDLAudio' /proc/"$intro_pid"/task/*/comm 2>/dev/null | head -n 1)
  loads+=("$(own_loads)")
  bytes+=("$(stat -c %s "$work/out" 2>/dev/null || echo 0)")
done
end_intro INT
check_signal_death "SDL over ALSA" INT 2
note "SDL over ALSA: reloads so far every $((run_seconds / windows)) s: ${loads[*]:1}; bytes of stdout: ${bytes[*]:1}"
# libmikmod falls through to its own ALSA driver when SDL's cannot start; that one mixes
# on the sound thread and proves nothing here.
[ -n "$sdl_thread" ] || fail "SDL over ALSA: intro had no SDL audio thread; SDL's driver did not play"

# A window with no reload: the restarts stopped; with no frame: the frames stopped.
# Each window holds hundreds of restarts and 100 frames of 960 bytes on a quiet machine.
stopped_loads= stopped_frames=
for ((i = 1; i <= windows; i++)); do
  [ "${loads[i]}" -gt "${loads[i - 1]}" ] || stopped_loads+=" $i"
  [ $((bytes[i] - bytes[i - 1])) -ge $((25 * 960)) ] || stopped_frames+=" $i"
done
if [ -n "$stopped_loads" ]; then
  fail "SDL over ALSA: no reload in the tenths$stopped_loads of the run, after $((loads[windows] - 1)) reloads (last calls: $(calls_tail))"
else
  pass "SDL over ALSA: $((loads[windows] - 1)) reloads in ${run_seconds}s, some in every tenth"
fi
if [ -n "$stopped_frames" ]; then
  fail "SDL over ALSA: fewer than 25 frames in the tenths$stopped_frames of the run"
else
  pass "SDL over ALSA: 25 frames or more in every tenth of the run"
fi
exit $failed
