# Thin wrappers over the CMake presets; each target installs what it needs first.
.PHONY: run run-silent build test test-release test-asan bench clean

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
	$(MAKE) test-release test-asan

test-release:
	cmake --preset release
	cmake --build --preset release
	ctest --preset release

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# Instructions per frame and per cell, counted by callgrind with the clock frozen, then
# the frame benchmark's timings.
bench: build
	tools/install-deps.sh bench
	bench/callgrind_frame.sh --functions build/release/bin/intro_silent 80x25 200x60 1000x500
	build/release/bin/frame_bench

clean:
	rm -rf build
