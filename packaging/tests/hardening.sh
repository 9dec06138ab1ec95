# hardening-check on every program in the package: PIE, stack protector, fortified
# functions, full RELRO (read-only relocations and BIND_NOW) must all be present.
# Control-flow protection is not asked for: Debian 12's hardening flags do not include
# it, and its C runtime start files are not marked for it, so no program linked there
# (not even /usr/bin/ls) has it.
# Usage: hardening.sh PACKAGE.deb
source "$(dirname "$0")/lib.sh"
need hardening-check dpkg-deb
dpkg-deb -x "$1" "$work/root" || { fail "dpkg-deb -x $1 failed"; exit 1; }
required=("Position Independent Executable" "Stack protected" "Fortify Source functions"
          "Read-only relocations" "Immediate binding")
programs=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file")" = $'\x7fELF' ] || continue
  programs=$((programs + 1))
  name=${file#"$work/root"}
  hardening-check --nocfprotection "$file" > "$work/report"
  check_status=$?
  cat "$work/report"
  [ "$check_status" -eq 0 ] || fail "$name: hardening-check failed (status $check_status)"
  for feature in "${required[@]}"; do
    if grep -q -E "^ $feature: yes( |$)" "$work/report"; then
      pass "$name: $feature"
    else
      fail "$name: $feature is missing"
    fi
  done
done < <(find "$work/root" -type f -perm -u+x -print0)
# Both programs must have been among them.
[ "$programs" -ge 2 ] || fail "$programs programs found in the package, expected intro and intro_silent"
exit $failed
