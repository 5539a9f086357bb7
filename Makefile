# Quorvane: `make run` builds and starts the tuner, `make test` builds and runs every test.
BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
ASAN_DIR ?= build-asan
WINDOWS_DIR ?= build-windows
JUCE_CMAKE_DIR ?= /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5
JOBS ?= $(shell nproc)

.PHONY: all deps test-deps windows-deps configure build run test stress-test tsan-test asan-test windows windows-test bench verify-math package pictures format clean

all: build

deps:
	@scripts/install-deps.sh run

test-deps:
	@scripts/install-deps.sh test

windows-deps:
	@scripts/install-deps.sh windows

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what it runs: the program (the tests, the plug-ins and the test host,
# which compiles JUCE once more, wait for make build or make test).
run: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target Quorvane_Standalone
	$(BUILD_DIR)/bin/Quorvane

test: test-deps configure
	@[ "$$(id -u)" = 0 ] || echo "Not running as root: the tests that need root (acting as another user or as an ordinary one, installing the package) will be skipped."
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && cpack
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error
	$(MAKE) tsan-test
	$(MAKE) asan-test
	$(MAKE) windows-test

# The end-to-end groups five times each on two cores that busy loops of our
# own keep loaded, as on a contributor's busy machine: a check that the suite
# is steady (STRESS_CORES, STRESS_LOAD, STRESS_REPEAT and STRESS_TESTS
# change it; see scripts/stress-test.sh).
stress-test: test-deps build
	scripts/stress-test.sh $(BUILD_DIR)

# The concurrency tests again, with every thread watched by ThreadSanitizer.
tsan-test: test-deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TSAN=ON -DQUORVANE_BUILD_BENCHMARKS=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target quorvane-tests
	cd $(TSAN_DIR) && ctest --output-on-failure --no-tests=error -R '^(Concurrency|AnalysisWorker)\.'

# Every unit test, the end-to-end tests of hostile use (damaged settings files,
# a window-manager close, a dying audio server, an unreachable instance) and
# of a screen reader's client driving the accessibility bridge, and the fuzz
# targets, built with clang under AddressSanitizer and UBSan. The flood of
# accessibility calls is left out: it asks whether the face keeps up while
# the bridge answers a client as fast as it can, a question of speed, and
# with the program and the client both instrumented every answer costs
# several times as much, so the face may starve for the sanitizers' sake.
asan-test: test-deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Release -DQUORVANE_ASAN=ON -DQUORVANE_BUILD_BENCHMARKS=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS) --target quorvane-tests quorvane-fuzz-settings quorvane-fuzz-state quorvane-fuzz-scala
	cd $(ASAN_DIR) && ctest --output-on-failure --no-tests=error -E '^(AppEndToEnd|Signals/|Package|AppWithoutDisplay|AppAccessibility.Orca|AppAccessibility.AFloodOfCalls)'

# The Windows program, cross-built with mingw-w64: build-windows/bin/Quorvane.exe,
# quorvane-analyze.exe and the installer build-windows/Quorvane-1.0.1-setup.exe.
windows: windows-deps
	scripts/build-windows-libs.sh $(WINDOWS_DIR)/libs
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DJUCE_DIR=$(JUCE_CMAKE_DIR) \
		-DQUORVANE_WINDOWS_LIBS=$(abspath $(WINDOWS_DIR))/libs -DQUORVANE_BUILD_BENCHMARKS=OFF
	PATH="$(CURDIR)/cmake/windows-build-tools:$$PATH" cmake --build $(WINDOWS_DIR) -j $(JOBS)

# Its unit tests, its resources, its end-to-end tests and its installer, under
# Wine on a virtual display; the analyser is compared with the Linux build's.
WINE_PREFIX = $(abspath $(WINDOWS_DIR))/wine-prefix
windows-test: windows configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quorvane-analyze quorvane-math-sample
	cd $(WINDOWS_DIR) && WINEPREFIX=$(WINE_PREFIX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
		xvfb-run -a sh -c '$(CURDIR)/tests/windows/wine_tests.py prefix $(WINE_PREFIX) && ctest --output-on-failure --no-tests=error'

# log2 and 2^y against MPFR on every float: about an hour on 2 cores.
verify-math: test-deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quorvane-verify-math
	$(BUILD_DIR)/bin/quorvane-verify-math

package: build
	cd $(BUILD_DIR) && cpack

# The pictures of the README and docs/, drawn again by the editor itself and
# by a screenshot of the LV2 plug-in in jalv (after a change to the face; a
# test fails while they differ).
pictures: test-deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quorvane-tests
	QUORVANE_DRAW_PICTURES=1 $(BUILD_DIR)/bin/quorvane-tests --gtest_filter='DocsPictures.*:PluginInJalv.IsPicturedForTheReadme'

bench: build
	$(BUILD_DIR)/bin/quorvane-bench

format:
	clang-format-14 -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(ASAN_DIR) $(WINDOWS_DIR)
