#!/usr/bin/env bash
# The music report: renders a module through libmikmod exactly as intro plays it and
# prints its figures beside the goals (length, patterns, effects, note-ons; loudness,
# loudness range, peak, clipping, DC, stereo correlation, top end; the note check of
# every pitched instrument at every note it plays). Builds nothing: the build must have
# made music_report, which it does where libebur128 and FFTW are installed
# (tools/install-deps.sh bench). With --check the status is 1 when a goal fails.
# Usage: bench/music_report.sh [--check] [BUILD_DIR [MODULE]]
#        (BUILD_DIR: build/release; MODULE: BUILD_DIR/bin/vantro.xm)
set -u
check=()
if [ "${1:-}" = --check ]; then
  check=(--check)
  shift
fi
build=${1:-build/release}
module=${2:-$build/bin/vantro.xm}
report=$build/bin/music_report
if [ ! -x "$report" ]; then
  echo "$report is missing: build it with libebur128 and FFTW installed (tools/install-deps.sh bench)" >&2
  exit 2
fi
exec "$report" "${check[@]}" "$module"
