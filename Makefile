# The front door: `make demo` and `make test` set up everything they need.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build test demo clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@mkdir -p $(BUILD)/demo
	@$(BUILD)/cli/y3d export examples/ship.json -o $(BUILD)/demo/ship.y3d --force
	@$(BUILD)/cli/y3d dump $(BUILD)/demo/ship.y3d

clean:
	rm -rf $(BUILD)
