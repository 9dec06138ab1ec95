# stall_watch reports a moment when one processor stood still, not only the whole
# machine: a thread on a processor the host stopped stands still with it. Stands in for
# the host: a spinner at a real-time priority above the watcher's, pinned to one
# processor, holds that processor for 100 ms while the others run on.
# Usage: stall_watch.sh STALL_WATCH
watch_bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v chrt > /dev/null && command -v taskset > /dev/null || { echo "SKIP: no chrt or taskset"; exit 77; }
"$watch_bin" "$work/stalls" &
watcher=$!
sleep 0.3
# Spins in one process for 100 ms: a sleep would let the watcher run.
chrt -f 50 taskset -c 0 bash -c 'end=$(( ${EPOCHREALTIME/./} + 100000 )); while (( ${EPOCHREALTIME/./} < end )); do :; done' \
  || { kill -TERM "$watcher"; wait "$watcher"; echo "SKIP: real-time priority refused"; exit 77; }
spun_to=$EPOCHREALTIME
sleep 0.3
kill -TERM "$watcher"
wait "$watcher" || { echo "FAIL: stall_watch failed"; exit 1; }
grep -q '^priority real-time' "$work/stalls" || { echo "SKIP: real-time priority refused"; exit 77; }
sed 's/^/  /' "$work/stalls"
# A stall that covers the spin's last 90 ms, to within 20 ms of its end (a stall of the
# host's own may join it on either side).
if awk -v end="$spun_to" '$1 == "stall" && $2 <= end - 0.09 && $3 >= end - 0.02 { found = 1 }
      END { exit !found }' "$work/stalls"; then
  echo "ok: the 100 ms one processor stood still is a stall"
else
  echo "FAIL: no stall covering the 90 ms before $spun_to"
  exit 1
fi
