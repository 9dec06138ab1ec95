#!/usr/bin/env bash
# Builds the tree, tests and benchmark included, the ways users and packagers build it
# without the presets, one configuration at a time in a fresh folder, and prints one
# line per build: the outcome and the number of warnings in its log.
#   tools/build-matrix.sh                 every configuration
#   tools/build-matrix.sh gcc-release ... only those named
# Logs stay in $BUILD_MATRIX_DIR (default: a new folder under /tmp), build trees do not.
# Exits non-zero when a build fails or warns.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

all_configurations=(gcc-default gcc-debug gcc-release gcc-relwithdebinfo gcc-minsizerel
                    gcc-release-lto gcc-debian gcc-debian-werror clang-release)

# Prints the configuration's environment assignments and cmake arguments, one a line;
# the environment lines start with "env ".
configuration() {
  case "$1" in
    gcc-default) ;;
    gcc-debug) echo -DCMAKE_BUILD_TYPE=Debug ;;
    gcc-release) echo -DCMAKE_BUILD_TYPE=Release ;;
    gcc-relwithdebinfo) echo -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    gcc-minsizerel) echo -DCMAKE_BUILD_TYPE=MinSizeRel ;;
    gcc-release-lto) printf '%s\n' -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON ;;
    gcc-debian | gcc-debian-werror)
      # As a Debian package build passes them; CMake ignores CPPFLAGS, so debhelper
      # appends them to the compiler flags, and so does this.
      local cppflags
      cppflags=$(dpkg-buildflags --get CPPFLAGS)
      echo "env CFLAGS=$(dpkg-buildflags --get CFLAGS) $cppflags"
      echo "env CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) $cppflags"
      echo "env LDFLAGS=$(dpkg-buildflags --get LDFLAGS)"
      echo -DCMAKE_BUILD_TYPE=None
      [ "$1" = gcc-debian ] || echo -DINTRO_WARNINGS_AS_ERRORS=ON
      ;;
    clang-release) printf '%s\n' "env CC=clang" "env CXX=clang++" -DCMAKE_BUILD_TYPE=Release ;;
    *) echo "unknown configuration: $1 (known: ${all_configurations[*]})" >&2; return 1 ;;
  esac
}

configurations=("$@")
[ ${#configurations[@]} -gt 0 ] || configurations=("${all_configurations[@]}")
for name in "${configurations[@]}"; do configuration "$name" >/dev/null; done

log_dir=${BUILD_MATRIX_DIR:-$(mktemp -d /tmp/build-matrix.XXXXXX)}
mkdir -p "$log_dir"
jobs=$(nproc)
status=0
printf '%-20s %-7s %s\n' configuration result warnings
for name in "${configurations[@]}"; do
  build_dir=$(mktemp -d "$log_dir/$name.XXXXXX")
  log=$log_dir/$name.log
  environment=(env -u CC -u CXX -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS)
  arguments=()
  while IFS= read -r line; do
    case "$line" in
      env\ *) environment+=("${line#env }") ;;
      ?*) arguments+=("$line") ;;
    esac
  done < <(configuration "$name")
  result=ok
  if ! { "${environment[@]}" nice cmake -S "$source_dir" -B "$build_dir" "${arguments[@]}" &&
         "${environment[@]}" nice cmake --build "$build_dir" --parallel "$jobs"; } >"$log" 2>&1; then
    result=failed
    status=1
  fi
  warnings=$(grep -c -E 'warning:|CMake Warning' "$log" || true)
  [ "$warnings" -eq 0 ] || status=1
  printf '%-20s %-7s %s\n' "$name" "$result" "$warnings"
  rm -rf "$build_dir"
done
echo "logs: $log_dir"
exit $status
