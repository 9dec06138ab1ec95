# The music report's --check both ways: a made-up module that meets every goal passes;
# each variant of it that breaks one goal fails with that goal named, and so does the
# short test module with what it lacks; a module that cannot be loaded is an error, not
# a verdict.
# Usage: report_check.sh MUSIC_REPORT REPORT_FIXTURE SHORT_XM
report=$1
fixture=$2
short_xm=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failed=1; }

# expect NAME MODULE STATUS [LINE...]: --check on MODULE exits with STATUS and prints
# each LINE (a fixed string) among its failures.
expect() {
  local name=$1 module=$2 status=$3 line
  shift 3
  "$report" --check "$module" > "$work/$name.out" 2> "$work/$name.err"
  local got=$?
  if [ "$got" = "$status" ]; then
    pass "$name: exit status $got"
  else
    fail "$name: exit status $got, expected $status"
    tail -n 40 "$work/$name.out" "$work/$name.err"
  fi
  for line in "$@"; do
    if grep -q -F -- "$line" "$work/$name.out"; then
      pass "$name: $line"
    else
      fail "$name: no \"$line\" in the report"
    fi
  done
}

"$fixture" "$work/meets.xm" || { echo "FAIL: report_fixture failed"; exit 1; }
expect meets "$work/meets.xm" 0 "0 goals failed"

# variant: the failures it must name.
cases=(
  "short|FAILED: length until the module ends 80.|FAILED: distinct patterns played 8 "
  "mono|FAILED: left/right correlation 1.000"
  "click|FAILED: note check 2 bass C-2: click"
  "detuned|FAILED: note check 2 bass C-2: tuning 20."
  "aliased|FAILED: note check 1 lead C-5: off-harmonic -2"
  "cut|FAILED: clicks, channel 1 alone 20 at 2.50 s"
  "dark|FAILED: energy above 12 kHz -5"
  "lopsided|FAILED: L/R level, the 10 s window leaning most +"
  "flat|FAILED: climax: loudest 3 s, second half over first -0.0 LU|FAILED: climax: highest note, first / second half E-5 / E-5"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -a fields <<< "$entry"
  variant=${fields[0]}
  "$fixture" "$work/$variant.xm" "$variant" || { fail "report_fixture $variant failed"; continue; }
  expect "$variant" "$work/$variant.xm" 1 "${fields[@]:1}"
done
# The aliased lead leaves the bass alone.
if grep -q -F "FAILED: note check 2 bass" "$work/aliased.out"; then fail "aliased: the bass failed too"; fi

# The composer's short test module: 1.9 s of one pattern without effects.
expect short_xm "$short_xm" 1 "FAILED: length until the module ends 1.9" "FAILED: distinct patterns played 1 " \
  "FAILED: kinds of effects (effect and volume column) 0 "

expect missing "$work/none.xm" 2
grep -q "Could not open requested file" "$work/missing.err" && pass "missing: the library's reason" ||
  fail "missing: no reason on stderr: $(cat "$work/missing.err")"
exit $failed
