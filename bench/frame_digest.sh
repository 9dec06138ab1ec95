#!/usr/bin/env bash
# A digest of the first 2048 + FRAMES x WIDTH x HEIGHT bytes of intro_silent's output (the
# dialogue, under 2 KiB, then about FRAMES frames) with the clock frozen at 2026-01-01
# 00:00:00 UTC, so that two builds can be shown to print the same bytes: run it on both
# and compare the lines. 8073 frames show the whole scroll text at every cursor phase.
# Usage: bench/frame_digest.sh PATH/TO/intro_silent [WIDTHxHEIGHT:FRAMES ...]
set -euo pipefail
program=${1:?usage: $0 PATH/TO/intro_silent [WIDTHxHEIGHT:FRAMES ...]}
shift
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(1x1:500 1x4:500 4x1:500 7x3:9000 40x24:9000 80x25:9000 200x60:9000 1000x500:200
                              33000x8:40)

faketime_library=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -r "$candidate" ] && faketime_library=$candidate && break
done
[ -n "$faketime_library" ] || { echo "libfaketime is not installed" >&2; exit 1; }

for run in "${runs[@]}"; do
  size=${run%:*}
  frames=${run#*:}
  width=${size%x*}
  height=${size#*x}
  digest=$(printf '5\n%s\n%s\n5\n2000000\n' "$width" "$height" |
    env LD_PRELOAD="$faketime_library" TZ=UTC FAKETIME="2026-01-01 00:00:00" \
      FAKETIME_DONT_FAKE_MONOTONIC=1 "$program" |
    head -c $((2048 + frames * width * height)) | sha256sum) || true
  echo "$width x $height, $frames frames: ${digest%% *}"
done
