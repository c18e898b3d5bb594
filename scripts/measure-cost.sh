#!/usr/bin/env bash
# Counts the instructions that the plug-in's audio callback costs per second of stereo audio,
# with callgrind on the deterministic render command bench/qx_render, and prints a table with
# the cost limits. Instruction counts do not depend on the machine's load, so the numbers repeat
# from run to run.
#
#   scripts/measure-cost.sh              table of every path and quality
#   scripts/measure-cost.sh --quick      default settings and residual 50 at quality 1 only
#   scripts/measure-cost.sh --memory     also the peak memory of one stereo instance
#
# Environment: QX_BUILD_DIR (default build/), MEASURE_SECONDS (measured audio per run, default 4),
# MEASURE_JOBS (callgrind runs at a time, default 4).
#
# Each run renders one second of learning (noise only, not counted) and then MEASURE_SECONDS of
# noise plus tones and bursts; callgrind collects only the measured stretch (the render command's
# function qx_render_audio). A second run with 0 measured seconds is subtracted, so whatever the
# stretch costs regardless of its length (the first blocks after learning) drops out as well.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QX_BUILD_DIR:-$here/build}"
seconds="${MEASURE_SECONDS:-4}"
jobs="${MEASURE_JOBS:-4}"
render="$build_dir/bench/qx_render"

quick=0
memory=0
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        --memory) memory=1 ;;
        *) echo "usage: $0 [--quick] [--memory]" >&2; exit 2 ;;
    esac
done

if ! command -v valgrind >/dev/null 2>&1; then
    echo "measure-cost: valgrind is missing (scripts/setup.sh installs it)" >&2
    exit 1
fi
if [ ! -x "$render" ]; then
    echo "measure-cost: building qx_render in $build_dir"
    cmake --build "$build_dir" --target qx_render --parallel 4 >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# name|flags
configs=()
for q in 1 2 3 4; do
    configs+=("default q$q|--quality $q --residual 0 --soft 0 --boost 0")
    configs+=("residual 50 q$q|--quality $q --residual 50 --soft 0 --boost 0")
    configs+=("soft q$q|--quality $q --residual 0 --soft 1 --boost 0")
    configs+=("boost 50 q$q|--quality $q --residual 0 --soft 0 --boost 50")
done
if [ "$quick" -eq 1 ]; then
    configs=("default q1|--quality 1 --residual 0 --soft 0 --boost 0"
             "residual 50 q1|--quality 1 --residual 50 --soft 0 --boost 0")
fi

# One callgrind run: prints the collected instruction count.
run_one() {
    local tag="$1" secs="$2"; shift 2
    local out="$work/$tag-$secs.cg"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=qx_render_audio \
        "$render" --channels 2 --rate 48000 --learn 1 --seconds "$secs" "$@" >"$work/$tag-$secs.log" 2>&1
    local ir
    ir="$(sed -n 's/^summary: *\([0-9]*\).*/\1/p; s/^totals: *\([0-9]*\).*/\1/p' "$out" | head -n 1)"
    echo "${ir:-0}" >"$work/$tag-$secs.ir"
}
export -f run_one
export render work

i=0
tasks=()
for c in "${configs[@]}"; do
    flags="${c#*|}"
    tasks+=("$i $seconds $flags" "$i 0 $flags")
    i=$((i + 1))
done
printf '%s\n' "${tasks[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _

declare -A mips
printf '\n%-18s %18s %12s  %s\n' "setting" "M instr / s audio" "limit" ""
i=0
for c in "${configs[@]}"; do
    name="${c%%|*}"
    full="$(cat "$work/$i-$seconds.ir")"
    base="$(cat "$work/$i-0.ir")"
    m="$(awk -v a="$full" -v b="$base" -v s="$seconds" 'BEGIN { printf "%.1f", (a - b) / s / 1e6 }')"
    mips["$name"]="$m"

    path="${name% q*}"
    q="${name##* q}"
    limit="-"
    if [ "$q" = 1 ]; then
        [ "$path" = "default" ] && limit="40.0"
        [ "$path" = "residual 50" ] && limit="60.0"
        [ "$path" = "soft" ] && limit="90.0"
        [ "$path" = "boost 50" ] && limit="90.0"
    elif [ "$q" = 4 ] && [ "$path" = "default" ]; then
        limit="320.0"
    elif [ -n "${mips["$path q1"]:-}" ]; then
        limit="$(awk -v b="${mips["$path q1"]}" -v q="$q" 'BEGIN { printf "%.1f", 1.1 * (2 ^ (q - 1)) * b }')"
    fi
    verdict=""
    if [ "$limit" != "-" ]; then
        verdict="$(awk -v m="$m" -v l="$limit" 'BEGIN { print (m <= l) ? "ok" : "OVER" }')"
    fi
    printf '%-18s %18s %12s  %s\n' "$name" "$m" "$limit" "$verdict"
    i=$((i + 1))
done
echo "(stereo, 48 kHz, blocks of 512, threshold 50, ratio 100; limits at quality 1: 40 M default, 60 M"
echo " residual 50, 90 M soft, 90 M boost 50; 320 M default at quality 4; other qualities at most"
echo " 1.1 x overlap / 4 x the quality-1 cost of the same path)"

if [ "$memory" -eq 1 ]; then
    # Peak resident set (whole process, includes code and the framework) and peak heap (massif,
    # deterministic) of 0, 1 and 2 stereo instances; the differences are the cost of an instance.
    peak_rss() {
        /usr/bin/time -v "$render" --learn 1 --seconds 1 --channels 2 --instances "$1" 2>&1 >/dev/null |
            sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): *//p'
    }
    peak_heap() {
        valgrind --tool=massif --massif-out-file="$work/massif.$1" "$render" --learn 1 --seconds 1 --channels 2 \
            --instances "$1" >/dev/null 2>&1
        awk '/^mem_heap_B=/ { h = substr($0, 12) } /^heap_tree=peak/ { print int(h / 1024) }' "$work/massif.$1"
    }
    rss0="$(peak_rss 0)"; rss1="$(peak_rss 1)"; rss2="$(peak_rss 2)"
    heap0="$(peak_heap 0)"; heap1="$(peak_heap 1)"; heap2="$(peak_heap 2)"
    echo
    echo "peak memory of a stereo instance at 48 kHz:"
    echo "  resident set: first instance +$((rss1 - rss0)) kB, second +$((rss2 - rss1)) kB"
    echo "  heap:         first instance +$((heap1 - heap0)) kB, second +$((heap2 - heap1)) kB"
fi
