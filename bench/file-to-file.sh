#!/usr/bin/env bash
# File to file against speexdsp: `qx_host render` of a stereo 48 kHz example through the built VST3
# at its defaults, and speexdsp's suppressor (speex_denoise_wav) on the same file, run in turn
# (pairs: ours, speexdsp, ours, ...), each timed as a whole process by GNU time. Prints every run,
# the medians and the median of the pairs' wall-clock ratios (ours / speexdsp). A benchmark: it
# judges nothing. Then the render's peak memory and time against the file's length.
#
#   bench/file-to-file.sh [BUILD_DIR] [RUNS] [SECONDS]    (defaults: build, 5 runs, 300 s)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
runs="${2:-5}"
seconds="${3:-300}"
host="$build/tools/host/qx_host_artefacts/Release/qx_host"
speex="$build/bench/speex_denoise_wav"
vst3="$build/QX_Denoiser_artefacts/Release/VST3/QX_Denoiser.vst3"
for f in "$host" "$speex" "$vst3" /usr/bin/time; do
    [ -e "$f" ] || { echo "missing $f (build the project; GNU time: scripts/setup.sh)"; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$host" example "$work/in.wav" --rate 48000 --channels 2 --seconds "$seconds" > /dev/null

# timed LABEL COMMAND...: one run; prints "LABEL wall user sys peak-KiB".
timed() {
    local label="$1"
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.log" "$@" > /dev/null 2>&1
    echo "$label $(tail -n 1 "$work/time.log")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "file: $seconds s, stereo, 48 kHz, 32-bit float; $runs pairs (wall s, user s, sys s, peak KiB)"
timed warm-up "$host" render "$vst3" "$work/in.wav" "$work/ours.wav"
timed warm-up "$speex" "$work/in.wav" "$work/speex.wav"
: > "$work/runs.log"
for _ in $(seq "$runs"); do
    timed ours "$host" render "$vst3" "$work/in.wav" "$work/ours.wav" | tee -a "$work/runs.log"
    timed speexdsp "$speex" "$work/in.wav" "$work/speex.wav" | tee -a "$work/runs.log"
done
for who in ours speexdsp; do
    printf '%s medians: wall %s s, user %s s, sys %s s, peak %s KiB\n' "$who" \
        "$(awk -v w=$who '$1 == w { print $2 }' "$work/runs.log" | median)" \
        "$(awk -v w=$who '$1 == w { print $3 }' "$work/runs.log" | median)" \
        "$(awk -v w=$who '$1 == w { print $4 }' "$work/runs.log" | median)" \
        "$(awk -v w=$who '$1 == w { print $5 }' "$work/runs.log" | median)"
done
ratio="$(awk '$1 == "ours" { o = $2 } $1 == "speexdsp" { print o / $2 }' "$work/runs.log" | median)"
echo "ours / speexdsp, wall clock, median of the pairs: $ratio"

# The render against the file's length: a short file (start-up, loading, latency settling) and
# longer ones.
echo "render against the length (wall s, user s, sys s, peak KiB):"
for length in 1 60 300 600; do
    "$host" example "$work/len.wav" --rate 48000 --channels 2 --seconds "$length" > /dev/null
    timed "$length s:" "$host" render "$vst3" "$work/len.wav" "$work/len-out.wav"
done
