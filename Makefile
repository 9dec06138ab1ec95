# Thin wrappers over the CMake presets and one plain CMake build; each target installs
# what it needs first.
.PHONY: run run-silent build test test-release test-asan test-tsan test-plain test-package test-fuzz fuzz package bench clean

run: build
	cd build/release/bin && ./intro

run-silent: build
	cd build/release/bin && ./intro_silent

build:
	tools/install-deps.sh build
	cmake --preset release
	cmake --build --preset release

# The whole test suite, in the optimised build and under the sanitizers; then a
# packager's build and its fast tests, the package, and the fuzz targets for 30 s each.
test:
	tools/install-deps.sh test
	$(MAKE) test-release test-asan test-tsan test-plain test-package test-fuzz

test-release:
	cmake --preset release
	cmake --build --preset release
	ctest --preset release

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# intro under ThreadSanitizer, with the tests of its sound process against SDL's thread.
test-tsan:
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

# Plain CMake as a Debian package build runs it: no preset, build type None, the flags
# of dpkg-buildflags (CMake ignores CPPFLAGS, so they join the compiler flags), and
# warnings as errors. The music tests, which need the machine to themselves, stay with
# the preset builds.
buildflags = dpkg-buildflags --get

test-plain:
	CFLAGS="$$($(buildflags) CFLAGS) $$($(buildflags) CPPFLAGS)" \
	CXXFLAGS="$$($(buildflags) CXXFLAGS) $$($(buildflags) CPPFLAGS)" \
	LDFLAGS="$$($(buildflags) LDFLAGS)" \
	cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=None -DINTRO_WARNINGS_AS_ERRORS=ON
	cmake --build build/plain --parallel 2
	ctest --test-dir build/plain --output-on-failure --label-exclude music --parallel 2

# The package's build is the release build with Debian's hardening flags. Their stack
# protector guards only functions with arrays on the stack, and intro_silent has none
# left; guarding every function leaves no program of the package without a canary.
debian_flags = DEB_BUILD_MAINT_OPTIONS=hardening=+all $(buildflags)
configure_package = cmake --preset package \
	-DCMAKE_C_FLAGS="$$($(debian_flags) CPPFLAGS) $$($(debian_flags) CFLAGS) -fstack-protector-all" \
	-DCMAKE_CXX_FLAGS="$$($(debian_flags) CPPFLAGS) $$($(debian_flags) CXXFLAGS) -fstack-protector-all" \
	-DCMAKE_EXE_LINKER_FLAGS="$$($(debian_flags) LDFLAGS)"

# The Debian package, build/package/tarvel-lines_*.deb.
package:
	tools/install-deps.sh package
	$(configure_package)
	cmake --build --preset package
	cd build/package && cpack

# Installs into a temporary folder, unpacks and checks the package; never touches the
# system (but installs it with apt-get and removes it again where CI=true).
test-package:
	$(configure_package)
	cmake --build --preset package
	ctest --preset package

# Every fuzz target for 30 s on a copy of its seed corpus (Clang build in build/fuzz).
test-fuzz:
	fuzz/run.sh 30

# The same for FUZZ_SECONDS each, for example `make fuzz FUZZ_SECONDS=600`.
FUZZ_SECONDS ?= 60
fuzz:
	tools/install-deps.sh test
	fuzz/run.sh $(FUZZ_SECONDS)

# Instructions per frame and per cell, in all and per part of the frame, counted by
# callgrind with the clock frozen, then the frame benchmark's timings.
bench: build
	tools/install-deps.sh bench
	bench/callgrind_frame.sh --parts build/release/bin/intro_silent 80x25 200x60 1000x500
	build/release/bin/frame_bench

clean:
	rm -rf build
