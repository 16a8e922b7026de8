# Two commands: `make run` opens Vell, `make test` runs every test. Both install what they need.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j $(JOBS)

.PHONY: all deps run test test-debug test-asan test-tsan test-fuzz bench fuzz snapshot clean

all: test

deps:
	@scripts/install-deps

build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS)

run: build-release
	@scripts/run

test: test-debug test-asan test-tsan test-fuzz

test-debug: build-debug
	cd build/debug && $(CTEST)

test-asan: build-asan
	cd build/asan && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(CTEST) -L 'unit|pixel'

test-tsan: build-tsan
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(CTEST) -L 'unit'

# Each fuzzer for a few seconds over its corpus and regression inputs (clang, libFuzzer).
test-fuzz: build-fuzz
	cd build/fuzz && $(CTEST) -L fuzz

bench: build-release
	@scripts/bench

fuzz: build-fuzz
	@scripts/fuzz $(or $(SECONDS_EACH),60)

snapshot: build-release
	build/release/cmd/vell-snapshot/vell-snapshot -o docs/screenshot.png

clean:
	rm -rf build
