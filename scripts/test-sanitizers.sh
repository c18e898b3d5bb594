#!/usr/bin/env bash
# Builds the engine, processor, state and robustness suites with AddressSanitizer +
# UndefinedBehaviorSanitizer (LeakSanitizer on) and the concurrency suite with ThreadSanitizer,
# runs them, then runs the saved-state fuzzer (scripts/fuzz-state.sh) and, for a few seconds, the
# offline host's WAV fuzzer (scripts/fuzz-wav.sh), which live in the address build and share its
# objects (scripts/sanitizer-builds.sh). Only the suites' own targets and the fuzzers' are built.
# Build directories:
#   QX_SANITIZER_BUILD_ROOT   parent of the two below (default build)
#   QX_ASAN_BUILD_DIR, QX_TSAN_BUILD_DIR   (default <root>/asan, <root>/tsan)
#   QX_SKIP_FUZZ=1            leaves the fuzzers out
#   QX_JOBS                   build jobs and suites run at once (default: the number of cores)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${QX_SANITIZER_BUILD_ROOT:-$here/build}"
asan_dir="${QX_ASAN_BUILD_DIR:-$root/asan}"
tsan_dir="${QX_TSAN_BUILD_DIR:-$root/tsan}"
jobs="${QX_JOBS:-$(nproc)}"

# shellcheck source=sanitizer-builds.sh
. "$here/scripts/sanitizer-builds.sh"

# True when a suite of that name is defined in the tests' CMake files.
suite_defined () {
    grep -rqsE "qx_add_test_suite\(\s*$1(\s|$)" --include=CMakeLists.txt "$here/tests"
}

run_suite () {
    local dir="$1" suite="$2"; shift 2
    local exe="$dir/tests/${suite_paths[$suite]}/$suite"
    if [ ! -x "$exe" ]; then
        echo "sanitizers: suite $suite was not built" >&2
        return 1
    fi
    local filter=()
    if [ -n "${suite_filter:-}" ]; then
        filter=(--gtest_filter="$suite_filter")
        echo "sanitizers: running $suite (filter $suite_filter)"
    else
        echo "sanitizers: running $suite"
    fi
    (cd "$dir" && "$@" "$exe" --gtest_brief=1 "${filter[@]}")
}

# Where each suite's executable lands: its CMake file's directory under tests/.
declare -A suite_paths
for f in "$here"/tests/*/CMakeLists.txt; do
    sub="$(basename "$(dirname "$f")")"
    for s in $(grep -oE "qx_add_test_suite\(\s*[A-Za-z0-9_]+" "$f" | sed -E 's/qx_add_test_suite\(\s*//'); do
        suite_paths[$s]="$sub"
    done
done

# Not here: the suites that replace the C library's allocator to count allocations
# (qx_state_bounds_tests, qx_realtime_allocation_tests), which cannot run on top of
# AddressSanitizer's allocator; the fuzzer's memory limits stand in for the former. The longest
# suites come first, so that the others fill the remaining cores beside them.
wanted=(qx_stress_tests qx_state_tests qx_nonfinite_tests qx_concurrency_tests
        qx_engine_tests qx_special_value_tests qx_denoiser_tests qx_transient_tests
        qx_processor_tests qx_saved_state_tests)

# Cases left out of a suite under the sanitizers, with the reason; remove an entry once mended.
declare -A asan_filters=(
)
asan_suites=()
for s in "${wanted[@]}"; do
    if suite_defined "$s"; then
        asan_suites+=("$s")
    else
        echo "sanitizers: suite $s is not defined; skipped" >&2
    fi
done

failed=0

# Runs the given suites of a build, at most $jobs at once, each into its own log; a suite's log is
# printed when it ends. Returns non-zero if any failed.
run_suites () {
    local dir="$1"; shift
    local logs="$dir/suite-logs" status=0 s
    mkdir -p "$logs"
    declare -A pids=()
    for s in "$@"; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
            wait -n || true
        done
        (suite_filter="${asan_filters[$s]:-}" run_suite "$dir" "$s" >"$logs/$s.log" 2>&1) &
        pids[$s]=$!
    done
    for s in "$@"; do
        if ! wait "${pids[$s]}"; then
            status=1
        fi
        cat "$logs/$s.log"
    done
    return "$status"
}

fuzz_targets=()
if [ "${QX_SKIP_FUZZ:-0}" != "1" ]; then
    fuzz_targets=(qx_state_fuzzer qx_state_fuzz_seeds qx_wav_fuzzer qx_wav_variants)
fi

start=$SECONDS
qx_configure_sanitizer_build "$asan_dir" address
cmake --build "$asan_dir" --parallel "$jobs" --target "${asan_suites[@]}" "${fuzz_targets[@]}"
echo "sanitizers: address build took $((SECONDS - start)) s"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suites "$asan_dir" "${asan_suites[@]}" || failed=1
unset ASAN_OPTIONS UBSAN_OPTIONS
echo "sanitizers: address and undefined-behaviour stage took $((SECONDS - start)) s"

if suite_defined qx_concurrency_tests; then
    start=$SECONDS
    qx_configure_sanitizer_build "$tsan_dir" thread
    cmake --build "$tsan_dir" --parallel "$jobs" --target qx_concurrency_tests
    echo "sanitizers: thread build took $((SECONDS - start)) s"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    # ThreadSanitizer refuses some address-space layouts of newer kernels ("unexpected memory
    # mapping"); it is then run again without address randomisation.
    if ! run_suite "$tsan_dir" qx_concurrency_tests 2>"$tsan_dir/tsan.log"; then
        if grep -q "unexpected memory mapping" "$tsan_dir/tsan.log" && command -v setarch >/dev/null; then
            run_suite "$tsan_dir" qx_concurrency_tests setarch "$(uname -m)" -R || failed=1
        else
            cat "$tsan_dir/tsan.log" >&2
            failed=1
        fi
    fi
    unset TSAN_OPTIONS
    echo "sanitizers: thread stage took $((SECONDS - start)) s"
fi

if [ "$failed" -ne 0 ]; then
    echo "sanitizers: a suite failed" >&2
    exit 1
fi

if [ "${QX_SKIP_FUZZ:-0}" != "1" ]; then
    start=$SECONDS
    QX_FUZZ_BUILD_DIR="$asan_dir" QX_JOBS="$jobs" "$here/scripts/fuzz-state.sh"
    QX_FUZZ_BUILD_DIR="$asan_dir" QX_JOBS="$jobs" QX_WAV_FUZZ_SECONDS="${QX_WAV_FUZZ_SECONDS:-5}" "$here/scripts/fuzz-wav.sh"
    echo "sanitizers: fuzz stage took $((SECONDS - start)) s"
fi

echo "sanitizers: all suites passed"
