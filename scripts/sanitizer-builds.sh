# Sourced by scripts/test-sanitizers.sh and scripts/fuzz-state.sh, so that both configure the
# sanitizer build directories in exactly the same way and share one build.
#
# Both sanitizer builds are clang builds. The address build (AddressSanitizer +
# UndefinedBehaviorSanitizer, LeakSanitizer on) also holds the libFuzzer targets: every object is
# compiled with libFuzzer's coverage hooks (-fsanitize=fuzzer-no-link), which do nothing in the
# suites (AddressSanitizer's runtime provides them) and feed the fuzzer, which is linked with
# -fsanitize=fuzzer. One compile of the JUCE modules and the plug-in's shared code thus serves the
# address suites and the fuzzer.
#
# Optimisation -O1 (the level AddressSanitizer is made for) with line tables only
# (-gline-tables-only): reports still give file, line and inlined frames, and the JUCE modules
# compile in well under half the time of gcc's -O2 -g. QX_SANITIZER_OPT_FLAGS replaces these flags.

qx_sanitizer_launcher=()
if command -v ccache >/dev/null 2>&1; then
    qx_sanitizer_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

qx_sanitizer_opt_flags="${QX_SANITIZER_OPT_FLAGS:--O1 -gline-tables-only -DNDEBUG}"

# qx_configure_sanitizer_build DIR KIND: KIND is "address" or "thread".
qx_configure_sanitizer_build () {
    local dir="$1" kind="$2" src
    src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    local args=(-S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
                -DCMAKE_C_FLAGS_RELWITHDEBINFO="$qx_sanitizer_opt_flags"
                -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$qx_sanitizer_opt_flags"
                -DQX_BUILD_BENCH=OFF "${qx_sanitizer_launcher[@]}")
    case "$kind" in
        address)
            args+=(-DQX_SANITIZE="address;undefined" -DQX_BUILD_FUZZ=ON
                   -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link"
                   -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link") ;;
        thread)
            args+=(-DQX_SANITIZE="thread") ;;
        *)
            echo "sanitizer build: unknown kind $kind" >&2
            return 1 ;;
    esac
    # A directory configured earlier with another compiler is configured afresh.
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++" "$dir/CMakeCache.txt"; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    CC=clang CXX=clang++ cmake "${args[@]}" >/dev/null
}
