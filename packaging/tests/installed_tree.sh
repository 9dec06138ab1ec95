# An installed tree, made by `cmake --install` into a temporary DESTDIR or by unpacking
# the .deb into a temporary folder: every file in its place, and both commands started
# from an unrelated folder, through the PATH and through a symbolic link elsewhere.
# Usage: installed_tree.sh destdir BUILD_DIR | installed_tree.sh deb PACKAGE.deb
source "$(dirname "$0")/lib.sh"
need sox
case "$1" in
  destdir)
    prefix=/usr/local
    DESTDIR=$work/root cmake --install "$2" --prefix "$prefix" > "$work/install.log" ||
      { cat "$work/install.log"; fail "cmake --install failed"; exit 1; } ;;
  deb)
    prefix=/usr
    dpkg-deb -x "$2" "$work/root" || { fail "dpkg-deb -x $2 failed"; exit 1; } ;;
  *) echo "usage: $0 destdir BUILD_DIR | deb PACKAGE.deb" >&2; exit 2 ;;
esac
root=$work/root$prefix
echo "installed tree: $root"

# Path under the prefix, then the file type and mode it must have (a link names its target).
expected_files=(
  "games/tarvel-lines regular 755"
  "games/tarvel-lines-silent regular 755"
  "lib/games/tarvel-lines/intro regular 755"
  "lib/games/tarvel-lines/intro_silent regular 755"
  "share/games/tarvel-lines/vantro.xm regular 644"
  "share/man/man6/tarvel-lines.6.gz regular 644"
  "share/man/man6/tarvel-lines-silent.6.gz link tarvel-lines.6.gz"
  "share/doc/tarvel-lines/copyright regular 644"
  "share/doc/tarvel-lines/changelog.Debian.gz regular 644"
  "share/doc/tarvel-lines/README.md regular 644"
)
for entry in "${expected_files[@]}"; do
  read -r path kind detail <<< "$entry"
  file=$root/$path
  if [ "$kind" = link ]; then
    if [ -L "$file" ] && [ "$(readlink "$file")" = "$detail" ]; then
      pass "$path links to $detail"
    else
      fail "$path is not a link to $detail"
    fi
  elif [ -f "$file" ] && [ ! -L "$file" ] && [ "$(stat -c %a "$file")" = "$detail" ]; then
    pass "$path, mode $detail"
  else
    fail "$path: missing, or not a file of mode $detail ($(stat -c '%F %a' "$file" 2>&1))"
  fi
done

# The tree holds nothing else.
(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) > "$work/found"
printf '%s\n' "${expected_files[@]}" | cut -d' ' -f1 | sort > "$work/expected"
if extra=$(comm -23 "$work/found" "$work/expected") && [ -z "$extra" ]; then
  pass "no other files installed"
else
  fail "files installed beyond the expected ones: $extra"
fi

# A user's shell finds the command on the PATH; another links it into a folder of theirs.
PATH=$root/games:$PATH play_installed "tarvel-lines on the PATH" tarvel-lines
mkdir -p "$work/bin"
ln -s "$root/games/tarvel-lines-silent" "$work/bin/tarvel-lines-silent"
run_silent_installed "tarvel-lines-silent through a link" "$work/bin/tarvel-lines-silent"
ln -s "$root/games/tarvel-lines" "$work/bin/tarvel-lines"
play_installed "tarvel-lines through a link" "$work/bin/tarvel-lines"
exit $failed
