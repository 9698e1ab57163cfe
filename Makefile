# The front door: `make demo` and `make test` set up everything they need.
BUILD ?= build
# The Windows plug-in is cross-built in a tree of its own.
WINDOWS_BUILD ?= $(BUILD)-windows
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build test demo clean windows bench

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build windows
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@python3 windows/test/wine_tests.py --windows-build $(WINDOWS_BUILD) --native-build $(BUILD)

# dist/msY3DExporter.dll, the plug-in for 32-bit Windows.
windows: deps
	@cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/windows/toolchain-i686-w64-mingw32.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@mkdir -p dist && cp $(WINDOWS_BUILD)/windows/bin/msY3DExporter.dll dist/

# The speed benchmarks: the mesh block against the write limit, the model
# description's load speed, and whole commands beside Assimp's converter.
# They print the ratios of the speed goals; they never fail the build.
bench: build
	@$(BUILD)/bench/y3d_bench_mesh --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@$(BUILD)/bench/y3d_bench_load --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@python3 bench/end_to_end.py --y3d $(BUILD)/cli/y3d --work $(BUILD)/bench-data

demo: build
	@mkdir -p $(BUILD)/demo
	@$(BUILD)/cli/y3d export examples/ship.json -o $(BUILD)/demo/ship.y3d --force
	@$(BUILD)/cli/y3d dump $(BUILD)/demo/ship.y3d

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) dist

# The whole test suite once more, built with AddressSanitizer (leak checking
# on) and UndefinedBehaviorSanitizer; any report fails the run. The exit codes
# of a report (86 ASan/LSan, 87 UBSan) differ from every exit code of y3d, so
# a test that runs the y3d binary and expects a failure never mistakes a
# report for it. See docs/robustness.md.
SAN_BUILD ?= $(BUILD)-san
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87
.PHONY: test-san
test: test-san
test-san: deps
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DY3D_SANITIZE=ON > /dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@$(SAN_ENV) ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

.PHONY: clean-robust
clean: clean-robust
clean-robust:
	rm -rf $(SAN_BUILD)

# Fuzzing with libFuzzer, in a clang build tree of its own: `make fuzz` runs
# every target FUZZ_SECONDS long; `make fuzz-ci` replays the seeds, then runs
# each target 30 s (CI does this). See docs/robustness.md.
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz fuzz-build fuzz-ci
fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
		-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
		-DY3D_SANITIZE=ON -DY3D_FUZZ=ON > /dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
fuzz: fuzz-build
	@tools/fuzz.sh $(FUZZ_BUILD) replay
	@tools/fuzz.sh $(FUZZ_BUILD) run $(FUZZ_SECONDS)
fuzz-ci: fuzz-build
	@tools/fuzz.sh $(FUZZ_BUILD) replay
	@tools/fuzz.sh $(FUZZ_BUILD) run 30
clean-robust: clean-fuzz
clean-fuzz:
	rm -rf $(FUZZ_BUILD)
