# The manual page renders at 80 columns without a warning, and its NAME line names both
# commands, so whatis and apropos find each.
# Usage: man_page.sh PAGE
source "$(dirname "$0")/lib.sh"
need man lexgrog
if MANWIDTH=80 man --warnings -l "$1" > "$work/page" 2> "$work/warnings" && [ ! -s "$work/warnings" ] &&
   grep -q '^NAME' "$work/page"; then
  pass "the page renders without warnings"
else
  fail "man --warnings: $(cat "$work/warnings")"
fi
whatis=$(lexgrog "$1" 2>&1)
echo "$whatis"
for command in tarvel-lines tarvel-lines-silent; do
  if grep -q -E "[\"(, ]$command[,)]? " <<< "$whatis"; then
    pass "the NAME line names $command"
  else
    fail "the NAME line does not name $command"
  fi
done
exit $failed
