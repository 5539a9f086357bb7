# Quorvane: `make run` builds and starts the tuner, `make test` builds and runs every test.
BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all deps test-deps configure build run test tsan-test asan-test bench package format clean

all: build

deps:
	@scripts/install-deps.sh run

test-deps:
	@scripts/install-deps.sh test

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/Quorvane

test: test-deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && cpack
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error
	$(MAKE) tsan-test
	$(MAKE) asan-test

# The concurrency tests again, with every thread watched by ThreadSanitizer.
tsan-test: test-deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TSAN=ON -DQUORVANE_BUILD_BENCHMARKS=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target quorvane-tests
	cd $(TSAN_DIR) && ctest --output-on-failure --no-tests=error -R '^(Concurrency|AnalysisWorker)\.'

# Every unit test, the end-to-end tests of hostile use (damaged settings files,
# a window-manager close, a dying audio server, an unreachable instance) and
# the fuzz targets, built with clang under AddressSanitizer and UBSan.
asan-test: test-deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Release -DQUORVANE_ASAN=ON -DQUORVANE_BUILD_BENCHMARKS=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS) --target quorvane-tests quorvane-fuzz-settings quorvane-fuzz-state
	cd $(ASAN_DIR) && ctest --output-on-failure --no-tests=error -E '^(AppEndToEnd|Signals/|Package|AppWithoutDisplay)'

package: build
	cd $(BUILD_DIR) && cpack

bench: build
	$(BUILD_DIR)/bin/quorvane-bench

format:
	clang-format-14 -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(ASAN_DIR)
