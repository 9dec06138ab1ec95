# The frame in the README is the one intro_silent draws: frame 276 at 80 x 25 with the
# clock frozen as docs/make-pictures.sh freezes it (the frames do not depend on the rate,
# so a fast one gets there quickly).
# Usage: readme_frame_test.sh INTRO_SILENT README
intro_silent=$1
readme=$2
faketime_library=/usr/lib/$(gcc -print-multiarch)/faketime/libfaketime.so.1
[ -r "$faketime_library" ] || { echo "SKIP: libfaketime is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frame=276
size=$((80 * 25))
printf '1\n5\n1000\n' > "$work/answers"
# head takes what is needed and so ends the run; SIGINT ends it after 20 s at the latest.
timeout --signal=INT --kill-after=3 20 env LD_PRELOAD=$faketime_library TZ=UTC \
  FAKETIME="2026-01-01 00:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1 \
  "$intro_silent" < "$work/answers" 2> /dev/null | head -c $((1000 + (frame + 1) * size)) > "$work/out"
start=$(($(grep -a -b -o '?' "$work/out" | head -n 3 | tail -n 1 | cut -d: -f1) + 1))
if [ $(($(stat -c %s "$work/out") - start)) -lt $(((frame + 1) * size)) ]; then
  echo "FAIL: the run printed fewer than $((frame + 1)) frames"
  exit 1
fi
# Each row is a newline and 79 characters; the README shows them without trailing blanks.
tail -c +$((start + 1 + frame * size)) "$work/out" | head -c "$size" | tail -c +2 |
  sed 's/ *$//' > "$work/actual"
echo >> "$work/actual"
awk '/^```$/ { n++; next } n == 1' "$readme" > "$work/shown"
if diff "$work/shown" "$work/actual" > "$work/diff"; then
  echo "ok: the README shows frame $frame of a frozen-clock run"
else
  echo "FAIL: the README's frame differs from frame $frame of the run:"
  cat "$work/diff"
  exit 1
fi
