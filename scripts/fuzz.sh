#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (address, undefined and fuzzer sanitizers, in
# build-fuzz/) and runs each for a bounded time from its checked-in corpus. Any crash, sanitizer
# report, leak, hang (-timeout) or memory blow-up (-rss_limit_mb) fails the run; the input that
# caused it is kept in build-fuzz/findings/.
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
# TARVO_FUZZ_STEP=build only builds, TARVO_FUZZ_STEP=run only runs what is built.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(update_configuration update_manifest installer_download snapshot_conversion
                                      map_ingestion recording_reader web_request wait_analysis)
build=build-fuzz

step=${TARVO_FUZZ_STEP:-all}

if [ "$step" != run ]; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_FUZZ=ON \
        -DTARVO_SANITIZE=fuzzer-no-link,address,undefined "-DTARVO_SKIP_PARTS=qml;app;standin;tests;bench;soak" \
        "${launcher[@]}" >/dev/null
    build_targets=()
    for target in "${targets[@]}"; do build_targets+=(--target "$target"); done
    cmake --build "$build" -j"$(nproc)" "${build_targets[@]}"
fi
[ "$step" != build ] || exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/findings"
# libFuzzer runs one process on one core: TARVO_FUZZ_JOBS targets (default one per core) run at
# once, each for its whole time.
parallel=${TARVO_FUZZ_JOBS:-$(nproc)}
declare -A running=() began=()
failed=()

start_target() {
    local target=$1 scratch dictionary=()
    # New inputs go to a scratch copy: the checked-in corpus stays as it is.
    scratch="$build/corpus/$target"
    rm -rf "$scratch" && mkdir -p "$scratch"
    [ -f "fuzz/$target.dict" ] && dictionary=(-dict="fuzz/$target.dict")
    echo "== fuzz: $target for $seconds s"
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "${dictionary[@]}" \
        "$scratch" "fuzz/corpus/$target" >"$build/findings/$target.log" 2>&1 &
    running[$!]=$target
    began[$target]=$(date +%s)
}

# Waits for one target to end and reports it.
finish_target() {
    local pid status=0 target log runs
    wait -n -p pid "${!running[@]}" || status=$?
    target=${running[$pid]}
    unset "running[$pid]"
    log="$build/findings/$target.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "FUZZ $target runs=${runs:-?} exit=$status corpus=$(ls "$build/corpus/$target" | wc -l)"
    echo "STAGE fuzz $target $(( $(date +%s) - began[$target] )) s"
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        failed+=("$target")
    fi
}

fuzz_start=$(date +%s)
for target in "${targets[@]}"; do
    [ ${#running[@]} -lt "$parallel" ] || finish_target
    start_target "$target"
done
while [ ${#running[@]} -gt 0 ]; do finish_target; done
echo "STAGE fuzz targets $(( $(date +%s) - fuzz_start )) s"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (inputs in $build/findings/)" >&2
    exit 1
fi
