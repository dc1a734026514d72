#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: a plain build (and the window's module once more
# with CMake's default generator), then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer, then a 2-minute soak
# with faults and the fuzz targets (TARVO_FUZZ_SECONDS each, default 60).
#   scripts/test.sh            (everything)
#   TARVO_TEST_QUICK=1 scripts/test.sh   (plain build only)
#   TARVO_TEST_SERIAL=1 scripts/test.sh  (one stage after the other)
# The suites spend most of their time waiting on the programs they drive, so the builds after the
# plain one run beside them, at idle priority: a test that wants a core always gets it first.
# Each stage prints "STAGE <name> <seconds> s (started at <seconds> s)" when it ends; the table of
# all of them and the total follow at the end, also when a stage fails. build-ci/ keeps the logs.
set -euo pipefail
cd "$(dirname "$0")/.."
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tarvo-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)
ci=build-ci
rm -rf "$ci" && mkdir -p "$ci"
start=$(date +%s)
background=

finish() {
    local status=$?
    if [ -n "$background" ] && kill -0 "$background" 2>/dev/null; then
        kill -TERM -- "-$background" 2>/dev/null || true
        wait "$background" 2>/dev/null || true
    fi
    echo "== stage times ($jobs cores)"
    cat "$ci/stages" 2>/dev/null || true
    echo "STAGE total $(( $(date +%s) - start )) s"
    [ "$status" -eq 0 ] || echo "== failed (exit $status)"
}
trap finish EXIT

# stage <name> <command...>: runs the command, then prints and records its time.
stage() {
    local name=$1 began line
    shift
    began=$(date +%s)
    echo "== $name"
    "$@"
    line="STAGE $name $(( $(date +%s) - began )) s (started at $(( began - start )) s)"
    echo "$line" >>"$ci/stages"
    echo "$line"
}

# The stages given to side_by_side run one after the other in a chain of their own, beside the
# stages of this shell; each writes its output to build-ci/<name>.log, shown when it is awaited.
side_by_side() {
    if [ -n "${TARVO_TEST_SERIAL:-}" ]; then
        "$@"
        return
    fi
    set -m # its own process group, so that a failure here can stop it
    (
        chrt --idle -p 0 "$BASHPID" >/dev/null || true
        "$@"
    ) </dev/null &
    background=$!
    set +m
}
# In the chain: stage_done <name> <command...>.
stage_done() {
    local name=$1 log="$ci/${1// /_}.log"
    shift
    if [ -n "${TARVO_TEST_SERIAL:-}" ]; then
        stage "$name" "$@"
        return
    fi
    stage "$name" "$@" >"$log" 2>&1
    touch "$log.done"
}
# await <name>: waits until the chain has finished that stage, and shows its log.
await() {
    [ -z "${TARVO_TEST_SERIAL:-}" ] || return 0
    local name=$1 log="$ci/${1// /_}.log" status=0
    until [ -e "$log.done" ]; do
        if ! kill -0 "$background" 2>/dev/null; then
            wait "$background" || status=$?
            [ -e "$log.done" ] && break
            echo "== $name (beside the others) failed (exit $status):"
            tail -n 200 "$log" 2>/dev/null || echo "(it never started: an earlier stage of its chain failed)"
            for earlier in "$ci"/*.log; do
                [ -e "$earlier.done" ] || [ "$earlier" = "$log" ] || { echo "== $earlier:"; tail -n 200 "$earlier"; }
            done
            exit 1
        fi
        sleep 1
    done
    echo "== $name (beside the others), its log:"
    cat "$log"
}

run_tests() {
    local build=$1
    shift
    (cd "$build" && ctest --output-on-failure --timeout 600 -j"$jobs" "$@")
}

# The build also works with CMake's default generator: one configure without Ninja, building the
# window's module (the part that once needed Ninja), in a folder of its own.
default_generator() {
    env -u CMAKE_GENERATOR cmake -S . -B build-default-generator -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DTARVO_SKIP_PARTS=app;standin;tests;bench;soak" >/dev/null
    cmake --build build-default-generator -j"$jobs" --target tarvo_qml
}

# The sanitizer builds build what their suites run (tests/CMakeLists.txt: tarvo_tests), not the
# benchmarks and tools. The threaded code (reader, Backend, stand-in library) runs under
# ThreadSanitizer: Qt's own libraries are not instrumented, the rest of the suite does not need to.
tsan_targets="tst_baselayerworker tst_livepicture tst_livepictureworker tst_find tst_backend tst_backend_reader tst_livedatabuilder tst_readerthread tst_gameprocessfinder tst_reader_live tst_history tst_historyfiles
    tst_standin_game tst_standin_sdk tst_standin_faults tst_standin_blocks tst_web_server tst_backend_game tst_waithistory
    tst_waitanalysis tst_reader_waits TarvoRails.exe KorvelSDK"
tsan_labels="threads|reader|standin"
asan_build() { TARVO_BUILD_TARGETS=tarvo_tests scripts/setup.sh build-asan -DTARVO_SANITIZE=address,undefined; }
tsan_build() { TARVO_BUILD_TARGETS="$tsan_targets" scripts/setup.sh build-tsan -DTARVO_SANITIZE=thread; }
fuzz_build() { TARVO_FUZZ_STEP=build scripts/fuzz.sh; }

# What is built beside the suites, in the order the suites need it.
builds() {
    if [ -z "${TARVO_TEST_QUICK:-}" ]; then
        stage_done "asan build" asan_build
        stage_done "tsan build" tsan_build
    fi
    stage_done "default generator" default_generator
    stage_done "windows branches" scripts/check-windows-branches.sh
    [ -n "${TARVO_TEST_QUICK:-}" ] || stage_done "fuzz build" fuzz_build
}

stage "build plain" scripts/setup.sh build
stage "browser setup" scripts/web-browser.sh
side_by_side builds
stage "tests plain" run_tests build ${TARVO_CTEST_ARGS:-}
if [ -z "${TARVO_TEST_QUICK:-}" ]; then
    await "asan build"
    stage "asan tests" run_tests build-asan ${TARVO_CTEST_ARGS:-}
    await "tsan build"
    stage "tsan tests" run_tests build-tsan -L "$tsan_labels" ${TARVO_CTEST_ARGS:-}
    # The real program against the huge stand-in network under faults (games held off meanwhile),
    # then every fuzz target for a bounded time (see fuzz/), with every core.
    stage "soak" flock /tmp/tarvo-game.lock python3 scripts/soak.py --bin build/bin --minutes 2 --warmup 20 \
        --interval 4 --max-recovery 5 --max-rss-growth 25 --report build/soak-ci.json
fi
await "default generator"
await "windows branches"
if [ -z "${TARVO_TEST_QUICK:-}" ]; then
    await "fuzz build"
    # fuzz.sh prints a stage line for each target and one for all of them.
    echo "== fuzz"
    status=0
    TARVO_FUZZ_STEP=run scripts/fuzz.sh "${TARVO_FUZZ_SECONDS:-60}" 2>&1 | tee "$ci/fuzz.log" || status=$?
    grep '^STAGE fuzz ' "$ci/fuzz.log" >>"$ci/stages" || true
    [ "$status" -eq 0 ] || exit "$status"
fi
echo "== all suites passed in $(( $(date +%s) - start )) s"
