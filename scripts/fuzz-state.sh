#!/usr/bin/env bash
# Builds the saved-state fuzzer (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer,
# LeakSanitizer; the plug-in's shared code instrumented too) in the address-sanitizer build that
# scripts/test-sanitizers.sh uses as well (scripts/sanitizer-builds.sh), writes its seed corpus
# and runs it for a bounded time. Fails on any crash, leak, broken invariant, timeout or
# memory-limit breach.
#   QX_FUZZ_BUILD_DIR   build directory (default build/asan)
#   QX_FUZZ_SECONDS     run time in seconds (default 60)
#   QX_JOBS             build jobs (default: the number of cores)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${QX_FUZZ_BUILD_DIR:-$here/build/asan}"
seconds="${QX_FUZZ_SECONDS:-60}"

# shellcheck source=sanitizer-builds.sh
. "$here/scripts/sanitizer-builds.sh"
qx_configure_sanitizer_build "$dir" address
cmake --build "$dir" --parallel "${QX_JOBS:-$(nproc)}" --target qx_state_fuzzer qx_state_fuzz_seeds

seeds="$dir/fuzz-seeds"
corpus="$dir/fuzz-corpus"
artifacts="$dir/fuzz-artifacts"
rm -rf "$seeds" "$artifacts"
mkdir -p "$corpus" "$artifacts"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

(cd "$dir" && ./tests/fuzz/qx_state_fuzz_seeds "$seeds")

echo "fuzz: running the state fuzzer for ${seconds} s"
# The first directory collects the inputs that add coverage (kept between runs); the seeds are
# read from the second. Any finding ends the run with a non-zero status and leaves a reproducer
# in the artifacts directory.
if ! "$dir/tests/fuzz/qx_state_fuzzer" "$corpus" "$seeds" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=65536 -timeout=10 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$dir/fuzz.log"; then
    tail -n 60 "$dir/fuzz.log" >&2
    echo "fuzz: the state fuzzer found a problem (reproducers in $artifacts)" >&2
    exit 1
fi
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$dir/fuzz.log" || true
echo "fuzz: no crash, leak or limit breach"
