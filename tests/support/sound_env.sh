# Sourced by the shell tests that run intro: isolate_sound keeps the caller's sound
# setup out of the run: no server address, no SDL choice, no per-user PulseAudio state,
# and no client that spawns a server of its own. Needs $work, a private folder.
isolate_sound() {
  unset PULSE_SERVER PULSE_SINK PULSE_COOKIE PULSE_RUNTIME_PATH SDL_AUDIODRIVER SDL_DISKAUDIOFILE
  unset AUDIODEV ALSA_CONFIG_PATH
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  printf 'autospawn = no\n' > "$work/client.conf"
  export PULSE_CLIENTCONFIG=$work/client.conf
}
