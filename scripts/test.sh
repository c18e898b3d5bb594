#!/usr/bin/env bash
# Sets up, builds and runs every test: the CTest suites of the Release build, then the sanitizer
# builds (AddressSanitizer + UndefinedBehaviorSanitizer with the state fuzzer, ThreadSanitizer)
# and the bounded fuzz run of the state reader. Each stage reports its time.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QX_BUILD_DIR:-$here/build}"
total=$SECONDS

start=$SECONDS
"$here/scripts/setup.sh"
echo "test: setup took $((SECONDS - start)) s"

start=$SECONDS
QX_BUILD_DIR="$build_dir" "$here/scripts/build.sh"
echo "test: release build took $((SECONDS - start)) s"

start=$SECONDS
# Suites that need a display start their own Xvfb (tests/with-xvfb.sh), which may take display :0;
# JUCE opens ":0.0" when DISPLAY is empty, so a suite without a server of its own would reach that
# one and die with it. A display name that cannot be parsed keeps every other suite headless.
export DISPLAY=":none"
ctest --test-dir "$build_dir" --output-on-failure --parallel "${QX_JOBS:-$(nproc)}" --timeout 900
echo "test: release suites took $((SECONDS - start)) s"

QX_SANITIZER_BUILD_ROOT="$build_dir" "$here/scripts/test-sanitizers.sh"
echo "test: everything took $((SECONDS - total)) s"
