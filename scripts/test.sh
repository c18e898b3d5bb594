#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QX_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh"
QX_BUILD_DIR="$build_dir" "$here/scripts/build.sh"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 900
