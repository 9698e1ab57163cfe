# The front door: each target installs the packages it needs (through
# tools/install-deps.sh), configures its build tree and builds what it needs.
#
#   make demo       the converter alone, then an export of examples/ship.json
#   make install    the converter and the docs into PREFIX (default /usr/local)
#   make            everything, tests included
#   make test       every test: native, Windows under Wine, sanitizers, Release
#   make windows    dist/msY3DExporter.dll, the plug-in for 32-bit Windows,
#                   and dist/y3d.exe, the converter for 64-bit Windows
#   make blender    dist/io_scene_y3d.zip, the Blender add-on (with dist/y3d.exe when built)
#   make bench      the speed benchmarks
#   make viewer-screenshot  docs/viewer-ship.png, the README's picture of the viewer
#   make fuzz       fuzzing (make fuzz-ci: CI's short run)
#   make clean      every build tree
BUILD ?= build
WINDOWS_BUILD ?= $(BUILD)-windows
WINDOWS64_BUILD ?= $(BUILD)-windows64
SAN_BUILD ?= $(BUILD)-san
RELEASE_BUILD ?= $(BUILD)-release
FUZZ_BUILD ?= $(BUILD)-fuzz
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60

DEPS = bash tools/install-deps.sh
CONFIGURE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Warnings are errors in every tree that the tests build. A tree built for
# use (make demo, make install, make windows on its own) only shows them, so
# that another compiler version never stops it.
WERROR ?= OFF
test test-wine: WERROR = ON

.PHONY: all converter demo install build test test-native test-wine test-san test-release \
	test-blender windows blender bench fuzz fuzz-build fuzz-ci clean

all: build

# Only what the converter needs: no test is built and no test package
# installed. The tree is the one `make` builds, so a later `make test` reuses it.
converter:
	@$(DEPS) converter
	@$(CONFIGURE) -B $(BUILD) > /dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target y3d

demo: converter
	@mkdir -p $(BUILD)/demo
	@$(BUILD)/cli/y3d export examples/ship.json -o $(BUILD)/demo/ship.y3d --force
	@$(BUILD)/cli/y3d dump $(BUILD)/demo/ship.y3d

install: converter
	@cmake --install $(BUILD) --prefix $(PREFIX)

build:
	@$(DEPS) converter test bench browser
	@$(CONFIGURE) -B $(BUILD) -DBUILD_TESTING=ON -DY3D_WERROR=ON > /dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: test-native test-wine test-san test-release test-blender

test-native: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The plug-in DLL and y3d.exe under Wine, and their files against the native
# converter's; then the Blender add-on with the y3d.exe of its zip.
test-wine: build windows
	@python3 windows/test/wine_tests.py --windows-build $(WINDOWS_BUILD) --native-build $(BUILD)
	@cmake --build $(WINDOWS64_BUILD) -j $(JOBS) --target y3d_paused
	@python3 windows/test/converter_wine_tests.py --windows-build $(WINDOWS64_BUILD) --native-build $(BUILD)
	@$(DEPS) blender
	@python3 windows/test/blender_windows_test.py --windows-build $(WINDOWS64_BUILD) --work $(WINDOWS64_BUILD)/blender-wine

# The README's picture of examples/ship.json in the viewer page, taken by the
# viewer's browser test.
.PHONY: viewer-screenshot
viewer-screenshot: build
	@python3 viewer/test/viewer_browser_test.py --y3d $(BUILD)/cli/y3d --work $(BUILD)/viewer-screenshot \
		--screenshot docs/viewer-ship.png

# The whole test suite once more, built with AddressSanitizer (leak checking
# on) and UndefinedBehaviorSanitizer; any report fails the run. The exit codes
# of a report (86 ASan/LSan, 87 UBSan) differ from every exit code of y3d, so
# a test that runs the y3d binary and expects a failure never mistakes a
# report for it. See docs/robustness.md.
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87
test-san:
	@$(DEPS) converter test browser
	@$(CONFIGURE) -B $(SAN_BUILD) -DBUILD_TESTING=ON -DY3D_WERROR=ON -DY3D_SANITIZE=ON > /dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@$(SAN_ENV) ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The test suite built as a packager builds: Release (-O3), warnings shown
