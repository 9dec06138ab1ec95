# The package as a Debian user gets it: installed with apt-get, the command started from
# an unrelated folder, the package removed again. Only where CI=true, on a machine that
# is thrown away afterwards.
# Usage: apt_install.sh PACKAGE.deb
source "$(dirname "$0")/lib.sh"
deb=$(readlink -f "$1")
[ "${CI:-}" = true ] ||
  skip "installs the package system-wide with apt-get; runs only where CI=true, on a machine that is thrown away"
need sox apt-get dpkg-query man
if dpkg-query -W -f='${Status}' tarvel-lines 2>/dev/null | grep -q 'install ok installed'; then
  skip "tarvel-lines is installed already; removing it afterwards would change this machine"
fi
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

remove_package() { "${sudo[@]}" apt-get purge -y tarvel-lines > "$work/purge.log" 2>&1; }
cleanup_hooks+=(remove_package)
if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "$deb" \
     > "$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  fail "apt-get install $deb failed"
  exit 1
fi
pass "apt-get installed $deb"

# /usr/games is on every user's PATH on Debian, though not always on root's.
PATH=/usr/games:$PATH play_installed "installed tarvel-lines" tarvel-lines
PATH=/usr/games:$PATH run_silent_installed "installed tarvel-lines-silent" tarvel-lines-silent
for page in tarvel-lines tarvel-lines-silent; do
  if man -w 6 "$page" > /dev/null 2>&1; then
    pass "man 6 $page finds the manual page"
  else
    fail "man 6 $page finds no manual page"
  fi
done

remove_package
if dpkg-query -W -f='${Status}' tarvel-lines 2>/dev/null | grep -q 'install ok installed' ||
   [ -e /usr/games/tarvel-lines ] || [ -e /usr/share/games/tarvel-lines ]; then
  fail "tarvel-lines is still installed after apt-get purge"
else
  pass "apt-get purge removed the package"
fi
exit $failed
