#!/usr/bin/env bash
# Installs the Debian packages that building (`build`), making the .deb (`package`), or
# also testing (`test`) or measuring (`bench`), needs, but only those that are missing,
# so a prepared machine is left alone.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libmikmod-dev libfftw3-dev)
package_packages=(dpkg-dev file)
test_packages=(faketime strace valgrind pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus sox
               util-linux coreutils binutils lintian devscripts man-db clang libclang-rt-14-dev
               libebur128-dev libfftw3-dev)
bench_packages=(faketime valgrind linux-perf libebur128-dev libfftw3-dev)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  bench) wanted=("${build_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: $0 [build|package|test|bench]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
