#!/usr/bin/env bash
# Builds the engine, processor and state suites with AddressSanitizer + UndefinedBehaviorSanitizer
# (LeakSanitizer on) and the concurrency suite with ThreadSanitizer, and runs them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${QX_SANITIZER_BUILD_ROOT:-$here/build}"
jobs="$(nproc)"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure () {
    local dir="$1" sanitize="$2"
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQX_SANITIZE="$sanitize" -DQX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
}

run_suites () {
    local dir="$1"; shift
    local failed=0
    for suite in "$@"; do
        local exe
        exe="$(find "$dir/tests" -type f -name "$suite" -perm -u+x | head -n 1)"
        if [ -z "$exe" ]; then
            echo "sanitizers: suite $suite was not built" >&2
            failed=1
            continue
        fi
        echo "sanitizers: running $suite"
        if ! (cd "$dir" && "$exe" --gtest_brief=1); then
            failed=1
        fi
    done
    return $failed
}

asan_suites=(qx_engine_tests)
for optional in qx_denoiser_tests qx_transient_tests qx_processor_tests qx_state_tests; do
    if grep -rqs "$optional" "$here/tests"; then
        asan_suites+=("$optional")
    fi
done

asan_dir="$root/asan"
configure "$asan_dir" "address;undefined"
cmake --build "$asan_dir" --parallel "$jobs" --target "${asan_suites[@]}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suites "$asan_dir" "${asan_suites[@]}"

if grep -rqs "qx_concurrency_tests" "$here/tests"; then
    tsan_dir="$root/tsan"
    configure "$tsan_dir" "thread"
    cmake --build "$tsan_dir" --parallel "$jobs" --target qx_concurrency_tests
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" run_suites "$tsan_dir" qx_concurrency_tests
fi

echo "sanitizers: all suites passed"
