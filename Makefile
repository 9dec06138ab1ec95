# Thin wrappers over the CMake presets; each target installs what it needs first.
.PHONY: run run-silent build test test-release test-asan test-package package bench clean

run: build
	cd build/release/bin && ./intro

run-silent: build
	cd build/release/bin && ./intro_silent

build:
	tools/install-deps.sh build
	cmake --preset release
	cmake --build --preset release

# The whole test suite, in the optimised build and under the sanitizers.
test:
	tools/install-deps.sh test
	$(MAKE) test-release test-asan test-package

test-release:
	cmake --preset release
	cmake --build --preset release
	ctest --preset release

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# The package's build is the release build with Debian's hardening flags. Their stack
# protector guards only functions with arrays on the stack, and intro_silent has none
# left; guarding every function leaves no program of the package without a canary.
debian_flags = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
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

# Instructions per frame and per cell, counted by callgrind with the clock frozen, then
# the frame benchmark's timings.
bench: build
	tools/install-deps.sh bench
	bench/callgrind_frame.sh --functions build/release/bin/intro_silent 80x25 200x60 1000x500
	build/release/bin/frame_bench

clean:
	rm -rf build