# but never errors.
test-release:
	@$(DEPS) converter test browser
	@cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON > /dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS)
	@ctest --test-dir $(RELEASE_BUILD) --output-on-failure -j $(JOBS)

# The Blender add-on in real Blender, headless: a ship built as a modder
# would, exported and read back; an untextured scene refused; a model file
# imported and exported again. Then the export panel in a window under Xvfb,
# for the README's picture (docs/blender-export-panel.png is a copy of it), and
# the report of a refused and of a successful export (docs/blender-refused.png,
# docs/blender-exported.png).
BLENDER_WORK = $(BUILD)/blender-test
test-blender: build
	@$(DEPS) blender
	@rm -rf $(BLENDER_WORK) && mkdir -p $(BLENDER_WORK)/folder
	@python3 tests/blender/words_test.py $(CURDIR)/blender
	@blender -b --factory-startup --python-exit-code 1 --python tests/blender/addon_test.py -- \
		$(CURDIR)/$(BUILD)/cli/y3d $(CURDIR)/blender $(CURDIR)/$(BLENDER_WORK) $(CURDIR)/examples/ship.json \
		> $(BLENDER_WORK)/log.txt 2>&1 || { grep -E '^(ok|FAIL)|Error|Traceback|^  ' $(BLENDER_WORK)/log.txt; exit 1; }
	@f=$$(cat $(BLENDER_WORK)/preview-folder.txt) && if [ -e "$$f" ]; then echo "FAIL: the preview folder $$f outlived Blender"; exit 1; fi
	@grep -E '^blender add-on' $(BLENDER_WORK)/log.txt
	@cp $(BLENDER_WORK)/example.y3d $(BLENDER_WORK)/folder/ship.y3d
	@xvfb-run -a -s "-screen 0 1400x900x24" blender --factory-startup --python tests/blender/panel_screenshot.py -- \
		$(CURDIR)/blender $(CURDIR)/$(BLENDER_WORK)/export-panel.png $(CURDIR)/$(BLENDER_WORK)/folder > /dev/null 2>&1
	@test -s $(BLENDER_WORK)/export-panel.png && echo "blender add-on: export panel pictured in $(BLENDER_WORK)/export-panel.png"
	@mkdir -p $(BLENDER_WORK)/reports
	@xvfb-run -a -s "-screen 0 1400x900x24" blender --factory-startup --enable-event-simulate \
		--python tests/blender/report_screenshot.py -- $(CURDIR)/$(BUILD)/cli/y3d $(CURDIR)/blender \
		$(CURDIR)/$(BLENDER_WORK)/refused.png $(CURDIR)/$(BLENDER_WORK)/exported.png $(CURDIR)/$(BLENDER_WORK)/reports \
		> /dev/null 2>&1
	@test -s $(BLENDER_WORK)/refused.png && test -s $(BLENDER_WORK)/exported.png && \
		echo "blender add-on: a refusal and a success pictured in $(BLENDER_WORK)/refused.png, exported.png"
	@python3 tools/pack_blender_addon.py blender/io_scene_y3d $(BLENDER_WORK)/io_scene_y3d.zip > /dev/null
	@BLENDER_USER_SCRIPTS=$(CURDIR)/$(BLENDER_WORK)/user-scripts blender -b --factory-startup --python-exit-code 1 \
		--python tests/blender/install_zip.py -- $(CURDIR)/$(BLENDER_WORK)/io_scene_y3d.zip 2>&1 | grep '^blender add-on'

# dist/io_scene_y3d.zip, for Blender's Preferences > Add-ons > Install; it
# carries dist/y3d.exe beside the add-on when `make windows` has built it.
blender:
	@python3 tools/pack_blender_addon.py blender/io_scene_y3d dist/io_scene_y3d.zip dist/y3d.exe

