#!/usr/bin/env bash
# Instructions per frame and per cell of intro_silent, counted by callgrind with no pause
# between frames and the clock frozen at 2026-01-01 00:00:00 UTC (the scene's random
# draws follow the clock, so every run draws the same frames). A frame's cost is the
# growth of the whole run's total from N to 2N frames divided by the frames added, so
# start-up cancels. Frames are counted as calls of fflush: one per frame, and a fixed
# number in the dialogue, which the difference also cancels.
# Usage: bench/callgrind_frame.sh [--frames N] [--functions|--parts] PATH/TO/intro_silent
#        [WIDTHxHEIGHT ...]
# Sizes default to 80x25. The frames counted are frames N + 1 to 2N; N defaults to enough
# frames for some hundred thousand cells, at least 20. The fans' lines, and with them the
# cost of a frame, change from frame to frame: at 1000x500 they run through a cycle of
# 1000 frames, which --frames 1000 counts whole (a few minutes under callgrind).
# --functions adds each function's own instructions per frame; --parts the frame's parts,
# each the whole cost of the function that does it, callees included: clearing
# (screen_clear), lines (fan_draw), scrollers (scroller_draw), logos (swarm_draw),
# printing (screen_print, the write included) and the rest of the loop; on a build
# without debug information, such as the release preset's, in which callgrind lists each
# function once rather than once per source file inlined into it.
set -euo pipefail
functions=0
parts=0
frames_asked=
if [ "${1:-}" = --frames ]; then
  frames_asked=${2:?usage: $0 [--frames N] [--functions|--parts] PATH/TO/intro_silent [WIDTHxHEIGHT ...]}
  [[ "$frames_asked" =~ ^[1-9][0-9]*$ ]] || { echo "--frames takes a positive number" >&2; exit 1; }
  shift 2
fi
case "${1:-}" in
  --functions) functions=1 && shift ;;
  --parts) parts=1 && shift ;;
esac
program=${1:?usage: $0 [--frames N] [--functions|--parts] PATH/TO/intro_silent [WIDTHxHEIGHT ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(80x25)

command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
faketime_library=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -r "$candidate" ] && faketime_library=$candidate && break
done
[ -n "$faketime_library" ] || { echo "libfaketime is not installed" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Runs the program under callgrind until the reader has taken about n frames; the
# reader then leaves, SIGPIPE ends the program, and callgrind still writes its counts.
# Prints: frames flushed (dialogue included), total instructions.
measure() {
  local width=$1 height=$2 n=$3 out=$dir/callgrind.$1x$2.$3
  printf '5\n%s\n%s\n5\n2000000\n' "$width" "$height" |
    env LD_PRELOAD="$faketime_library" TZ=UTC FAKETIME="2026-01-01 00:00:00" \
      FAKETIME_DONT_FAKE_MONOTONIC=1 \
      valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
      --callgrind-out-file="$out" "$program" 2>/dev/null |
    head -c $((2048 + n * width * height)) >/dev/null || true
  awk '
    /^cfn=/ { flush = ($0 == "cfn=fflush") }
    /^calls=/ && flush { split(substr($0, 7), c, " "); flushes += c[1]; flush = 0 }
    /^totals:/ { total = $2 }
    END { print flushes, total }
  ' "$out"
}

# Each function's own instructions in a run: count, then file:function.
own_counts() {
  callgrind_annotate --inclusive=no --threshold=100 "$1" |
    awk 'match($0, /^ *[0-9,]+ \( *[0-9.]+%\)  /) {
           count = $1; gsub(",", "", count)
           name = substr($0, RLENGTH + 1); sub(/ \[[^]]*\]$/, "", name)
           print count "\t" name }'
}

# The run's instructions in each part of the frame, callees included: part, count.
part_counts() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" |
    awk 'match($0, /^ *[0-9,]+ \( *[0-9.]+%\)  /) {
           count = $1; gsub(",", "", count)
           name = substr($0, RLENGTH + 1); sub(/^[^:(]*:/, "", name)
           part = ""
           if (name ~ /^screen_clear\(/) part = "clearing"
           else if (name ~ /^fan_draw\(/) part = "lines"
           else if (name ~ /^scroller_draw\(/) part = "scrollers"
           else if (name ~ /^swarm_draw\(/) part = "logos"
           else if (name ~ /^screen_print\(/) part = "printing"
           if (part != "") sum[part] += count }
         END { for (part in sum) print part, sum[part] }'
}

for size in "${sizes[@]}"; do
  width=${size%x*}
  height=${size#*x}
  cells=$((width * height))
  # Enough frames that the small sizes add up to some hundred thousand cells.
  frames=$((200000 / cells))
  [ "$frames" -ge 20 ] || frames=20
  [ -z "$frames_asked" ] || frames=$frames_asked
  read -r f1 total1 < <(measure "$width" "$height" "$frames")
  read -r f2 total2 < <(measure "$width" "$height" $((2 * frames)))
  if [ "$f2" -le "$f1" ]; then
    echo "intro_silent at $width x $height: no frames counted" >&2
    exit 1
  fi
  awk -v w="$width" -v h="$height" -v f1="$f1" -v f2="$f2" -v t1="$total1" -v t2="$total2" '
    BEGIN {
      per_frame = (t2 - t1) / (f2 - f1)
      printf "intro_silent at %d x %d: %.0f instructions per frame, %.2f per cell (%d more frames)\n",
        w, h, per_frame, per_frame / (w * h), f2 - f1
    }'
  if [ "$functions" = 1 ]; then
    # The functions whose own count grows by at least 0.5 % of a frame.
    join -t $'\t' -1 2 -2 2 -a 2 -e 0 -o 1.1,2.1,0 \
      <(own_counts "$dir/callgrind.${width}x${height}.$frames" | sort -t $'\t' -k 2) \
      <(own_counts "$dir/callgrind.${width}x${height}.$((2 * frames))" | sort -t $'\t' -k 2) |
      awk -F '\t' -v added=$((f2 - f1)) -v t=$((total2 - total1)) '
        { growth = ($2 - $1) / added; if (growth * added >= 0.005 * t) printf "%10.0f  %s\n", growth, $3 }' |
      sort -rn
  fi
  if [ "$parts" = 1 ]; then
    # Each part's growth per added frame; the rest is the frame's total less the parts.
    join <(part_counts "$dir/callgrind.${width}x${height}.$frames" | sort) \
         <(part_counts "$dir/callgrind.${width}x${height}.$((2 * frames))" | sort) |
      awk -v added=$((f2 - f1)) -v t=$((total2 - total1)) -v cells="$cells" '
        { growth[$1] = ($3 - $2) / added; sum += growth[$1] }
        END {
          n = split("clearing lines scrollers logos printing", order, " ")
          for (i = 1; i <= n; ++i) {
            part = order[i]
            if (!(part in growth)) {
              printf "  %-10s not counted: no function of its own\n", part
              continue
            }
            printf "  %-10s %9.0f per frame  %5.2f per cell\n", part, growth[part],
              growth[part] / cells
          }
          rest = t / added - sum
          printf "  %-10s %9.0f per frame  %5.2f per cell\n", "the rest", rest, rest / cells
        }'
  fi
done
