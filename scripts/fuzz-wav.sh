#!/usr/bin/env bash
# Builds the WAV reading fuzzer of the offline host (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer, LeakSanitizer) in the address-sanitizer build that
# scripts/test-sanitizers.sh uses (scripts/sanitizer-builds.sh), seeds it with the host tests' WAV
# variants made short, and runs it for a bounded time. An allocation limit far below what a lying
# chunk size declares stands for "a chunk costs no more than its bytes". Fails on any crash, leak,
# undefined behaviour, broken invariant, timeout or memory-limit breach.
#   QX_FUZZ_BUILD_DIR     build directory (default build/asan)
#   QX_WAV_FUZZ_SECONDS   run time in seconds (default 10)
#   QX_JOBS               build jobs (default: the number of cores)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${QX_FUZZ_BUILD_DIR:-$here/build/asan}"
seconds="${QX_WAV_FUZZ_SECONDS:-10}"

# shellcheck source=sanitizer-builds.sh
. "$here/scripts/sanitizer-builds.sh"
qx_configure_sanitizer_build "$dir" address
cmake --build "$dir" --parallel "${QX_JOBS:-$(nproc)}" --target qx_wav_fuzzer qx_wav_variants

seeds="$dir/wav-fuzz-seeds"
corpus="$dir/wav-fuzz-corpus"
artifacts="$dir/wav-fuzz-artifacts"
rm -rf "$seeds" "$artifacts"
mkdir -p "$seeds" "$corpus" "$artifacts"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The variants with 60 frames of the sine (and the AIFF file left out: its reader is JUCE's own).
"$dir/tests/host/qx_wav_variants" table "$seeds" 60
rm -f "$seeds"/*.aiff

echo "fuzz: running the WAV fuzzer for ${seconds} s"
if ! "$dir/tests/fuzz/qx_wav_fuzzer" "$corpus" "$seeds" \
        -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=64 -max_len=16384 -timeout=10 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$dir/wav-fuzz.log"; then
    tail -n 60 "$dir/wav-fuzz.log" >&2
    echo "fuzz: the WAV fuzzer found a problem (reproducers in $artifacts)" >&2
    exit 1
fi
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$dir/wav-fuzz.log" || true
echo "fuzz: no crash, leak or limit breach"
