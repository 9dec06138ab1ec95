# lintian on the package: no error, and no warning beyond those listed here with the
# reason they stay.
# Usage: lintian.sh PACKAGE.deb
source "$(dirname "$0")/lib.sh"
need lintian
lintian --no-cfg --display-level '>=info' "$1" > "$work/lintian" 2>&1
lintian_status=$?
cat "$work/lintian"
# An upload to the Debian archive would close its "intent to package" bug in the first
# changelog entry; this package is not uploaded there, so there is no bug to close.
accepted_warnings=(initial-upload-closes-no-bugs)
if grep -q '^E: ' "$work/lintian"; then
  fail "lintian reports errors"
elif [ "$lintian_status" -ne 0 ]; then
  fail "lintian failed (status $lintian_status)"
else
  pass "no lintian error"
fi
while read -r line; do
  tag=$(awk '{print $3}' <<< "$line")
  if printf '%s\n' "${accepted_warnings[@]}" | grep -qx -- "$tag"; then
    note "accepted: $line"
  else
    fail "lintian warning: $line"
  fi
done < <(grep '^W: ' "$work/lintian")
exit $failed
