#!/usr/bin/env bash
# Sets up, builds, installs and runs the built-in example.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QX_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh"
QX_BUILD_DIR="$build_dir" "$here/scripts/build.sh"
"$build_dir/tools/engine-demo/qx_engine_demo"