# dist/msY3DExporter.dll, the plug-in for 32-bit Windows, and dist/y3d.exe,
# the converter for 64-bit Windows. The source packages that the Windows
# build compiles are kept in Y3D_SOURCE_CACHE, outside the project.
Y3D_SOURCE_CACHE ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/y3d
export Y3D_SOURCE_CACHE
windows:
	@$(DEPS) converter windows
	@$(CONFIGURE) -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/windows/toolchain-i686-w64-mingw32.cmake \
		-DY3D_WERROR=$(WERROR) > /dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@$(CONFIGURE) -B $(WINDOWS64_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/windows/toolchain-x86_64-w64-mingw32.cmake \
		-DY3D_WERROR=$(WERROR) -DY3D_SOURCE_CACHE=$(Y3D_SOURCE_CACHE) -DY3D_BUILD_JOBS=$(JOBS) > /dev/null
	@cmake --build $(WINDOWS64_BUILD) -j $(JOBS) --target y3d
	@mkdir -p dist && cp $(WINDOWS_BUILD)/windows/bin/msY3DExporter.dll $(WINDOWS64_BUILD)/cli/y3d.exe dist/

# The speed benchmarks: the mesh block against the write limit, the model
# description's load speed, whole commands beside Assimp's converter, and how
# fast the viewer page of a large mesh opens in Chromium.
# They print the ratios of the speed goals; they never fail the build.
bench:
	@$(DEPS) converter bench browser
	@$(CONFIGURE) -B $(BUILD) > /dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target y3d y3d_bench_mesh y3d_bench_load y3d_bench_join y3d_bench_diagnosis y3d_bench_names y3d_bench_viewer y3d_bench_recover y3d_bench_handover y3d_bench_hello y3d_bench_obj y3d_bench_gltf
	@$(BUILD)/bench/y3d_bench_mesh --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@$(BUILD)/bench/y3d_bench_load --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@$(BUILD)/bench/y3d_bench_join --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@$(BUILD)/bench/y3d_bench_diagnosis --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	@$(BUILD)/bench/y3d_bench_names --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@$(BUILD)/bench/y3d_bench_viewer --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
	@$(BUILD)/bench/y3d_bench_recover --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@python3 bench/figures.py $(BUILD)/bench/y3d_bench_obj
	@python3 bench/figures.py $(BUILD)/bench/y3d_bench_gltf --baseline BM_GltfAssimp
	@python3 bench/end_to_end.py --y3d $(BUILD)/cli/y3d --work $(BUILD)/bench-data
	@python3 bench/batch.py --y3d $(BUILD)/cli/y3d
	@python3 bench/road.py --y3d $(BUILD)/cli/y3d --work $(BUILD)/bench-road
	@python3 bench/handover.py --y3d $(BUILD)/cli/y3d --bench $(BUILD)/bench/y3d_bench_handover --work $(BUILD)/bench-handover
	@python3 bench/startup.py --y3d $(BUILD)/cli/y3d --hello $(BUILD)/bench/y3d_bench_hello --work $(BUILD)/bench-data
	@python3 bench/viewer_open.py --y3d $(BUILD)/cli/y3d --work $(BUILD)/bench-viewer

# Fuzzing with libFuzzer, in a clang build tree of its own: `make fuzz` runs
# every target FUZZ_SECONDS long; `make fuzz-ci` replays the seeds, then runs
# each target 30 s (CI does this). See docs/robustness.md.
fuzz-build:
	@$(DEPS) converter fuzz
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
		-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
		-DBUILD_TESTING=OFF -DY3D_WERROR=ON -DY3D_SANITIZE=ON -DY3D_FUZZ=ON > /dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
fuzz: fuzz-build
	@tools/fuzz.sh $(FUZZ_BUILD) replay
	@tools/fuzz.sh $(FUZZ_BUILD) run $(FUZZ_SECONDS)
fuzz-ci: fuzz-build
	@tools/fuzz.sh $(FUZZ_BUILD) replay
	@tools/fuzz.sh $(FUZZ_BUILD) run 30

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(WINDOWS64_BUILD) $(SAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD) dist
