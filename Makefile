# Thin wrappers over the CMake presets; each target installs what it needs first.
.PHONY: run run-silent build test test-release test-asan test-fuzz fuzz bench clean

run: build
	cd build/release/bin && ./intro

run-silent: build
	cd build/release/bin && ./intro_silent

build:
	tools/install-deps.sh build
	cmake --preset release
	cmake --build --preset release

# The whole test suite, in the optimised build and under the sanitizers, then the fuzz
# targets for 30 s each.
test:
	tools/install-deps.sh test
	$(MAKE) test-release test-asan test-fuzz

test-release:
	cmake --preset release
	cmake --build --preset release
	ctest --preset release

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# Every fuzz target for 30 s on a copy of its seed corpus (Clang build in build/fuzz).
test-fuzz:
	fuzz/run.sh 30

# The same for FUZZ_SECONDS each, for example `make fuzz FUZZ_SECONDS=600`.
FUZZ_SECONDS ?= 60
fuzz:
	tools/install-deps.sh test
	fuzz/run.sh $(FUZZ_SECONDS)

# Instructions per frame and per cell, counted by callgrind with the clock frozen, then
# the frame benchmark's timings.
bench: build
	tools/install-deps.sh bench
	bench/callgrind_frame.sh --functions build/release/bin/intro_silent 80x25 200x60 1000x500
	build/release/bin/frame_bench

clean:
	rm -rf build
