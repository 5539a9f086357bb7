#!/usr/bin/env bash
# Runs the end-to-end groups again and again on a few cores that a load of
# our own keeps busy, as on a contributor's loaded two-core machine, to show
# whether the suite is steady. Every test runs until it fails or has passed
# REPEAT times; the exit status is ctest's.
#
# Usage: stress-test.sh [BUILD_DIR]
# Environment (all optional):
#   STRESS_CORES    the cores the tests and the load share, as taskset takes
#                   them (default 0,1)
#   STRESS_LOAD     how many busy loops run there at normal priority (default 2)
#   STRESS_REPEAT   how many passes each test must make (default 5)
#   STRESS_TESTS    a ctest regular expression of the tests (default: the
#                   end-to-end groups)
set -euo pipefail

build_dir=$(realpath "${1:-build}")
cores=${STRESS_CORES:-0,1}
load=${STRESS_LOAD:-2}
repeat=${STRESS_REPEAT:-5}
tests=${STRESS_TESTS:-'^(AppEndToEnd|AppAccessibility|HostileUse|Idling|PluginIn|Formats/PluginIn|Routes/OnPipeWire)'}

if [ ! -f "$build_dir/CTestTestfile.cmake" ]; then
    echo "No tests in $build_dir: build it first (make build)." >&2
    exit 2
fi

busy=()
stop_load() {
    if [ ${#busy[@]} -gt 0 ]; then
        kill "${busy[@]}" 2>/dev/null || true
        wait "${busy[@]}" 2>/dev/null || true
    fi
}
trap stop_load EXIT

for _ in $(seq "$load"); do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    busy+=($!)
done

echo "Stress: '$tests' $repeat times each on cores $cores, beside $load busy loops"
start=$(date +%s)
status=0
(cd "$build_dir" && taskset -c "$cores" ctest --output-on-failure --no-tests=error \
    --repeat "until-fail:$repeat" -R "$tests") || status=$?
echo "Stress: $(( $(date +%s) - start )) s, ctest's status $status"
exit "$status"
