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
