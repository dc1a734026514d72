#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: a plain build (and the window's module once more
# with CMake's default generator), then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer, then a 2-minute soak
# with faults and the fuzz targets (TARVO_FUZZ_SECONDS each, default 60).
#   scripts/test.sh            (everything)
#   TARVO_TEST_QUICK=1 scripts/test.sh   (plain build only)
# Each stage prints "STAGE <name> <seconds> s" when it ends; the table of all of them and the total
# follows at the end, also when a stage fails.
set -euo pipefail
cd "$(dirname "$0")/.."
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tarvo-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)

start=$(date +%s)
stage_table=()
rm -f build/fuzz-ci.log
print_stage_table() {
    local status=$?
    echo "== stage times ($jobs cores)"
    local line
    for line in "${stage_table[@]}"; do echo "$line"; done
    [ ! -f build/fuzz-ci.log ] || grep '^STAGE fuzz' build/fuzz-ci.log || true
    echo "STAGE total $(( $(date +%s) - start )) s"
    [ "$status" -eq 0 ] || echo "== failed (exit $status)"
}
trap print_stage_table EXIT

# stage <name> <command...>: runs the command, then prints and records its time.
stage() {
    local name=$1 began
    shift
    began=$(date +%s)
    echo "== $name"
    "$@"
    stage_table+=("STAGE $name $(( $(date +%s) - began )) s")
    echo "${stage_table[-1]}"
}

run_tests() {
    local build=$1
    shift
    (cd "$build" && ctest --output-on-failure --timeout 600 -j"$jobs" "$@")
}

# The threaded code (reader, Backend, stand-in library) runs under ThreadSanitizer: Qt's own
# libraries are not instrumented, the rest of the suite does not need to.
tsan_targets="tst_baselayerworker tst_livepicture tst_livepictureworker tst_find tst_backend tst_backend_reader tst_livedatabuilder tst_readerthread tst_gameprocessfinder tst_reader_live tst_history
    tst_standin_game tst_standin_sdk tst_standin_faults TarvoRails.exe KorvelSDK"
tsan_labels="threads|reader|standin"

stage "build plain" scripts/setup.sh build
stage "tests plain" run_tests build ${TARVO_CTEST_ARGS:-}
# The build also works with CMake's default generator: one configure without Ninja, building the
# window's module (the part that once needed Ninja), in a folder of its own.
default_generator() {
    env -u CMAKE_GENERATOR cmake -S . -B build-default-generator -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DTARVO_SKIP_PARTS=app;standin;tests;bench;soak" >/dev/null
    cmake --build build-default-generator -j"$jobs" --target tarvo_qml
}
stage "default generator" default_generator
stage "windows branches" scripts/check-windows-branches.sh
if [ -z "${TARVO_TEST_QUICK:-}" ]; then
    # The sanitizer builds build what their suites run (tests/CMakeLists.txt: tarvo_tests), not the
    # benchmarks and tools.
    TARVO_BUILD_TARGETS=tarvo_tests stage "asan build" scripts/setup.sh build-asan -DTARVO_SANITIZE=address,undefined
    stage "asan tests" run_tests build-asan ${TARVO_CTEST_ARGS:-}
    TARVO_BUILD_TARGETS="$tsan_targets" stage "tsan build" scripts/setup.sh build-tsan -DTARVO_SANITIZE=thread
    stage "tsan tests" run_tests build-tsan -L "$tsan_labels" ${TARVO_CTEST_ARGS:-}
    # The real program against the huge stand-in network under faults (games held off meanwhile),
    # then every fuzz target for a bounded time (see fuzz/).
    stage "soak" flock /tmp/tarvo-game.lock python3 scripts/soak.py --bin build/bin --minutes 2 --warmup 20 \
        --interval 4 --max-recovery 5 --max-rss-growth 25 --report build/soak-ci.json
    # fuzz.sh prints its own stages (build, each target, all of them), which the table takes over.
    scripts/fuzz.sh "${TARVO_FUZZ_SECONDS:-60}" 2>&1 | tee build/fuzz-ci.log
fi
echo "== all suites passed in $(( $(date +%s) - start )) s"
