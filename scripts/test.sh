#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: a plain build (and the window's module once more
# with CMake's default generator), then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer, then a 2-minute soak
# with faults and the fuzz targets (TARVO_FUZZ_SECONDS each, default 60).
#   scripts/test.sh            (everything)
#   TARVO_TEST_QUICK=1 scripts/test.sh   (plain build only)
set -euo pipefail
cd "$(dirname "$0")/.."
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tarvo-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)

run_suite() {
    local build=$1 label=$2
    shift 2
    echo "== $label: build ($build)"
    scripts/setup.sh "$build" "$@"
    echo "== $label: tests"
    (cd "$build" && ctest --output-on-failure --timeout 600 -j"$jobs" ${TARVO_CTEST_ARGS:-})
}

tsan_targets="tst_baselayerworker tst_livepicture tst_livepictureworker tst_find tst_backend tst_backend_reader tst_livedatabuilder tst_readerthread tst_gameprocessfinder tst_reader_live tst_history tst_historyfiles
    tst_standin_game tst_standin_sdk tst_standin_faults TarvoRails.exe KorvelSDK"

start=$(date +%s)
run_suite build "plain"
# The build also works with CMake's default generator: one configure without Ninja, building the
# window's module (the part that once needed Ninja), in a folder of its own.
echo "== default generator: configure and build the window module (build-default-generator)"
env -u CMAKE_GENERATOR cmake -S . -B build-default-generator -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DTARVO_SKIP_PARTS=app;standin;tests;bench;soak" >/dev/null
cmake --build build-default-generator -j"$jobs" --target tarvo_qml
echo "== windows branches: syntax check"
scripts/check-windows-branches.sh
if [ -z "${TARVO_TEST_QUICK:-}" ]; then
    run_suite build-asan "address+undefined sanitizers" -DTARVO_SANITIZE=address,undefined
    # Qt's own libraries are not instrumented: the threaded code (reader, Backend, stand-in
    # library) runs under ThreadSanitizer, the rest of the suite does not need to.
    TARVO_BUILD_TARGETS="$tsan_targets" TARVO_CTEST_ARGS="-L threads|reader|standin" \
        run_suite build-tsan "thread sanitizer" -DTARVO_SANITIZE=thread
    # The real program against the huge stand-in network under faults (games held off meanwhile),
    # then every fuzz target for a bounded time (see fuzz/).
    echo "== soak: 2 minutes with faults"
    flock /tmp/tarvo-game.lock python3 scripts/soak.py --bin build/bin --minutes 2 --warmup 20 --interval 4 \
        --max-recovery 5 --max-rss-growth 25 --report build/soak-ci.json
    echo "== fuzz"
    scripts/fuzz.sh "${TARVO_FUZZ_SECONDS:-60}"
fi
echo "== all suites passed in $(( $(date +%s) - start )) s"
