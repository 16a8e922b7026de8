# Three commands: `make run` opens Vell, `make test` runs every test, `make deb` builds the
# Debian package. All install what they need.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j $(JOBS)

.PHONY: all deps run test test-debug test-asan test-tsan test-fuzz test-package deb bench fuzz \
        snapshot screenshot-wayland clean

all: test

deps:
	@scripts/install-deps

build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS)

run: build-release
	@scripts/run

test: test-debug test-asan test-tsan test-fuzz test-package

test-debug: build-debug
	cd build/debug && $(CTEST)

# crash: a real crash must keep the sanitizer's report.
test-asan: build-asan
	cd build/asan && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(CTEST) -L 'unit|pixel|crash'

test-tsan: build-tsan
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(CTEST) -L 'unit'

# Each fuzzer for a few seconds over its corpus and regression inputs (clang, libFuzzer).
test-fuzz: build-fuzz
	cd build/fuzz && $(CTEST) -L fuzz

# The package from the release build, then its checks: lintian, the desktop entry and metadata
# validators, and an install, run and removal with dpkg (through sudo when not root).
test-package: deb
	cd build/release && $(CTEST) -L package

# build/release/package/vell_VERSION_ARCH.deb; `sudo apt install ./FILE` installs it.
deb: build-release
	@cd build/release && cpack >/dev/null
	@ls build/release/package/*.deb

bench: build-release
	@scripts/bench

fuzz: build-fuzz
	@scripts/fuzz $(or $(SECONDS_EACH),60)

snapshot: build-release
	build/release/cmd/vell-snapshot/vell-snapshot -o docs/screenshot.png

# vell on weston nested in Xvfb, with the title bar Vell draws there, cropped to the window.
screenshot-wayland: build-release
	build/release/tools/wayland-screenshot/vell-wayland-screenshot docs/screenshot-wayland.png

clean:
	rm -rf build
