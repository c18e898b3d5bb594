#!/usr/bin/env bash
# Refreshes docs/editor.png: builds the on-screen editor check and runs it under its own Xvfb
# server (Mesa); the check learns a noise profile, denoises tones in that noise, verifies the
# spectrum display's curves in a screenshot (ImageMagick's import) and writes the editor's part of
# that screenshot. Uses build/ (or $QX_BUILD_DIR), configured as scripts/build.sh does.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QX_BUILD_DIR:-$here/build}"
out="${1:-$here/docs/editor.png}"

if [ ! -f "$build_dir/build.ninja" ]; then
    launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
fi
cmake --build "$build_dir" --target qx_editor_on_screen_tests --parallel 4

mkdir -p "$(dirname "$out")"
tmp="$(mktemp --suffix=.png)"
trap 'rm -f "$tmp"' EXIT
QX_SCREENSHOT_OUT="$tmp" "$here/tests/with-xvfb.sh" "$build_dir/tests/plugin/qx_editor_on_screen_tests"
cp "$tmp" "$out"
echo "screenshot: $out"
