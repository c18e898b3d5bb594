#!/usr/bin/env bash
# Sets up, builds and runs every test: the CTest suites of the Release build, then the sanitizer
# builds (AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer) and the bounded fuzz run
# of the state reader.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QX_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh"
QX_BUILD_DIR="$build_dir" "$here/scripts/build.sh"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 900

QX_SANITIZER_BUILD_ROOT="$build_dir" "$here/scripts/test-sanitizers.sh"
