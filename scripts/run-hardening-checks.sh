#!/usr/bin/env bash
# Hostile input checks, run after the ordinary suite by scripts/run-tests.sh:
#  1. the whole test suite built with AddressSanitizer and UndefinedBehavior-
#     Sanitizer (clang, its own build directory) and run headless;
#  2. each libFuzzer target (tests/fuzz/) run for a bounded time over its seed
#     corpus; any crash, sanitizer report, hang or failed property fails.
# Fuzzers and the sanitizer suite share one clang build: the libraries under
# test carry the fuzzer's coverage instrumentation in both.
#
# Environment: VELLUMINE_HARDENING_BUILD_DIR (default build-hardening),
# VELLUMINE_FUZZ_SECONDS (default 60 per target), VELLUMINE_TEST_DATA_DIR (the
# npm test data, reused from the ordinary build when it is there), VELLUMINE_JOBS
# (build and test jobs, default all cores), VELLUMINE_SANITIZE_EXCLUDE (a ctest
# regex of tests to leave out of the sanitizer run; see below for the default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELLUMINE_HARDENING_BUILD_DIR:-$root/build-hardening}"
fuzz_seconds="${VELLUMINE_FUZZ_SECONDS:-60}"
test_data="${VELLUMINE_TEST_DATA_DIR:-$root/build/test-data}"
jobs="${VELLUMINE_JOBS:-$(nproc)}"

"$root/scripts/install-dependencies.sh" --tests

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DVELLUMINE_SANITIZE=ON \
    -DVELLUMINE_FUZZ=ON \
    -DVELLUMINE_BUILD_BENCHMARKS=OFF \
    -DVELLUMINE_TEST_DATA_DIR="$test_data"
cmake --build "$build" -j "$jobs"
"$root/scripts/fetch-test-data.sh" "$test_data"

# Qt, fontconfig and Chromium keep memory until exit on purpose, and the
# libraries are not built with ASan; leak reports would be noise, so leak
# detection is off. Everything else stops at its first report: UBSan through
# -fno-sanitize-recover=undefined (top-level CMakeLists), ASan by default.
# Chromium, not built with ASan, frees some objects through a base class
# whose size differs from the allocated one (sized delete); that check is off,
# as it reports only code inside libQt6WebEngineCore.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:check_initialization_order=1:allocator_may_return_null=1:new_delete_type_mismatch=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
# Two web-view tests stay out of this run: test_window_workflow drives Qt's
# own file dialog, which under ASan's slowdown never takes the test's answer
# (the test hangs until its timeout), and test_startup gives the started
# program a fixed time to show its window and to exit, which an ASan build of
# the program with its web engine does not keep to. Both run in the ordinary
# suite; every other test, web views included, runs here.
exclude="${VELLUMINE_SANITIZE_EXCLUDE-^(test_window_workflow|test_startup)\$}"
ctest_exclude=()
if [[ -n "$exclude" ]]; then
    ctest_exclude=(-E "$exclude")
fi
xvfb-run -a -s "-screen 0 1600x1200x24" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" "${ctest_exclude[@]}"

echo "== Fuzz targets, ${fuzz_seconds} s each"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=(export_reader_json export_reader_zip record_store conversation_model markdown canvas_edit)
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target/corpus" "$work/$target/findings"
    dictionary="$root/tests/fuzz/dictionaries/export.dict"
    if [[ $target == markdown ]]; then
        dictionary="$root/tests/fuzz/dictionaries/markdown.dict"
    elif [[ $target == canvas_edit ]]; then
        dictionary="$root/tests/fuzz/dictionaries/canvas.dict"
    fi
    # New inputs go to the scratch corpus; the committed seeds stay as they are.
    (
        cd "$work/$target/findings"
        "$build/tests/fuzz/fuzz_$target" \
            -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -dict="$dictionary" -artifact_prefix="$work/$target/findings/" \
            "$work/$target/corpus" "$root/tests/fuzz/corpus/$target" \
            >"$work/$target/log" 2>&1
    ) &
    pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
    if ! wait "${pids[$i]}"; then
        failed+=("${targets[$i]}")
    fi
done
for target in "${targets[@]}"; do
    echo "-- fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$work/$target/log" | awk '{print $2}') runs"
done
if [[ ${#failed[@]} -gt 0 ]]; then
    for target in "${failed[@]}"; do
        echo "!! fuzz_$target found a problem:"
        tail -n 60 "$work/$target/log"
        for finding in "$work/$target/findings"/*; do
            [[ -f "$finding" ]] || continue
            echo "-- input $(basename "$finding") (base64):"
            base64 "$finding" | head -c 20000
            echo
        done
    done
    echo "Fuzzing: 0 passed, ${#failed[@]} failed"
    exit 1
fi
echo "Fuzzing: ${#targets[@]} passed, 0 failed"
