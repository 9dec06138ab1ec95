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

# Names that the user gives in the environment mean the folder the command was started
# in, relative ones too, and nothing is ever written into the installed tree. Each case:
# words for env on top of play_installed's environment (-u first), then after the bar
# what must appear in the starting folder, or must not with a '!' before it. SDL has no
# driver "none", so its start fails and OpenAL gets its turn.
environment_cases=(
  "SDL_AUDIODRIVER=disk | sdlaudio.raw"
  "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=take.raw | take.raw"
  "-u PULSE_SERVER SDL_AUDIODRIVER=disk PULSE_RUNTIME_PATH=pulse-run | pulse-run"
  "-u PULSE_SERVER SDL_AUDIODRIVER=disk XDG_RUNTIME_DIR=run | run/pulse"
  # The client's configuration names the server, so the client makes no runtime folder.
  "-u PULSE_SERVER SDL_AUDIODRIVER=disk PULSE_CLIENTCONFIG=client.conf PULSE_RUNTIME_PATH=pulse-run | !pulse-run"
  "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=alsa.conf | alsa.raw"
  "SDL_AUDIODRIVER=none ALSOFT_CONF=alsoft.conf ALSOFT_LOGFILE=openal.log | alsoft.wav openal.log"
  "SDL_AUDIODRIVER=none XDG_CONFIG_HOME=config | config.wav"
  "SDL_AUDIODRIVER=none HOME=home | home.wav"
  "SDL_AUDIODRIVER=disk LD_DEBUG=files LD_DEBUG_OUTPUT=loader | loader.*"
)

# The configurations those cases name, in the starting folder DIR. OpenAL's and ALSA's
# write the sound to a file there by its absolute name, so that file appears only if its
# configuration was read; the PulseAudio client's names a server that does not exist.
write_configurations() {
  local dir=$1 place
  mkdir -p "$dir/config" "$dir/home"
  for place in alsoft.conf:alsoft config/alsoft.conf:config home/.alsoftrc:home; do
    printf '[general]\ndrivers = wave\n[wave]\nfile = %s\n' "$dir/${place#*:}.wav" > "$dir/${place%:*}"
  done
  printf 'pcm.!default { type file slave.pcm null file "%s" format raw }\npcm.null { type null }\n' \
    "$dir/alsa.raw" > "$dir/alsa.conf"
  printf 'autospawn = no\ndefault-server = unix:%s\n' "$work/no-server" > "$dir/client.conf"
}

# Every file and folder of the installed tree with its size and time of change.
tree_listing() { find "$work/root" -printf '%P %y %s %T@\n' | sort; }

case_number=0
for entry in "${environment_cases[@]}"; do
  read -r -a environment <<< "${entry%%|*}"
  read -r -a expected <<< "${entry#*|}"
  what="tarvel-lines with ${environment[*]}"
  case_number=$((case_number + 1))
  elsewhere=$work/case-$case_number
  write_configurations "$elsewhere"
  tree_listing > "$work/tree-before"
  isolate_sound
  export PULSE_SERVER=unix:$work/no-server
  run_command 2 '4\n1\n' env "${environment[@]}" "$root/games/tarvel-lines"
  unset PULSE_SERVER
  check_frames "$what" $'\e[31m' 5 $((40 * 24))
  for path in "${expected[@]}"; do
    if [ "${path#!}" != "$path" ]; then
      if compgen -G "$elsewhere/${path#!}" > /dev/null; then
        fail "$what: ${path#!} appeared in the starting folder"
      else
        pass "$what: no ${path#!} in the starting folder"
      fi
    elif compgen -G "$elsewhere/$path" > /dev/null; then
      pass "$what: $path in the starting folder"
    else
      fail "$what: no $path in the starting folder"
    fi
  done
  if changes=$(tree_listing | diff "$work/tree-before" -); then
    pass "$what: the installed tree is unchanged"
  else
    fail "$what: the installed tree changed: $(grep '^>' <<< "$changes" | cut -d' ' -f2 | xargs)"
  fi
done
exit $failed
