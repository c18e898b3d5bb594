#!/usr/bin/env bash
# One host test case: host-tests.sh CASE FORMAT QX_HOST VST3_BUNDLE LV2_BUNDLE LV2_URI WORK_DIR
#   CASE: list | learn-mono | learn-stereo | state | latency | alignment | realtime | state-readback | bundle |
#         bad-input | announce (lv2 only) | turtle (lv2 only) | state-files | bad-values | list-ids | alloc-binary |
#         commands | state-nonfinite | streaming | wav-files | memory | outputs | output-kinds
#   FORMAT: vst3 | lv2 (standalone for standalone-bundle and standalone-signals)
# The LV2 plug-in is named by its URI and found through LV2_PATH.
set -euo pipefail

# Some cases take an eighth argument, EXTRA: learning-latency (EXTRA: the render checker),
# state-nonfinite (EXTRA: the state editor), standalone-bundle and standalone-signals (FORMAT
# standalone, EXTRA: the Standalone's binary; standalone-signals a ninth, EXTRA2: the settings
# tool qx_standalone_settings), and streaming, wav-files, memory and outputs (EXTRA:
# qx_whole_file_render, the render before it streamed; EXTRA2: qx_wav_variants, which writes the
# WAV files of the cases).
case_name="$1" format="$2" host="$3" vst3_bundle="$4" lv2_bundle="$5" lv2_uri="$6" work="$7" extra="${8:-}" extra2="${9:-}"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The outputs case may have made its folder immutable (where no mount namespace could be had).
[ -d "$work/locked" ] && { chattr -i "$work/locked" 2>/dev/null || true; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"

if [ "$format" = vst3 ]; then
    plugin="$vst3_bundle"
    [ -d "$plugin" ] || { echo "missing VST3 bundle $plugin (build QX_Denoiser_VST3)"; exit 1; }
else
    [ -d "$lv2_bundle" ] || { echo "missing LV2 bundle $lv2_bundle (build QX_Denoiser_LV2)"; exit 1; }
    export LV2_PATH
    LV2_PATH="$(dirname "$lv2_bundle")"
    plugin="$lv2_uri"
fi

fail() { echo "FAIL: $*"; exit 1; }

# Prints the noise reduction in dB that "qx_host measure" reports.
reduction_of() { sed -n 's/^noise reduction: \(-\?[0-9.]*\) dB.*/\1/p' "$1"; }
tone_change_of() { sed -n 's/.*tones changed by \([-+][0-9.]*\) dB.*/\1/p' "$1"; }

# check_reduction FILE MIN_DB: at least MIN_DB less noise, tones kept within 3 dB.
check_reduction() {
    local file="$1" minimum="$2" reduction tones
    reduction="$(reduction_of "$file")"
    tones="$(tone_change_of "$file")"
    [ -n "$reduction" ] || fail "no measurement in $(cat "$file")"
    awk -v r="$reduction" -v m="$minimum" 'BEGIN { exit !(r >= m) }' || fail "noise reduced by only $reduction dB"
    awk -v t="$tones" 'BEGIN { exit !(t > -3.0 && t < 3.0) }' || fail "tones changed by $tones dB"
    echo "noise reduced by $reduction dB (at least $minimum), tones changed by $tones dB"
}

# check_libraries BINARY EXTRA_ALLOWED: the binary needs only the C and C++ runtimes and the
# desktop libraries the framework itself links (OpenGL, FreeType, PNG, JPEG, zlib; X11 and xcb are
# opened at run time, not linked), the EXTRA_ALLOWED ones, and SLEEF, which it carries next to
# itself and finds through its run path; it is bound immediately (-z now): the loader resolves
# every imported function when the binary is loaded, not at the function's first call on the
# audio thread. FFTW is linked in.
check_libraries() {
    local binary="$1" allowed needed lib
    allowed=" libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2 libpthread.so.0 libdl.so.2 librt.so.1 libGL.so.1 libfreetype.so.6 libpng16.so.16 libjpeg.so.62 libz.so.1 libsleef.so.3 $2 "
    [ -f "$binary" ] || fail "no binary $binary"
    needed="$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
    echo "needed: $(echo $needed)"
    for lib in $needed; do
        case "$allowed" in *" $lib "*) ;; *) fail "$binary needs $lib, which is not on the allowed list" ;; esac
    done
    readelf -d "$binary" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "no run path \$ORIGIN in $binary"
    readelf -d "$binary" | grep -Eq '\(FLAGS\)[[:space:]]+BIND_NOW' || fail "$binary is not bound immediately (no BIND_NOW)"
    readelf -d "$binary" | grep -Eq '\(FLAGS_1\)[[:space:]]+Flags:.* NOW' || fail "$binary is not bound immediately (no FLAGS_1 NOW)"
    for lib in $needed; do
        if [ "$lib" = libsleef.so.3 ]; then
            [ -f "$(dirname "$binary")/libsleef.so.3" ] || fail "$(dirname "$binary") does not carry libsleef.so.3"
        fi
    done
}

# run_isolated COMMAND...: runs the command with the system's SLEEF out of reach (in a private
# mount namespace its shared object is covered), where that can be done.
run_isolated() {
    local system_sleef
    system_sleef="$(ldconfig -p | sed -n 's/.*libsleef\.so\.3 .*=> \(.*\)/\1/p' | head -n 1)"
    if [ -n "$system_sleef" ] && unshare -m true 2>/dev/null; then
        system_sleef="$(readlink -f "$system_sleef")"
        unshare -m sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' _ "$system_sleef" "$@"
    else
        echo "note: no private mount namespace here; checking which SLEEF is loaded instead" >&2
        "$@"
    fi
}

# start_own_xvfb: an X server of its own on a display number other than 0, its name in $display,
# stopped when the case ends. The framework connects a program started without DISPLAY (as the
# other suites run) to :0, and such a program would lose its connection when this server stops.
start_own_xvfb() {
    local first n
    display=""
    first=$((100 + $$ % 400))
    for n in $(seq "$first" $((first + 40))); do
        # The server writes its display number to the descriptor once it accepts clients, and
        # exits at once when the number is taken.
        : > display-number
        Xvfb ":$n" -displayfd 3 -screen 0 1024x768x24 +extension GLX -nolisten tcp 3> display-number > xvfb.log 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 1 100); do
            [ -s display-number ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -s display-number ] && kill -0 "$xvfb_pid" 2>/dev/null; then
            display=":$n"
            break
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    done
    [ -n "$display" ] || fail "could not start Xvfb"
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
}


# no_leftovers DIR LABEL: no temporary file of the host is left in the folder.
no_leftovers() {
    local left
    left="$(find "$1" -maxdepth 1 -name '.qx_host-*' | head -n 3)"
    [ -z "$left" ] || fail "$2: temporary files left behind: $left"
}

# peak_kib LOG: the peak resident memory that GNU time wrote (-f %M), in KiB.
peak_kib() { tail -n 1 "$1"; }

learn_and_measure() {
    local channels="$1"
    "$host" example example.wav --channels "$channels" | tee example.log
    "$host" render "$plugin" example.wav denoised.wav \
        --at 0:learnModeParamID=1 --at 2:learnModeParamID=0 | tee render.log
    grep -q "^latency: 3072 samples" render.log || fail "latency not 3072"
    "$host" measure example.wav denoised.wav | tee measure.log
    # At the default threshold the learnt profile itself is subtracted: white noise loses about 7 dB.
    check_reduction measure.log 6

    # A threshold of 70 % raises the profile by 8 dB: most of the noise goes.
    "$host" render "$plugin" example.wav denoised-70.wav --set threshold=70 \
        --at 0:learnModeParamID=1 --at 2:learnModeParamID=0 > /dev/null
    "$host" measure example.wav denoised-70.wav | tee measure-70.log
    check_reduction measure-70.log 20

    # Without learning nothing is removed: the profile is empty.
    "$host" render "$plugin" example.wav untouched.wav > /dev/null
    "$host" measure example.wav untouched.wav | tee measure-untouched.log
    local r
    r="$(reduction_of measure-untouched.log)"
    awk -v r="$r" 'BEGIN { exit !(r < 1.0 && r > -1.0) }' || fail "without learning the noise changed by $r dB"
}

case "$case_name" in
list)
    for channels in 2 1; do
        "$host" list "$plugin" --rate 44100 --channels "$channels" | tee list.log
        expected=$'ratio\t"Ratio"\nthreshold\t"Threshold"\ntransientBoost\t"Transient Boost"\nresidualNoise\t"Residual Noise"\nlearnModeParamID\t"Learn Mode"\nnoiseOnlyParamID\t"Noise Only"\nsoftDenoiseParamID\t"Soft Denoise"\nquality\t"Quality"'
        # Identifiers as the format gives them: LV2 URIs end in the identifier, a VST3 gives numbers,
        # so the names are compared in both and the identifiers' last parts for LV2.
        names="$(sed -n 's/^  [0-9]*\t[^\t]*\t\("[^"]*"\).*/\1/p' list.log | head -8)"
        [ "$names" = "$(printf '%s\n' "$expected" | cut -f2)" ] || fail "parameter names or order: $names"
        if [ "$format" = lv2 ]; then
            ids="$(sed -n 's/^  [0-9]*\t\([^\t]*\)\t.*/\1/p' list.log | head -8 | sed 's|.*[/#:]||')"
            [ "$ids" = "$(printf '%s\n' "$expected" | cut -f1)" ] || fail "parameter identifiers: $ids"
        fi
        grep -q "^latency: 3072 samples at 44100 Hz" list.log || fail "latency at 44.1 kHz"
        # JUCE's LV2 client offers only the stereo layout; the VST3 takes mono as well.
        if [ "$format" = vst3 ]; then
            grep -q "^latency: .*, $channels channel" list.log || fail "not prepared for $channels channel(s)"
        fi
    done
    "$host" list "$plugin" --rate 96000 --channels 2 | grep -q "^latency: 6144 samples" || fail "latency at 96 kHz"
    if [ "$format" = lv2 ]; then
        # LV2_PATH alone decides where the plug-in is found (not a copy installed in ~/.lv2).
        mkdir -p empty
        if LV2_PATH="$work/empty" "$host" list "$plugin" > /dev/null 2>&1; then
            fail "found the LV2 plug-in outside LV2_PATH"
        fi
        # A bundle folder can be named directly as well.
        (unset LV2_PATH; "$host" list "$lv2_bundle" | grep -q "^latency: 3072 samples") || fail "bundle folder"
    fi
    ;;
learn-mono)
    learn_and_measure 1
    ;;
learn-stereo)
    learn_and_measure 2
    ;;
state)
    "$host" example example.wav --channels 2 > /dev/null
    "$host" render "$plugin" example.wav learnt.wav --set threshold=70 \
        --at 0:learnModeParamID=1 --at 2:learnModeParamID=0 --save-state learnt.state | tee render.log
    [ -s learnt.state ] || fail "no state saved"

    # Two fresh instances given the state, no learning: the same output bit for bit, and the
    # noise is removed from the very start, with the saved threshold of 70 %.
    "$host" render "$plugin" example.wav restored-1.wav --load-state learnt.state | tee restore.log
    "$host" render "$plugin" example.wav restored-2.wav --load-state learnt.state > /dev/null
    "$host" compare restored-1.wav restored-2.wav || fail "two restored instances differ"
    "$host" measure example.wav restored-1.wav --from 0.5 --to 1.9 | tee measure-lead-in.log
    r="$(reduction_of measure-lead-in.log)"
    awk -v r="$r" 'BEGIN { exit !(r >= 20.0) }' || fail "restored profile removes only $r dB of the lead-in's noise"
    "$host" measure example.wav restored-1.wav | tee measure.log
    check_reduction measure.log 20

    # Once the frames of the learning phase have left the engine's histories, the instance that
    # learnt and the restored one give the same samples.
    "$host" compare learnt.wav restored-1.wav --from 2.5 || fail "restored output differs from the learnt one"
    ;;
latency)
    # An impulse lands on its own sample once render has removed the latency in force with the
    # settings (given with --set or by a loaded state); with --raw it comes exactly that late.
    "$host" impulse impulse.wav --channels 2 --at 0.5 > /dev/null
    impulse_at=22050
    # settings (an underscore stands for a blank inside a value) | latency at 44.1 kHz
    while IFS='|' read -r settings expected; do
        read -r -a set_args <<< "$settings"
        for i in "${!set_args[@]}"; do set_args[i]="${set_args[i]//_/ }"; done
        label="${settings:-defaults}"
        "$host" render "$plugin" impulse.wav out.wav "${set_args[@]}" --save-state settings.state > render.log
        grep -q "^latency: $expected samples" render.log || fail "$label: latency $(grep '^latency' render.log), not $expected"
        "$host" render "$plugin" impulse.wav restored.wav --load-state settings.state > restore.log
        "$host" render "$plugin" impulse.wav raw.wav "${set_args[@]}" --raw > /dev/null
        for file in out restored raw; do
            want=$impulse_at
            [ "$file" = raw ] && want=$((impulse_at + expected))
            peaks="$("$host" peak $file.wav | sed -n 's/^peak: channel [0-9] sample \([0-9]*\) .*/\1/p' | sort -u)"
            [ "$peaks" = "$want" ] || fail "$label, $file: impulse at $peaks, not $want"
        done
        echo "$label: latency $expected, the impulse stays at sample $impulse_at ($((impulse_at + expected)) raw)"
    done <<'CASES'
|3072
--set quality=4_-_Best|2176
--set quality=3|2304
--set softDenoiseParamID=1|3584
--set quality=4_-_Best --set softDenoiseParamID=1|2240
CASES
    "$host" --help | tr "\n" " " | grep -q "is not compensated" || fail "--help does not say what is compensated"
    ;;
alignment)
    # The impulse lands on its own sample, compensated, whatever the blocks' lengths: blocks that
    # are no multiple of the hop, and lengths that change from call to call (seeded).
    "$host" impulse impulse.wav --channels 2 --at 0.5 > /dev/null
    impulse_at=22050
    for quality in "1 - Fast" "4 - Best"; do
        for blocks in "--block 441" "--block 1000" "--block 37" "--block-schedule 7:1-1500"; do
            read -r -a block_args <<< "$blocks"
            "$host" render "$plugin" impulse.wav out.wav "${block_args[@]}" --set "quality=$quality" > render.log \
                || { cat render.log; fail "$quality, $blocks: render failed"; }
            peaks="$("$host" peak out.wav | sed -n 's/^peak: channel [0-9] sample \([0-9]*\) .*/\1/p' | sort -u)"
            [ "$peaks" = "$impulse_at" ] || fail "quality $quality, $blocks: impulse at $(echo $peaks), not $impulse_at"
            echo "quality $quality, $blocks: the impulse stays at sample $impulse_at ($(grep '^latency' render.log))"
        done
    done
    ;;
bad-input)
    # Inputs render must refuse, each with its own message and exit status 1, writing nothing;
    # a good state still loads.
    "$host" example example.wav --channels 2 > /dev/null
    "$host" render "$plugin" example.wav first.wav --set threshold=70 --save-state good.state > /dev/null
    other=vst3
    [ "$format" = vst3 ] && other=lv2
    if [ "$other" = vst3 ]; then other_plugin="$vst3_bundle"; else other_plugin="$lv2_bundle"; fi
    "$host" render "$other_plugin" example.wav other.wav --save-state other.state > /dev/null
    size="$(stat -c %s example.wav)"
    # The samples start after the data chunk's id and size; two channels of 32-bit floats.
    data_start=$(( $(grep -obUa data example.wav | head -n 1 | cut -d: -f1) + 8 ))
    frames=$(( (size - data_start) / 8 ))
    head -c $((size / 3)) example.wav > truncated.wav
    head -c "$data_start" example.wav > header-only.wav
    head -c 8192 /dev/urandom > random.state
    head -c $(($(stat -c %s good.state) - 100)) good.state > cut.state
    { head -n 1 good.state; head -c "$(head -n 1 good.state | sed 's/.*, \([0-9]*\) bytes$/\1/')" /dev/urandom; } > garbage.state
    # input | state | what the message must say
    while IFS='|' read -r input state message; do
        state_args=()
        [ -n "$state" ] && state_args=(--load-state "$state")
        rm -f out.wav
        status=0
        "$host" render "$plugin" "$input" out.wav "${state_args[@]}" > out.log 2> err.log || status=$?
        label="$input${state:+ with $state}"
        [ "$status" = 1 ] || fail "$label: exit status $status, not 1 ($(cat err.log))"
        grep -q -- "$message" err.log || fail "$label: the message \"$(cat err.log)\" does not say \"$message\""
        [ ! -e out.wav ] || fail "$label: out.wav was written"
        echo "$label: $(cat err.log)"
    done <<CASES
truncated.wav||is cut short: its header declares $frames frames, the file holds $(( (size / 3 - data_start) / 8 ))$
header-only.wav||holds no audio: its header declares $frames frames
example.wav|random.state|did not take the state in random.state (a file without the header
example.wav|garbage.state|did not take the state in garbage.state\$
example.wav|other.state|written by the ${other^^} build
example.wav|cut.state|cut.state is cut short: its header declares
CASES
    "$host" render "$plugin" example.wav restored.wav --load-state good.state | tee restore.log
    grep -q "^state loaded" restore.log || fail "a good state does not load"
    "$host" compare first.wav restored.wav --from 2.5 > /dev/null || fail "the restored state renders otherwise"
    # The example writes the channels asked for, or refuses.
    for channels in 1 3 6; do
        "$host" example ch.wav --channels "$channels" --seconds 0.1 > /dev/null
        [ "$(sed -n 's/^peak: channel \([0-9]*\) .*/\1/p' <("$host" peak ch.wav) | wc -l)" = "$channels" ] \
            || fail "example --channels $channels"
    done
    for channels in 0 65 two; do
        if "$host" example ch.wav --channels "$channels" 2> err.log; then fail "example --channels $channels accepted"; fi
        grep -q "takes 1 to 64 channels" err.log || fail "example --channels $channels: $(cat err.log)"
    done
    if [ "$format" = lv2 ]; then
        # A bundle folder is loaded alone: nothing is read of the folders beside it.
        mkdir -p side && cp -R "$lv2_bundle" "$vst3_bundle" side/
        (unset LV2_PATH; "$host" list "side/$(basename "$lv2_bundle")" > side.log 2> side-err.log) || fail "bundle folder beside another"
        beside="$(grep "$work/side/" side-err.log | grep -v "$work/side/$(basename "$lv2_bundle")/" || true)"
        [ -z "$beside" ] || fail "loading the bundle read the folders beside it: $beside"
    fi
    ;;
announce)
    [ "$format" = lv2 ] || fail "announce is a case of the LV2 bundle"
    # A new instance tells the host every parameter's default (patch:Set), and one given a saved
    # state tells the state's values.
    "$host" announce-check "$plugin" | tee announce.log || fail "values not told (see announce.log)"
    grep -q "^made: 8 parameters, 8 told" announce.log || fail "not every parameter told at instantiation"
    ;;
instance-loop)
    [ "$format" = lv2 ] || fail "instance-loop is a case of the LV2 bundle"
    # JUCE's LV2 client makes and frees the plug-in on the host's thread while its own message
    # thread runs the plug-in's timer: 300 rounds of make, prepare (a second instance), blocks
    # with quality changes for 15 to 27 ms, free. A fault in the plug-in ends the host.
    "$host" instance-loop "$plugin" 300 | tee loop.log || fail "the loop of instances failed (see loop.log)"
    grep -q "^300 rounds, [0-9]* blocks with quality changes: every instance made, run and freed" loop.log \
        || fail "not every round ran"
    ;;
latency-port)
    [ "$format" = lv2 ] || fail "latency-port is a case of the LV2 bundle"
    # Blocks back to back: the latency read from the port after the block that applies a change
    # of quality, of soft denoise or a restored state is the one that block ran with.
    "$host" latency-port-check "$plugin" | tee latency-port.log || fail "a latency other than the block's (see latency-port.log)"
    grep -q "^0 step(s) with a latency other than the block's" latency-port.log || fail "the check did not run through"
    ;;
turtle)
    [ "$format" = lv2 ] || fail "turtle is a case of the LV2 bundle"
    # Labels and IRIs of the bundle's Turtle files: no empty label, no empty IRI, and a relative
    # IRI only for a file of the bundle.
    for ttl in "$lv2_bundle"/*.ttl; do
        name="$(basename "$ttl")"
        if grep -Eq '(rdfs:label|lv2:name|doap:name)[[:space:]]+""' "$ttl"; then fail "$name: empty label"; fi
        if grep -q '<>' "$ttl"; then fail "$name: empty IRI"; fi
        while read -r iri; do
            [[ "$iri" =~ ^[A-Za-z][A-Za-z0-9+.-]*: ]] && continue
            [ -f "$lv2_bundle/$iri" ] || fail "$name: relative IRI <$iri> names no file of the bundle"
        done < <(grep -o '<[^<> ]*>' "$ttl" | tr -d '<>')
    done
    grep -q 'a pset:Preset' "$lv2_bundle/manifest.ttl" && fail "manifest.ttl lists a preset of the nameless program"

    # A host that builds its menu from the scale points sends a point's rdf:value as the value:
    # every point must select its own item (its text, and the latency it gives at 44.1 kHz).
    # scale_points ID prints "LABEL|VALUE" per point, then "range|MIN|MAX".
    scale_points() {
        awk -v id="plug:$1" '
            $0 == id { inside = 1; next }
            inside && /^$/ { exit }
            inside && /lv2:minimum/ { min = $2 }
            inside && /lv2:maximum/ { max = $2 }
            inside && /rdfs:label/ && seen { sub(/.*rdfs:label "/, ""); sub(/" ;.*/, ""); label = $0 }
            inside && /lv2:scalePoint/ { seen = 1 }
            inside && /rdf:value/ { print label "|" $2 }
            END { print "range|" min "|" max }' "$lv2_bundle/dsp.ttl"
    }
    # ID | labels in order | latencies in order
    while IFS='|' read -r id labels latencies; do
        points="$(scale_points "$id")"
        range="$(printf '%s\n' "$points" | grep '^range|')"
        min="$(cut -d'|' -f2 <<< "$range")" max="$(cut -d'|' -f3 <<< "$range")"
        [ -n "$min" ] && [ -n "$max" ] || fail "$id: no range in dsp.ttl"
        IFS=',' read -r -a want_labels <<< "$labels"
        IFS=',' read -r -a want_latencies <<< "$latencies"
        k=0
        while IFS='|' read -r label value; do
            [ "$label" = "${want_labels[k]}" ] || fail "$id: point $k is \"$label\", not \"${want_labels[k]}\""
            norm="$(awk -v v="$value" -v a="$min" -v b="$max" 'BEGIN { printf "%.9g", (v - a) / (b - a) }')"
            "$host" list "$plugin" --set "$id=norm:$norm" > point.log
            # Columns: index, the format's identifier, name, the ID --set takes, value.
            text="$(sed -n "s/^  [0-9]*\t[^\t]*:$id\t[^\t]*\t[^\t]*\t//p" point.log)"
            [ "$text" = "$label" ] || fail "$id: the point \"$label\" (value $value) selects \"$text\""
            grep -q "^latency: ${want_latencies[k]} samples" point.log \
                || fail "$id: the point \"$label\" gives $(grep '^latency' point.log), not ${want_latencies[k]}"
            echo "$id: point \"$label\" = $value selects \"$text\", latency ${want_latencies[k]}"
            k=$((k + 1))
        done < <(printf '%s\n' "$points" | grep -v '^range|')
        [ "$k" = "${#want_labels[@]}" ] || fail "$id: $k scale points, not ${#want_labels[@]}"
    done <<'CASES'
quality|1 - Fast,2,3,4 - Best|3072,2560,2304,2176
softDenoiseParamID|Off,On|3072,3584
CASES
    ;;
realtime)
    # Stereo, counted from the first block after each preparation: at 48 kHz with blocks of 512,
    # 100 blocks a phase, steady state, learning on and off, the first use of residual noise and
    # transient boost, soft denoise on and off, bypass in and out and a change between every pair
    # of "quality" settings; then prepared for the largest block a host announces, blocks of that
    # length and blocks whose lengths vary from 1 to it. Nothing may allocate around processBlock
    # but the host itself: not the plug-in's code, not the framework client compiled into it,
    # not code its call stack cannot name. After each phase the host must read the latency the
    # plug-in runs with (reported from the plug-in's message thread). The largest blocks also at
    # the lowest and highest rates, where the FFT and the announced block differ most.
    # rate | largest block | blocks a phase
    while IFS='|' read -r rate largest blocks; do
        log="alloc-$rate.log"
        "$host" alloc-count "$plugin" --rate "$rate" --channels 2 --block 512 --blocks "$blocks" \
            --largest-block "$largest" --stacks | tee "$log" \
            || fail "$rate Hz: allocations against the plug-in around processBlock, or a latency the host never read (see $log)"
        [ "$(grep -c '^phase .* in [0-9]* blocks;' "$log")" -eq 23 ] || fail "$rate Hz: not every phase ran"
        grep -q "^phase largest block $largest: .* in [0-9]* blocks;" "$log" || fail "$rate Hz: no phase with blocks of $largest"
        grep -q "^phase lengths 1\.\.$largest: .* in $blocks blocks;" "$log" || fail "$rate Hz: no phase with varying lengths"
    done <<'CASES'
48000|32768|100
8000|16384|20
192000|65536|20
CASES
    ;;
state-readback)
    # Random values between the steps on every parameter, save, other random values, restore:
    # every parameter reads what the state holds, over 24 seeds.
    "$host" state-check "$plugin" --seeds 24 | tee state-check.log || fail "a parameter reads other than the restored state"
    grep -q "^24 seeds, 8 parameters: 0 mismatch" state-check.log || fail "not all eight parameters checked"
    ;;
learning-latency)
    # Learn Mode switched on and off at samples inside blocks: while learning and across both
    # switches the output stays the input times the chain's gain, in place once the reported
    # latency is compensated, and after learning nothing of the signal from before the switch
    # comes out where the input is silent (qx_learning_render_check judges every stretch).
    [ -x "$extra" ] || fail "no render checker given"
    for signal in impulse burst; do
        "$extra" signal "$signal" "$signal.wav" > times.log
        on="$(sed -n 's/^learn on: //p' times.log)"
        off="$(sed -n 's/^learn off: //p' times.log)"
        for quality in "1 - Fast" "4 - Best"; do
            for soft in 0 1; do
                for blocks in 512 441; do
                    what="$signal, quality $quality, soft denoise $soft, blocks of $blocks"
                    "$host" render "$plugin" "$signal.wav" out.wav --block "$blocks" --set "quality=$quality" \
                        --set "softDenoiseParamID=$soft" --at "$on:learnModeParamID=1" --at "$off:learnModeParamID=0" > render.log \
                        || { cat render.log; fail "$what: render failed"; }
                    "$extra" judge "$signal.wav" out.wav > judge.log || { cat judge.log; fail "$what"; }
                    echo "$what: $(cat judge.log) ($(grep '^latency' render.log))"
                done
            done
        done
    done
    ;;
standalone-bundle)
    # The Standalone carries what it needs as the bundles do (see check_libraries; it also links
    # ALSA). An installed copy starts under Xvfb with the system's SLEEF out of reach, lists its
    # audio device types (the device manager scans every type: the JACK type looks for libjack,
    # which it opens at run time, the ALSA type follows) and quits on an interrupt.
    [ "$format" = standalone ] || fail "standalone-bundle is a case of the Standalone"
    [ -f "$extra" ] || fail "no Standalone binary given"
    check_libraries "$extra" "libasound.so.2"
    mkdir -p installed home
    cp "$extra" "$(dirname "$extra")/libsleef.so.3" installed/
    copied="$work/installed/$(basename "$extra")"
    start_own_xvfb
    status=0
    HOME="$work/home" DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 run_isolated bash -c '
        LD_DEBUG=libs "$1" 2> loader.log > standalone.log &
        pid=$!
        for _ in $(seq 1 300); do
            grep -q "find library=libjack" loader.log && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        sleep 1
        kill -INT "$pid" 2>/dev/null
        for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; echo "the Standalone did not quit" >&2; }
        wait "$pid"' _ "$copied" || status=$?
    grep -q "calling init: $work/installed/libsleef.so.3" loader.log || {
        grep -i sleef loader.log; fail "SLEEF was not loaded from beside the installed Standalone"; }
    grep -q "find library=libjack" loader.log || { tail -n 20 loader.log; fail "the Standalone did not list its audio device types"; }
    [ "$status" = 0 ] || { cat standalone.log; fail "the Standalone did not start and quit cleanly (status $status)"; }
    echo "the installed Standalone started with its own SLEEF, listed its audio device types and quit"
    ;;
standalone-signals)
    # The Standalone ended by SIGINT, SIGTERM or SIGHUP (its terminal closed) quits as its
    # window's close button does: the plug-in's state saved into its settings file, exit status 0
    # (src/StandaloneApp.cpp; the framework alone writes the file without the state after SIGINT
    # and dies with status 143 after SIGTERM, 129 after SIGHUP). For each signal two runs under an X server of its own, each with a HOME of
    # its own, signalled once the window is up:
    # - a first start, without a settings file: the file then holds the plug-in's state, with the
    #   default Threshold;
    # - a settings file written beforehand whose state holds a learnt noise profile and a
    #   Threshold of 73.004, between the parameter's steps of 0.01: restored from it, the plug-in
    #   holds 73, so the file holds 73 only if that run saved the state (the framework alone
    #   leaves 73.004 after SIGINT), and the same profile.
    # Every state saved is one the plug-in saves again byte for byte when restored from it.
    [ "$format" = standalone ] || fail "standalone-signals is a case of the Standalone"
    [ -f "$extra" ] || fail "no Standalone binary given"
    [ -x "$extra2" ] || fail "no settings tool given"
    start_own_xvfb

    # run_until_signal HOME SIGNAL: starts the Standalone with that HOME, sends it the signal once
    # its window is on the display, and waits until it has quit; its exit status in $status.
    run_until_signal() {
        local home="$1" signal="$2" pid shown=no
        HOME="$home" DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 "$extra" > "$home.log" 2>&1 &
        pid=$!
        for _ in $(seq 1 300); do
            if xwininfo -display "$display" -root -tree 2>/dev/null | grep -q '"QX_Denoiser"'; then
                shown=yes
                break
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        [ "$shown" = yes ] || { kill -KILL "$pid" 2>/dev/null || true; cat "$home.log"; fail "the Standalone's window did not appear"; }
        kill "-$signal" "$pid"
        for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; cat "$home.log"; fail "SIG$signal: the Standalone did not quit"; }
        status=0
        wait "$pid" || status=$?
    }

    settings_of() { echo "$1/.config/QX_Denoiser.settings"; }

    for signal in INT TERM HUP; do
        home="$work/first-$signal"
        mkdir -p "$home"
        run_until_signal "$home" "$signal"
        [ "$status" = 0 ] || fail "SIG$signal, first start: exit status $status"
        [ -f "$(settings_of "$home")" ] || fail "SIG$signal, first start: no settings file written"
        "$extra2" read "$(settings_of "$home")" > "first-$signal.read" || { cat "first-$signal.read"; fail "SIG$signal, first start: the settings file holds no plug-in state"; }
        grep -qx "threshold 50.0000" "first-$signal.read" || { cat "first-$signal.read"; fail "SIG$signal, first start: not the default Threshold"; }
        grep -qx "saved again: the same bytes" "first-$signal.read" || { cat "first-$signal.read"; fail "SIG$signal, first start: not a state the plug-in saved"; }
        echo "SIG$signal, first start: exit status 0, the settings file holds the plug-in's state (Threshold 50)"

        home="$work/restored-$signal"
        mkdir -p "$home"
        "$extra2" write "$(settings_of "$home")" 73.004 > "written-$signal.txt"
        grep -qx "threshold 73.0040" "written-$signal.txt" || { cat "written-$signal.txt"; fail "the settings tool did not store 73.004"; }
        run_until_signal "$home" "$signal"
        [ "$status" = 0 ] || fail "SIG$signal, state restored: exit status $status"
        "$extra2" read "$(settings_of "$home")" > "restored-$signal.read" || { cat "restored-$signal.read"; fail "SIG$signal, state restored: the settings file holds no plug-in state"; }
        grep -qx "threshold 73.0000" "restored-$signal.read" || {
            cat "restored-$signal.read"; fail "SIG$signal, state restored: the settings file does not hold the Threshold the plug-in held (73)"; }
        profile="$(grep '^profile ' "written-$signal.txt")"
        case "$profile" in "profile 2 x 1025, bits "*) ;; *) fail "the settings tool wrote no stereo profile: $profile" ;; esac
        grep -qxF "$profile" "restored-$signal.read" || { cat "restored-$signal.read"; fail "SIG$signal, state restored: not the noise profile restored ($profile)"; }
        grep -qx "saved again: the same bytes" "restored-$signal.read" || { cat "restored-$signal.read"; fail "SIG$signal, state restored: not a state the plug-in saved"; }
        echo "SIG$signal, state restored: exit status 0, the settings file holds the plug-in's state (Threshold 73.004 read as 73, the same $profile)"
    done
    ;;
bundle)
    # The bundle is self-contained (see check_libraries).
    if [ "$format" = vst3 ]; then
        binary="$vst3_bundle/Contents/x86_64-linux/QX_Denoiser.so"
    else
        binary="$lv2_bundle/libQX_Denoiser.so"
    fi
    check_libraries "$binary" ""

    # Installed elsewhere (a copy of the bundle), the plug-in loads and processes with the
    # system's SLEEF out of reach: in a private mount namespace its shared object is covered.
    mkdir -p installed
    if [ "$format" = vst3 ]; then
        cp -R "$vst3_bundle" installed/
        target="$work/installed/$(basename "$vst3_bundle")"
        copied_dir="$target/Contents/x86_64-linux"
    else
        cp -R "$lv2_bundle" installed/
        export LV2_PATH="$work/installed"
        target="$lv2_uri"
        copied_dir="$work/installed/$(basename "$lv2_bundle")"
    fi
    "$host" example example.wav --channels 2 > /dev/null
    LD_DEBUG=libs run_isolated "$host" render "$target" example.wav rendered.wav \
        --at 0:learnModeParamID=1 --at 2:learnModeParamID=0 > isolated.log 2> loader.log || {
        cat isolated.log; grep -i sleef loader.log; fail "the installed bundle does not run without the system's SLEEF"; }
    grep -q "calling init: $copied_dir/libsleef.so.3" loader.log || {
        grep -i sleef loader.log; fail "SLEEF was not loaded from the installed bundle"; }
    grep -q "^latency: 3072 samples" isolated.log || fail "latency not 3072 in the isolated run"
    "$host" measure example.wav rendered.wav | tee measure.log
    [ -n "$(reduction_of measure.log)" ] || fail "no output measured"
    ;;
state-files)
    # The state files --load-state takes and refuses. Taken, and rendered with the values they
    # hold: a stereo state into a mono render and a mono one into a stereo render (the profile of
    # every channel both have), a state saved at another sample rate, a file without the header
    # (as older builds wrote it), and a state holding only some parameters. Refused, each with its
    # own message and exit status 1, nothing written: a state of another format version, one of
    # the other format, one cut short, random bytes, and a header with multi-byte characters
    # (read within the file's bytes: run under valgrind).
    "$host" example stereo.wav --channels 2 > /dev/null
    "$host" example mono.wav --channels 1 > /dev/null
    "$host" example stereo-48k.wav --channels 2 --rate 48000 > /dev/null
    for layout in stereo mono; do
        "$host" render "$plugin" $layout.wav learnt-$layout.wav --set threshold=70 \
            --at 0:learnModeParamID=1 --at 2:learnModeParamID=0 --save-state $layout.state > /dev/null
    done
    "$host" render "$plugin" mono.wav mono-restored.wav --load-state mono.state > /dev/null
    "$host" render "$plugin" stereo.wav threshold-70.wav --set threshold=70 > /dev/null
    tail -n +2 stereo.state > headerless.state
    other=vst3 other_plugin="$vst3_bundle"
    [ "$format" = vst3 ] && other=lv2 other_plugin="$lv2_bundle"
    "$host" render "$other_plugin" stereo.wav other.wav --save-state other.state > /dev/null
    head -c $(($(stat -c %s stereo.state) - 100)) stereo.state > cut.state
    head -c 8192 /dev/urandom > random.state
    { printf 'qx_host state: '; for _ in $(seq 100); do printf '\303\251'; done; printf '\nabc'; } > multibyte.state

    # Hand-made states of the plug-in (no header): the value tree of a "PARAMETERS" tree with
    # "version" 700 or 699 and one "PARAM", threshold = 70, in the framework's text form of a
    # block, put where the format keeps the plug-in's state.
    tree_700='72.PEjTA0TQTUjTSAP.AXWYxMWZu4F.ATP.7J...DP.PEjTA0D.AHPZjAP.KT.cnIWYyg1arQF.1EFa0UF.Aj.A.......fQAD.'
    tree_699='72.PEjTA0TQTUjTSAP.AXWYxMWZu4F.ATP.6J...DP.PEjTA0D.AHPZjAP.KT.cnIWYyg1arQF.1EFa0UF.Aj.A.......fQAD.'
    state_holding() {
        if [ "$format" = vst3 ]; then
            # The host's binary XML: "VC2!", the text's size with its end byte, the text, a zero byte.
            local xml="<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VST3PluginState><IComponent>$1</IComponent></VST3PluginState>"
            local n=$(( ${#xml} + 1 ))
            printf 'VC2!'
            printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8 & 255)))\\x00\\x00"
            printf '%s\0' "$xml"
        else
            # The plug-in's state string in the preset lilv writes.
            sed "s|StateString> \"[^\"]*\"|StateString> \"$1\"|" headerless.state
        fi
    }
    state_holding "$tree_700" > threshold-only.state
    state_holding "$tree_699" > version-699.state

    # state | input | what is checked: lead-in (its noise reduced by 20 dB or more: the profile
    # and the threshold of 70 % taken), first-channel (channel 0 as the render of the same input
    # channel with the state in a matching layout) or threshold-70 (as a render with threshold 70)
    while IFS='|' read -r state input check; do
        rm -f out.wav
        "$host" render "$plugin" "$input" out.wav --load-state "$state" > out.log 2> err.log \
            || fail "$state into $input: refused: $(cat err.log)"
        grep -q "^state loaded: " out.log || fail "$state into $input: no \"state loaded\" line"
        case "$check" in
        lead-in)
            "$host" measure "$input" out.wav --from 0.5 --to 1.9 > measure.log
            r="$(reduction_of measure.log)"
            awk -v r="$r" 'BEGIN { exit !(r >= 20.0) }' || fail "$state into $input: the lead-in's noise reduced by only $r dB"
            ;;
        first-channel)
            [ "$("$host" peak out.wav | grep '^peak: channel 0 ')" = "$("$host" peak mono-restored.wav)" ] \
                || fail "$state into $input: channel 0 differs from the mono render with the state"
            ;;
        threshold-70)
            "$host" compare out.wav threshold-70.wav > /dev/null || fail "$state into $input: not rendered as with threshold 70"
            ;;
        esac
        echo "$state into $input: $(grep '^state loaded' out.log), $check checked"
    done <<'CASES'
stereo.state|mono.wav|lead-in
mono.state|stereo.wav|first-channel
stereo.state|stereo-48k.wav|lead-in
headerless.state|mono.wav|lead-in
threshold-only.state|stereo.wav|threshold-70
CASES

    # state | what the message must say
    while IFS='|' read -r state message; do
        rm -f out.wav
        status=0
        runner=()
        [ "$state" = multibyte.state ] && runner=(valgrind -q --error-exitcode=99)
        "${runner[@]}" "$host" render "$plugin" stereo.wav out.wav --load-state "$state" > out.log 2> err.log || status=$?
        [ "$status" = 1 ] || fail "$state: exit status $status, not 1 ($(cat err.log))"
        grep -qF -- "$message" err.log || fail "$state: the message \"$(cat err.log)\" does not say \"$message\""
        [ ! -e out.wav ] || fail "$state: out.wav was written"
        echo "$state: $(tr '\n' ' ' < err.log)"
    done <<CASES
version-699.state|holds format version 699; the plug-in's own states hold 700
other.state|holds a state written by the ${other^^} build
cut.state|cut.state is cut short: its header declares
random.state|its bytes hold no state of the plug-in
multibyte.state|multibyte.state has a damaged state header
CASES
    ;;
bad-values)
    # Every value on the command line is checked before anything runs: a value out of range, or
    # one a parameter does not take, is refused with a message naming what is accepted, exit
    # status 1 (2 for a wrong command line), and nothing is written. The values are judged by the
    # plug-in's own parameters: their ranges and their texts.
    "$host" example example.wav --channels 2 --seconds 3 > /dev/null
    cp example.wav example-copy.wav
    # A WAV with a chunk of odd size and no pad byte before its data chunk: a reader walking the
    # chunks finds no data.
    data_at="$(grep -obUa data example.wav | head -n 1 | cut -d: -f1)"
    size="$(stat -c %s example.wav)"
    riff=$((size - 8 + 11))
    { printf 'RIFF'; printf "\\x$(printf %02x $((riff & 255)))\\x$(printf %02x $((riff >> 8 & 255)))\\x$(printf %02x $((riff >> 16 & 255)))\\x$(printf %02x $((riff >> 24 & 255)))"
      head -c "$data_at" example.wav | tail -c +9; printf 'odd \x03\x00\x00\x00abc'; tail -c +$((data_at + 1)) example.wav; } > odd-chunk.wav
    # status | command line (PLUGIN stands for the plug-in, an underscore for a blank inside a value) | message
    while IFS='|' read -r expected line message; do
        read -r -a words <<< "$line"
        for i in "${!words[@]}"; do words[i]="${words[i]//_/ }"; words[i]="${words[i]/#PLUGIN/$plugin}"; done
        rm -f out.wav out.state
        status=0
        "$host" "${words[@]}" > out.log 2> err.log || status=$?
        [ "$status" = "$expected" ] || fail "$line: exit status $status, not $expected ($(cat err.log))"
        grep -qF -- "$message" err.log || fail "$line: the message \"$(cat err.log)\" does not say \"$message\""
        [ ! -e out.wav ] && [ ! -e out.state ] || fail "$line: a file was written"
        cmp -s example.wav example-copy.wav || fail "$line: the input was changed"
        echo "$line: $(head -n 1 err.log)"
    done <<'CASES'
1|render PLUGIN example.wav out.wav --set quality=0|quality takes one of "1 - Fast", "2", "3", "4 - Best", or its position from 1 to 4, not "0"
1|render PLUGIN example.wav out.wav --set quality=Best|quality takes one of "1 - Fast", "2", "3", "4 - Best", or its position from 1 to 4, not "Best"
1|render PLUGIN example.wav out.wav --set quality=5|or its position from 1 to 4, not "5"
1|render PLUGIN example.wav out.wav --set threshold=abc|threshold takes a number from 0 to 100, not "abc"
1|render PLUGIN example.wav out.wav --set threshold=|threshold takes a number from 0 to 100, not ""
1|render PLUGIN example.wav out.wav --set ratio=101|ratio takes a number from 0 to 100, not "101"
1|render PLUGIN example.wav out.wav --set learnModeParamID=maybe|learnModeParamID takes on or off (also yes or no, true or false, 1 or 0), not "maybe"
1|render PLUGIN example.wav out.wav --set threshold=norm:2|threshold takes norm:X with X from 0 to 1, not "norm:2"
1|render PLUGIN example.wav out.wav --set nothing=1|no parameter "nothing"; the IDs it takes: ratio, threshold, transientBoost, residualNoise, learnModeParamID, noiseOnlyParamID, softDenoiseParamID, quality
1|render PLUGIN example.wav out.wav --set enabled=on|no parameter "enabled"; the IDs it takes: ratio, threshold, transientBoost, residualNoise, learnModeParamID, noiseOnlyParamID, softDenoiseParamID, quality, bypass (
1|render PLUGIN example.wav out.wav --set #9=on|no parameter "#9"
1|render PLUGIN example.wav out.wav --set threshold|--set takes ID=VALUE, not "threshold"
1|render PLUGIN example.wav out.wav --block 0|--block takes a whole number from 1 to 65536, not "0"
1|render PLUGIN example.wav out.wav --block -5|--block takes a whole number from 1 to 65536, not "-5"
1|render PLUGIN example.wav out.wav --block abc|--block takes a whole number from 1 to 65536, not "abc"
1|render PLUGIN example.wav out.wav --block-schedule 7:0-100|--block-schedule takes SEED:MIN-MAX with 1 <= MIN <= MAX <= 65536, not "7:0-100"
1|render PLUGIN example.wav out.wav --at abc:threshold=70|--at takes SECONDS:ID=VALUE with SECONDS from 0 to 3 (the input's length), not "abc:threshold=70"
1|render PLUGIN example.wav out.wav --at 4:threshold=70|--at takes SECONDS:ID=VALUE with SECONDS from 0 to 3 (the input's length), not "4:threshold=70"
1|render PLUGIN example.wav out.wav --at 1:quality=0|quality takes one of "1 - Fast", "2", "3", "4 - Best", or its position from 1 to 4, not "0"
1|render PLUGIN example.wav example.wav|the output example.wav is the input; render writes no file over its input
1|render PLUGIN example.wav ./example.wav|the output ./example.wav is the input; render writes no file over its input
1|render PLUGIN example.wav out.wav --save-state example.wav|--save-state example.wav is the input
1|render PLUGIN example.wav out.wav --save-state no-folder/out.state|cannot write no-folder/out.state: no folder
1|render PLUGIN odd-chunk.wav out.wav|odd-chunk.wav holds no audio data that can be found
1|peak odd-chunk.wav|odd-chunk.wav holds no audio data that can be found
1|example out.wav --seconds -1|--seconds takes a number from 0 to 600, not "-1"
1|example out.wav --seconds 0|--seconds 0 gives 0 frames
1|example out.wav --rate 0|--rate takes a whole number from 8000 to 384000, not "0"
1|example out.wav --rate 44100.5|--rate takes a whole number from 8000 to 384000, not "44100.5"
1|example out.wav --seconds 4 --lead-in 5|--lead-in takes a number from 0 to 4, not "5"
1|example out.wav --channels 64 --seconds 600 --rate 384000|a file takes 1 frame to 268435456 samples over all its channels
1|impulse out.wav --seconds 1 --at 1.5|--at takes a number from 0 to
1|compare example.wav example.wav --from 10|--from takes a number from 0 to 3, not "10"
1|compare example.wav example.wav --from 2 --to 1|--from must lie before --to
1|measure example.wav example.wav --to 99|--to takes a number from 0 to 3, not "99"
1|list PLUGIN --rate 0|--rate takes a whole number from 8000 to 384000, not "0"
1|list PLUGIN --channels 0|--channels takes 1 to 64 channels, not 0
1|alloc-count PLUGIN --blocks 0|--blocks takes a whole number from 1 to 100000, not "0"
1|alloc-count PLUGIN --largest-block 100000|--largest-block takes a whole number from 1 to 65536, not "100000"
1|state-check PLUGIN --seeds -1|--seeds takes a whole number from 1 to 10000, not "-1"
2|render PLUGIN example.wav out.wav --seconds 2|render takes no --seconds
2|render PLUGIN example.wav out.wav --block 256 --block 512|--block is given more than once
2|render PLUGIN example.wav out.wav --block 256 --block-schedule 7:1-100|--block-schedule is given in place of --block, not with it
2|example out.wav --stacks|example takes no --stacks
CASES

    # Good values are applied as named: a choice by its text or its position, a number in its
    # range, a switch by the documented words; a switch or a choice given norm:X takes the
    # nearest step (a tie going up, as the plug-in snaps), and the "set" line names what it took.
    # settings (an underscore stands for a blank inside a value) | lines list must print
    while IFS='|' read -r settings lines; do
        read -r -a set_args <<< "$settings"
        for i in "${!set_args[@]}"; do set_args[i]="${set_args[i]//_/ }"; done
        "$host" list "$plugin" "${set_args[@]}" > list.log 2> err.log || fail "$settings: refused: $(cat err.log)"
        IFS=';' read -r -a want <<< "$lines"
        for line in "${want[@]}"; do
            grep -q "^$line" list.log || fail "$settings: no line \"$line\" in $(cat list.log)"
        done
        echo "$settings: $(grep '^set\|^latency' list.log | tr '\n' ' ')"
    done <<'CASES'
--set quality=4|set Quality = 4 - Best;latency: 2176 samples
--set quality=4_-_Best|set Quality = 4 - Best;latency: 2176 samples
--set quality=2|set Quality = 2$;latency: 2560 samples
--set threshold=70 --set ratio=0.5 --set softDenoiseParamID=on --set noiseOnlyParamID=off|set Threshold = 70;set Ratio = 0.5;set Soft Denoise = On;set Noise Only = Off;latency: 3584 samples
--set softDenoiseParamID=yes --set learnModeParamID=true --set noiseOnlyParamID=1|set Soft Denoise = On;set Learn Mode = On;set Noise Only = On
--set quality=norm:0.5|set Quality = 3$;latency: 2304 samples
--set softDenoiseParamID=norm:0.3|set Soft Denoise = Off$;latency: 3072 samples
--set softDenoiseParamID=norm:0.5 --set quality=norm:0.84|set Soft Denoise = On$;set Quality = 4 - Best$;latency: 2240 samples
CASES
    ;;
list-ids)
    # list shows, beside the names, the IDs --set and --at take (for a VST3 too, whose own
    # identifiers are numbers), and every one of them sets its parameter.
    "$host" list "$plugin" > list.log
    ids="$(sed -n 's/^  [0-9]*\t[^\t]*\t"[^"]*"\t\([^\t]*\)\t.*/\1/p' list.log | head -8 | tr '\n' ' ')"
    [ "$ids" = "ratio threshold transientBoost residualNoise learnModeParamID noiseOnlyParamID softDenoiseParamID quality " ] \
        || fail "the IDs list shows: $ids"
    set_args=()
    for id in $ids; do set_args+=(--set "$id=norm:1"); done
    "$host" list "$plugin" "${set_args[@]}" > set.log || fail "an ID list shows is not taken"
    values="$(sed -n 's/^  [0-9]*\t[^\t]*\t"[^"]*"\t[^\t]*\t\(.*\)/\1/p' set.log | head -8 | sed 's/\.0*$//' | tr '\n' ' ')"
    [ "$values" = "100 100 100 100 On On On 4 - Best " ] || fail "values after setting every ID to its end: $values"
    echo "IDs: $ids; set to their ends: $values"

    # The format's Bypass comes last in both formats, as "bypass" (on = bypassed; JUCE's LV2
    # hosting shows the LV2 "enabled" port so), and "#N" is the parameter at position N of list,
    # the same in both: the eight set to their ends by position give the same values.
    grep -q $'^  8\t[^\t]*\t"Bypass"\tbypass\tOff$' list.log || fail "no Bypass as \"bypass\" at position 8: $(sed -n '/^  8\t/p' list.log)"
    set_args=()
    for n in 0 1 2 3 4 5 6 7; do set_args+=(--set "#$n=norm:1"); done
    "$host" list "$plugin" "${set_args[@]}" > set-positions.log || fail "a position is not taken"
    by_position="$(sed -n 's/^  [0-9]*\t[^\t]*\t"[^"]*"\t[^\t]*\t\(.*\)/\1/p' set-positions.log | head -8 | sed 's/\.0*$//' | tr '\n' ' ')"
    [ "$by_position" = "$values" ] || fail "values after setting every position to its end: $by_position"
    # Rendered after learning, with the Bypass set by its ID, its position or its name: the
    # output is the input bit for bit (compensated) when it says bypass, and processed otherwise.
    "$host" example example.wav --channels 2 --seconds 3 > /dev/null
    # setting | the "set" line | the output against the input
    while IFS='|' read -r setting line expected; do
        "$host" render "$plugin" example.wav out.wav --set threshold=70 --at 0:learnModeParamID=1 --at 1:learnModeParamID=0 \
            --set "$setting" > render.log || fail "$setting: refused"
        grep -qx "$line" render.log || fail "$setting: no line \"$line\" in $(cat render.log)"
        result="$("$host" compare example.wav out.wav | cut -d: -f1)" || true
        [ "$result" = "$expected" ] || fail "$setting: the output is $result from the input, not $expected"
        echo "$setting: $line, the output $expected to the input"
    done <<'CASES'
bypass=on|set Bypass = On|identical
#8=on|set Bypass = On|identical
Bypass=yes|set Bypass = On|identical
bypass=off|set Bypass = Off|different
CASES
    if [ "$format" = lv2 ]; then
        # The LV2 port's own name is not taken: JUCE's hosting inverts its sense.
        if "$host" list "$plugin" --set enabled=on > /dev/null 2> err.log; then fail "enabled=on taken"; fi
        grep -q "bypass=on bypasses the plug-in, bypass=off lets it process" err.log || fail "enabled=on: $(cat err.log)"
    fi
    ;;
alloc-binary)
    # alloc-count marks the plug-in's frames by the resolved path of the binary it loaded,
    # whatever the bundle's folder is called or however it was reached: a copy of the LV2 bundle
    # in a folder not named ".lv2", a VST3 bundle reached through a link.
    if [ "$format" = lv2 ]; then
        cp -R "$lv2_bundle" QXD
        binary="$(readlink -f QXD/"$(basename "$(ls "$lv2_bundle"/*.so)")")"
        target=QXD
        unset LV2_PATH
    else
        mkdir -p linked
        ln -s "$vst3_bundle" linked/"$(basename "$vst3_bundle")"
        binary="$(readlink -f "$vst3_bundle")/Contents/x86_64-linux/$(basename "$vst3_bundle" .vst3).so"
        target="linked/$(basename "$vst3_bundle")"
    fi
    "$host" alloc-count "$target" --blocks 10 --largest-block 4096 --stacks > alloc.log \
        || { cat alloc.log; fail "allocations against the plug-in, or a latency not read"; }
    grep -qxF "plug-in binary: $binary" alloc.log || fail "not the loaded binary marked: $(grep '^plug-in binary' alloc.log || echo none)"
    [ "$(grep -c '^phase .* in [0-9]* blocks;' alloc.log)" -eq 23 ] || fail "not every phase ran"
    echo "$(grep '^plug-in binary' alloc.log); $(tail -n 1 alloc.log)"
    ;;
state-nonfinite)
    # A hand-made state of the plug-in's own, one PARAM "value" edited (qx_state_edit): a value
    # that is no finite number counts as absent, so the render loads the state, its output is
    # finite, that parameter's default is in force and the others keep the state's values, and a
    # state saved after it holds only finite values. A value the plug-in reads back otherwise (one
    # beyond the range, which it limits) is refused, naming the parameter and the value.
    [ -x "$extra" ] || fail "no state editor given"
    "$host" example example.wav --channels 2 --seconds 1 > /dev/null
    # Every parameter away from its default in the state edited, so that the default shows.
    "$host" render "$plugin" example.wav base.wav --set ratio=40 --set threshold=70 --set transientBoost=30 \
        --set residualNoise=20 --set learnModeParamID=on --set noiseOnlyParamID=on --set softDenoiseParamID=on \
        --set quality=4 --save-state base.state > /dev/null
    "$host" render "$plugin" example.wav fresh.wav --save-state defaults.state > /dev/null
    "$extra" values base.state > base.values
    "$extra" values defaults.state > defaults.values
    [ "$(cut -f1 base.values | tr '\n' ' ')" = "learnModeParamID noiseOnlyParamID quality ratio residualNoise softDenoiseParamID threshold transientBoost " ] \
        || fail "the saved state's parameters: $(cut -f1 base.values | tr '\n' ' ')"
    value_of() { awk -F'\t' -v id="$1" '$1 == id { print $2 }' "$2"; }
    # finite_samples FILE: every sample after the data chunk's header is a finite number.
    finite_samples() {
        local start
        start=$(( $(grep -obUa data "$1" | head -n 1 | cut -d: -f1) + 8 ))
        ! tail -c +$((start + 1)) "$1" | od -An -v -f | grep -qiE 'nan|inf'
    }
    for id in $(cut -f1 base.values); do
        for value in nan inf -inf 1e9; do
            "$extra" set base.state edited.state "$id" "$value"
            [ "$("$extra" values edited.state | tr '\n' ' ')" != "$(tr '\n' ' ' < base.values)" ] || fail "$id=$value: not edited"
            rm -f out.wav after.state
            status=0
            "$host" render "$plugin" example.wav out.wav --load-state edited.state --save-state after.state \
                > out.log 2> err.log || status=$?
            if [ "$value" = 1e9 ]; then
                # Beyond every parameter's range: the plug-in takes its end, which is not what the state holds.
                [ "$status" = 1 ] || fail "$id=$value: exit status $status, not 1 ($(cat err.log))"
                grep -q "^  $id reads [-0-9.e]* after the load; the state holds 1e+09$" err.log \
                    || fail "$id=$value: the message \"$(cat err.log)\" does not name $id and its value"
                [ ! -e out.wav ] || fail "$id=$value: out.wav was written"
                echo "$id=$value: refused ($(tail -n 1 err.log | sed 's/^ *//'))"
            else
                [ "$status" = 0 ] || fail "$id=$value: refused: $(cat err.log)"
                grep -q "^state loaded: " out.log || fail "$id=$value: no \"state loaded\" line"
                finite_samples out.wav || fail "$id=$value: the output holds samples that are not finite"
                "$extra" values after.state > after.values
                if grep -qiE $'\t-?(nan|inf)' after.values; then fail "$id=$value: saved after it: $(tr '\n' ' ' < after.values)"; fi
                for other in $(cut -f1 base.values); do
                    want="$(value_of "$other" base.values)"
                    [ "$other" = "$id" ] && want="$(value_of "$other" defaults.values)"
                    [ "$(value_of "$other" after.values)" = "$want" ] \
                        || fail "$id=$value: $other is $(value_of "$other" after.values) after the load, not $want"
                done
                echo "$id=$value: loaded, output finite, $id at its default $(value_of "$id" defaults.values), the others as saved"
            fi
        done
    done
    ;;
commands)
    # --help names every command the README's section on the offline host names.
    readme="$source_dir/../../README.md"
    [ -f "$readme" ] || fail "no README at $readme"
    "$host" --help > help.log
    commands="$(sed -n '/^## The offline host/,/^## /p' "$readme" | sed -n 's/^qx_host \([a-z-]*\) .*/\1/p' | sort -u)"
    [ -n "$commands" ] || fail "no commands found in the README"
    for command in $commands; do
        grep -q "^  qx_host $command " help.log || fail "--help does not name the command $command"
    done
    echo "--help names $(echo $commands)"
    # announce-check checks what the LV2 build tells the host: a VST3 is a wrong command line.
    if [ "$format" = vst3 ]; then
        status=0
        "$host" announce-check "$plugin" > out.log 2> err.log || status=$?
        [ "$status" = 2 ] || fail "announce-check on a VST3: exit status $status, not 2"
        grep -q "announce-check checks the LV2 build only" err.log || fail "announce-check on a VST3 says: $(cat err.log)"
        [ ! -s out.log ] || fail "announce-check on a VST3 ran: $(head -n 3 out.log)"
    fi
    # With DISPLAY unset or empty the host connects to no X server (the framework would open
    # ":0.0"): what a render connects to, traced.
    "$host" example example.wav --channels 2 --seconds 0.5 > /dev/null
    for display in unset empty; do
        runner=(env -u DISPLAY)
        [ "$display" = empty ] && runner=(env DISPLAY=)
        "${runner[@]}" strace -f -qq -e trace=connect -o connect-$display.log \
            "$host" render "$plugin" example.wav out.wav > render.log 2>&1 || { cat render.log; fail "DISPLAY $display: render failed"; }
        if grep -q 'X11-unix' connect-$display.log; then fail "DISPLAY $display: $(grep -m 1 'X11-unix' connect-$display.log)"; fi
        echo "DISPLAY $display: $(grep -c 'connect(' connect-$display.log) connect call(s), none to an X server"
    done
    ;;
streaming)
    # render reads, runs and writes a block at a time; its output and its saved state are those of
    # the render that held whole files (qx_whole_file_render, EXTRA) bit for bit: blocks of 512
    # and 441 and a varying schedule, changes inside blocks, settings, a loaded state, the latency
    # compensated and not, mono and stereo.
    [ -x "$extra" ] || fail "no whole-file render given"
    "$host" example stereo.wav --channels 2 > /dev/null
    "$host" example mono.wav --channels 1 --seconds 4 > /dev/null
    ats=(--at 0:learnModeParamID=1 --at 2.0001:learnModeParamID=0 --at 3.3:threshold=70 --at 4.71:residualNoise=40)
    # input | options (an underscore stands for a blank inside a value) | with the changes of $ats
    while IFS='|' read -r input options timed; do
        read -r -a option_args <<< "$options"
        for i in "${!option_args[@]}"; do option_args[i]="${option_args[i]//_/ }"; done
        at_args=()
        [ "$timed" = yes ] && at_args=("${ats[@]}")
        [ "$input" = mono.wav ] && at_args=("${at_args[@]:0:6}") # the mono input lasts 4 s
        label="$input $options${timed:+ with changes}"
        rm -f streamed.wav whole.wav streamed.state whole.state
        "$host" render "$plugin" "$input" streamed.wav "${option_args[@]}" "${at_args[@]}" --save-state streamed.state \
            > render.log 2>&1 || { cat render.log; fail "$label: render failed"; }
        "$extra" "$plugin" "$input" whole.wav "${option_args[@]}" "${at_args[@]}" --save-state whole.state \
            > whole.log 2>&1 || { cat whole.log; fail "$label: the whole-file render failed"; }
        cmp streamed.wav whole.wav || fail "$label: the output differs from the whole-file render's"
        cmp streamed.state whole.state || fail "$label: the saved state differs from the whole-file render's"
        [ "$(grep -c '^rendered: ' render.log)" = 1 ] || fail "$label: no \"rendered\" line"
        cp streamed.state last.state
        echo "$label: $(stat -c %s streamed.wav) bytes and the state equal the whole-file render's"
    done <<'CASES'
stereo.wav|--block 512|yes
stereo.wav|--block 441|yes
stereo.wav|--block-schedule 7:1-1500 --set quality=3|yes
stereo.wav|--raw --block 37 --set softDenoiseParamID=1|
stereo.wav|--load-state last.state --block 441|
stereo.wav|--set quality=4_-_Best --block-schedule 3:100-4096 --set transientBoost=50|yes
mono.wav|--block 441|yes
mono.wav|--raw --block-schedule 11:1-700|yes
CASES
    ;;
wav-files)
    # The WAV files render reads (every one as the whole-file render read it, so the output is the
    # same bits; also an AIFF file named as one, which JUCE's AIFF reader reads as before) and those it refuses, with the reason named, exit status 1 and no file written:
    # encodings and bit depths the reader does not decode, frames that disagree with the header,
    # a data chunk before the fmt chunk, an empty one, a rate out of --rate's range, another kind of
    # file, and files that are missing, empty, a folder or a FIFO. peak reads and refuses the same.
    # Then chunks that declare more than the file holds and layouts JUCE's reader walks otherwise
    # than the host: each ends within seconds and 100 MiB, and renders as its reference or is
    # refused with its reason.
    [ -x "$extra" ] && [ -x "$extra2" ] || fail "no whole-file render or WAV writer given"
    [ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is not installed (scripts/setup.sh)"
    mkdir -p files && "$extra2" table files
    mkdir -p files/folder.wav
    mkfifo files/fifo.wav
    # file | what peak must say of channel 0 (the sine's peak, 0.5 in every encoding)
    while IFS='|' read -r name peak; do
        f="files/$name.wav"
        [[ "$name" == *.* ]] && f="files/$name"
        rm -f out.wav ref.wav
        "$host" render "$plugin" "$f" out.wav --block 441 > render.log 2>&1 || { cat render.log; fail "$name: refused"; }
        "$extra" "$plugin" "$f" ref.wav --block 441 > /dev/null 2>&1 || fail "$name: the whole-file render failed"
        cmp out.wav ref.wav || fail "$name: rendered otherwise than the whole-file render"
        got="$("$host" peak "$f" | grep '^peak: channel 0 ')"
        [[ "$got" == *" value $peak"* ]] || fail "$name: $got, not value $peak"
        echo "$name: rendered as before; $got"
    done <<'CASES'
pcm8|0.49
pcm16|0.49
pcm16-mono|0.49
pcm24|-0.5
pcm32|-0.5
float32|-0.5
extensible-pcm24|-0.5
extensible-12-in-16|0.49
extensible-float32|-0.5
rf64|0.49
odd-chunk-and-list|0.49
markers|0.49
sine.aiff|0.49
CASES
    # file | what the message must say
    while IFS='|' read -r name message; do
        f="files/$name.wav"
        for command in render peak; do
            rm -f out.wav
            status=0
            if [ "$command" = render ]; then
                timeout -s KILL 20 "$host" render "$plugin" "$f" out.wav > out.log 2> err.log || status=$?
            else
                timeout -s KILL 20 "$host" peak "$f" > out.log 2> err.log || status=$?
            fi
            [ "$status" = 1 ] || fail "$name, $command: exit status $status, not 1 ($(cat out.log err.log))"
            grep -qF -- "$message" err.log || fail "$name, $command: the message \"$(cat err.log)\" does not say \"$message\""
            grep -q '^rendered' out.log && fail "$name: \"rendered\" printed"
            [ ! -e out.wav ] || fail "$name: out.wav was written"
            no_leftovers . "$name"
        done
        echo "$name: $(cat err.log)"
    done <<'CASES'
pcm12-in-16|its samples are 12-bit PCM in 16-bit containers, which the WAV reader does not decode
data-before-fmt|its data chunk comes before its fmt chunk
empty-data|holds no audio data: its data chunk is empty
empty-data-list|holds no audio data: its data chunk is empty
partial-frame|its data chunk declares 176398 bytes, which is no whole number of its 4-byte frames
block-align|declares frames of 6 bytes (block align), but 2 channel(s) of 16 bits take 4 bytes
riff-size-short|its RIFF header declares 28 bytes, which end before its data chunk
rate-100|its sample rate of 100 Hz is out of the range 8000 to 384000 Hz
rate-1000000|its sample rate of 1000000 Hz is out of the range 8000 to 384000 Hz
float64|its samples are 64-bit float, which the WAV reader does not decode
a-law|its samples are A-law
mu-law|its samples are µ-law
ms-adpcm|its samples are Microsoft ADPCM
ima-adpcm|its samples are IMA ADPCM
aiff-content|it holds AIFF audio, not WAV
flac-content|it holds FLAC audio, not WAV
text|it holds text, not WAV audio
empty|cannot read files/empty.wav: the file is empty
folder|cannot read files/folder.wav: it is a folder
missing|cannot read files/missing.wav: no such file
fifo|cannot read files/fifo.wav: it is a FIFO (a named pipe), not a regular file
pcm16-cut-byte|is cut short: its header declares 44100 frames, the file holds 44099
pcm16-cut-frame|is cut short: its header declares 44100 frames, the file holds 44099
pcm24-cut-frame|is cut short: its header declares 44100 frames, the file holds 44099
two-data|it holds more than one data chunk (at bytes 36 and 176444)
two-data-cut|it holds more than one data chunk (at bytes 36 and 176444)
two-fmt|it holds more than one fmt chunk (at bytes 12 and 36)
bext-2gib-before|its chunks lead to no data chunk (its "bext" chunk at byte 12 declares 2147483646 bytes, more than the file holds after it
bw64|cannot read files/bw64.wav: it is a BW64 file, which the WAV reader does not read
rf64-huge-data-before-fmt|its data chunk comes before its fmt chunk, which the WAV reader does not read (and its data chunk declares 9223372036854775792 bytes, more than the file holds)
CASES
    # Metadata that declares more than the file holds, or that JUCE's reader walks otherwise:
    # within 20 s and 100 MiB, rendered as the whole-file render renders its reference, and peak
    # as peak reads the reference.
    # file | reference
    while IFS='|' read -r name reference; do
        [ -e "ref-$reference.wav" ] || "$extra" "$plugin" "files/$reference.wav" "ref-$reference.wav" --block 441 > /dev/null 2>&1 \
            || fail "$reference: the whole-file render failed"
        "$host" peak "files/$reference.wav" > ref-peak.log
        for command in render peak; do
            rm -f out.wav
            status=0
            if [ "$command" = render ]; then
                /usr/bin/time -f %M -o rss.log timeout -s KILL 20 "$host" render "$plugin" "files/$name.wav" out.wav --block 441 \
                    > out.log 2>&1 || status=$?
            else
                /usr/bin/time -f %M -o rss.log timeout -s KILL 20 "$host" peak "files/$name.wav" > out.log 2>&1 || status=$?
            fi
            [ "$status" = 0 ] || fail "$name, $command: exit status $status ($(head -c 300 out.log))"
            [ "$(peak_kib rss.log)" -lt $((100 * 1024)) ] || fail "$name, $command: peak resident memory $(peak_kib rss.log) KiB"
            cp rss.log "rss-$command.log"
            if [ "$command" = render ]; then
                cmp out.wav "ref-$reference.wav" || fail "$name: rendered otherwise than $reference"
            else
                cmp out.log ref-peak.log || fail "$name: peak says $(cat out.log), not $(cat ref-peak.log)"
            fi
        done
        echo "$name: rendered and peaked as $reference ($(peak_kib rss-render.log) and $(peak_kib rss-peak.log) KiB at most)"
    done <<'CASES'
markers-cut|markers
bext-2gib|pcm16
cue-2g-points|pcm16
junk-empty|pcm16
data-size-unknown|pcm16
data-size-unknown-odd|pcm16
data-size-zero|pcm16
CASES
    # peak goes past samples that are not finite (a NaN at sample 0) to the largest finite one,
    # and counts them.
    got="$("$host" peak files/float32-non-finite.wav | head -n 1)"
    want="$("$host" peak files/float32.wav | head -n 1) (2 samples not finite: 1 NaN, 1 infinite)"
    [ "$got" = "$want" ] || fail "peak of files/float32-non-finite.wav: \"$got\", not \"$want\""
    echo "peak past NaN and infinity: $got"
    # compare counts NaN and infinities as differences and names them.
    "$host" example finite.wav --channels 2 --seconds 0.5 > /dev/null
    data_at=$(( $(grep -obUa data finite.wav | head -n 1 | cut -d: -f1) + 8 ))
    { head -c "$data_at" finite.wav; for _ in $(seq 100); do printf '\x00\x00\xc0\x7f\x00\x00\x80\x7f'; done
      tail -c +$((data_at + 801)) finite.wav; } > non-finite.wav
    status=0
    "$host" compare finite.wav non-finite.wav > compare.log || status=$?
    [ "$status" = 1 ] || fail "compare with NaN and infinities: exit status $status"
    grep -qF "different: 200 samples differ" compare.log || fail "compare: $(cat compare.log)"
    grep -qF "non-finite.wav holds 200 samples that are not finite (100 NaN, 100 infinite)" compare.log \
        || fail "compare does not name the NaN and infinite samples: $(cat compare.log)"
    status=0
    "$host" compare non-finite.wav non-finite.wav > compare.log || status=$?
    [ "$status" = 1 ] && grep -qF "200 samples differ" compare.log || fail "NaN compared with itself: $(cat compare.log)"
    echo "compare: $(head -n 1 compare.log)"
    # compare: 0 identical, 1 different (also in rate or channels), 2 when a file cannot be read.
    # second file | exit status | what it says
    while IFS='|' read -r second expected message; do
        status=0
        "$host" compare finite.wav "$second" > compare.log 2>&1 || status=$?
        [ "$status" = "$expected" ] || fail "compare with $second: exit status $status, not $expected ($(cat compare.log))"
        grep -qF -- "$message" compare.log || fail "compare with $second: \"$(cat compare.log)\" does not say \"$message\""
        echo "compare with $second: exit status $status"
    done <<'CASES'
finite.wav|0|identical: 22050 samples per channel
files/pcm16-mono.wav|1|different: the files differ in rate or channel count
files/missing.wav|2|cannot read files/missing.wav: no such file
files/text.wav|2|it holds text, not WAV audio
CASES
    ;;
memory)
    # render holds a block, not the file: its peak resident memory does not grow with the input.
    # A 2-minute and a 20-minute stereo 48 kHz input (made here, written as they go) render with
    # peaks that differ by less than 16 MiB, the 20-minute one under 96 MiB. Then a render
    # interrupted on the way leaves no file behind.
    [ -x "$extra2" ] || fail "no WAV writer given"
    [ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is not installed (scripts/setup.sh)"
    for minutes in 2 20; do
        "$extra2" long "long-$minutes.wav" $((minutes * 60)) || fail "cannot write the $minutes-minute input"
        /usr/bin/time -f %M -o "rss-$minutes.log" "$host" render "$plugin" "long-$minutes.wav" out.wav > render.log \
            || { cat render.log; fail "the $minutes-minute render failed"; }
        grep -q "^rendered: $((minutes * 60 * 48000)) samples, 2 channel(s)" render.log || fail "$(cat render.log)"
        [ "$(stat -c %s out.wav)" = $((minutes * 60 * 48000 * 8 + 104)) ] || fail "the $minutes-minute output's size"
        rm -f out.wav
        [ "$minutes" = 20 ] || rm -f "long-$minutes.wav"
        echo "$minutes minutes: peak resident memory $(peak_kib "rss-$minutes.log") KiB"
    done
    short="$(peak_kib rss-2.log)" long="$(peak_kib rss-20.log)"
    [ $((long - short)) -lt $((16 * 1024)) ] || fail "the 20-minute render takes $((long - short)) KiB more than the 2-minute one"
    [ "$long" -lt $((96 * 1024)) ] || fail "the 20-minute render's peak is $long KiB, over 96 MiB"

    # Interrupted (SIGINT, SIGTERM, SIGHUP) while it writes: no output, no temporary file. Job
    # control on: a job started in the background then takes SIGINT as one in the foreground does
    # (without it, the shell starts it with SIGINT ignored, and the host leaves it ignored).
    for signal in INT TERM HUP; do
        set -m
        "$host" render "$plugin" long-20.wav out.wav > /dev/null 2>&1 &
        pid=$!
        set +m
        for _ in $(seq 1 200); do
            [ -n "$(find . -maxdepth 1 -name '.qx_host-*' -size +1M)" ] && break
            sleep 0.05
        done
        [ -n "$(find . -maxdepth 1 -name '.qx_host-*')" ] || fail "no temporary output seen while rendering"
        kill -"$signal" "$pid"
        status=0
        wait "$pid" || status=$?
        [ "$status" -gt 128 ] || fail "SIG$signal: exit status $status"
        [ ! -e out.wav ] || fail "SIG$signal: out.wav was written"
        no_leftovers . "SIG$signal"
        echo "SIG$signal during the render: exit status $status, nothing left behind"
    done

    # The input cut to a quarter while render reads it: the read fails, exit status 1, no output
    # and no "rendered" line (the reader would fill the rest with silence).
    "$host" render "$plugin" long-20.wav out.wav > render.log 2> err.log &
    pid=$!
    for _ in $(seq 1 200); do
        [ -n "$(find . -maxdepth 1 -name '.qx_host-*' -size +1M)" ] && break
        sleep 0.05
    done
    quarter=$(( $(stat -c %s long-20.wav) / 4 ))
    truncate -s "$quarter" long-20.wav
    status=0
    wait "$pid" || status=$?
    [ "$status" = 1 ] || fail "input cut short during the render: exit status $status ($(cat render.log err.log))"
    grep -q '^rendered' render.log && fail "input cut short during the render: \"rendered\" printed"
    grep -qF "cannot read long-20.wav: the file ends at byte $quarter, before the end of its data chunk" err.log \
        || fail "input cut short during the render: $(cat err.log)"
    [ ! -e out.wav ] || fail "input cut short during the render: out.wav was written"
    no_leftovers . "input cut short"
    echo "input cut short during the render: $(cat err.log)"
    rm -f long-20.wav
    ;;
outputs)
    # Every refusal writes nothing: the outputs are checked before anything runs and written
    # under temporary names renamed at the end. A --save-state into a folder that takes no new
    # file (read-only for root too: a read-only bind mount in a mount namespace of its own, or
    # an immutable folder), a state path or an output that is a folder, a path through a file;
    # an existing output that the user could not overwrite (read-only, also through a link;
    # another user's file in a sticky folder, as another user where this runs as root); a name
    # longer than the folder takes. Each refusal runs twice: from no outputs (none may appear)
    # and from earlier outputs, a WAV and a state file, which must stay byte for byte as they
    # were; and it comes before the render (no "latency" line).
    "$host" example example.wav --channels 2 --seconds 3 > /dev/null
    "$host" example earlier.wav --seconds 1 > /dev/null
    printf 'qx_host state: an earlier state\n' > earlier.state
    mkdir -p locked folder.state out-folder.wav sticky
    chmod 1777 sticky
    printf 'x' > a-file
    ln -sf read-only.wav link-to-read-only.wav
    long_name="$(printf 'n%.0s' $(seq 252)).wav"
    locked_run=()
    if unshare -m true 2>/dev/null; then
        locked_run=(unshare -m sh -c 'mount --bind locked locked && mount -o remount,bind,ro locked && exec "$@"' _)
        how="a read-only bind mount"
    elif chattr +i locked 2>/dev/null; then
        trap 'chattr -i "$work/locked" 2>/dev/null || true' EXIT
        how="an immutable folder"
    elif [ "$(id -u)" != 0 ]; then
        chmod a-w locked
        how="a folder without write permission"
    else
        fail "no way to make a folder that root cannot write in"
    fi
    # in_locked COMMAND...: runs the command with the locked folder open to changes.
    in_locked() {
        case "$how" in
            "an immutable folder") chattr -i locked && "$@" && chattr +i locked ;;
            "a folder without write permission") chmod u+w locked && "$@" && chmod a-w locked ;;
            *) "$@" ;;
        esac
    }
    # set_output FILE earlier|none: the earlier WAV or state file in place (read-only.* without
    # write permission, sticky/* owned by root and writable by all), or no file; a file named
    # new.* is never made.
    set_output() {
        local file="$1" from=earlier.wav
        case "$file" in *.state) from=earlier.state ;; esac
        rm -f "$file"
        [ "$2" = earlier ] || return 0
        case "$file" in */new.* | new.*) return 0 ;; esac
        cp "$from" "$file"
        case "$file" in read-only.*) chmod 444 "$file" ;; sticky/*) chmod 666 "$file" ;; esac
    }
    other=()
    if [ "$(id -u)" = 0 ]; then
        command -v setpriv > /dev/null || fail "no setpriv (util-linux) to run the host as another user"
        other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    # who runs it (locked: in the read-only folder's namespace; other: as another user, only where
    # this runs as root) | from (both, or earlier: only from earlier outputs) | command line
    # (PLUGIN: the plug-in; LONG: a name of 256 bytes) | what the message must say | the outputs
    while IFS='|' read -r runner from line message outputs; do
        if [ "$runner" = other ] && [ "$(id -u)" != 0 ]; then
            echo "$line: skipped (another user's file needs root to be made)"
            continue
        fi
        read -r -a words <<< "$line"
        for i in "${!words[@]}"; do words[i]="${words[i]/#PLUGIN/$plugin}"; words[i]="${words[i]/#LONG/$long_name}"; done
        run=()
        [ "$runner" = locked ] && run=("${locked_run[@]}")
        [ "$runner" = other ] && run=("${other[@]}")
        passes="none earlier"
        [ "$from" = earlier ] && passes="earlier"
        for pass in $passes; do
            for f in $outputs; do
                case "$f" in locked/*) in_locked set_output "$f" "$pass" ;; *) set_output "$f" "$pass" ;; esac
            done
            status=0
            "${run[@]}" "$host" "${words[@]}" > out.log 2> err.log || status=$?
            [ "$status" = 1 ] || fail "$line ($pass): exit status $status, not 1 ($(cat out.log err.log))"
            for f in $outputs; do
                case "$pass $f" in
                    "none "* | *" new."* | *"/new."*) [ ! -e "$f" ] || fail "$line ($pass): $f was written ($(cat err.log))" ;;
                    *.state) cmp -s earlier.state "$f" || fail "$line ($pass): the earlier $f was changed or removed ($(cat err.log))" ;;
                    *) cmp -s earlier.wav "$f" || fail "$line ($pass): the earlier $f was changed or removed ($(cat err.log))" ;;
                esac
            done
            grep -q '^rendered' out.log && fail "$line ($pass): \"rendered\" printed"
            grep -q '^latency' out.log && fail "$line ($pass): refused only after the render ($(cat err.log))"
            grep -qF -- "$message" err.log || fail "$line ($pass): the message \"$(cat err.log)\" does not say \"$message\""
            no_leftovers . "$line"
            no_leftovers locked "$line"
            no_leftovers sticky "$line"
        done
        echo "$line: $(cat err.log)"
    done <<'CASES'
locked|both|render PLUGIN example.wav out.wav --save-state locked/s.state|cannot write locked/s.state: |out.wav locked/s.state
locked|both|render PLUGIN example.wav locked/out.wav --save-state s.state|cannot write locked/out.wav: |locked/out.wav s.state
plain|both|render PLUGIN example.wav out.wav --save-state folder.state|cannot write folder.state: it is a folder|out.wav
plain|both|render PLUGIN example.wav out-folder.wav --save-state s.state|cannot write out-folder.wav: it is a folder|s.state
plain|both|render PLUGIN example.wav a-file/out.wav --save-state s.state|a-file is a file, not a folder|s.state
plain|both|render PLUGIN example.wav out.wav --save-state a-file/s.state|a-file is a file, not a folder|out.wav
plain|both|example a-file/x.wav|a-file is a file, not a folder|
plain|both|render PLUGIN example.wav out.wav --save-state LONG|the name is too long|out.wav
plain|earlier|render PLUGIN example.wav read-only.wav --save-state s.state|cannot write read-only.wav: it is read-only|read-only.wav s.state
plain|earlier|render PLUGIN example.wav out.wav --save-state read-only.state|cannot write read-only.state: it is read-only|out.wav read-only.state
plain|earlier|render PLUGIN example.wav link-to-read-only.wav --save-state s.state|cannot write link-to-read-only.wav: it is read-only|read-only.wav s.state
plain|earlier|impulse read-only.wav|cannot write read-only.wav: it is read-only|read-only.wav
other|earlier|render PLUGIN example.wav sticky/out.wav --save-state sticky/s.state|cannot write sticky/out.wav: it belongs to another user, and the folder|sticky/out.wav sticky/s.state
other|earlier|render PLUGIN example.wav sticky/new.wav --save-state sticky/s.state|cannot write sticky/s.state: it belongs to another user, and the folder|sticky/new.wav sticky/s.state
CASES
    echo "a folder root cannot write in: $how"

    # Files the host may not read or write in: as another user where this runs as root (root
    # reads and writes them all), else as the user itself.
    cp example.wav unreadable.wav
    chmod 000 unreadable.wav
    mkdir -p no-write && chmod 555 no-write
    # command line | what the message must say
    while IFS='|' read -r line message; do
        read -r -a words <<< "$line"
        status=0
        "${other[@]}" "$host" "${words[@]}" > out.log 2> err.log || status=$?
        [ "$status" = 1 ] || fail "$line: exit status $status, not 1 ($(cat out.log err.log))"
        grep -qF -- "$message" err.log || fail "$line: the message \"$(cat err.log)\" does not say \"$message\""
        [ -z "$(ls -A no-write)" ] || fail "$line: a file was written in no-write"
        echo "$line: $(cat err.log)"
    done <<'CASES'
peak unreadable.wav|cannot read unreadable.wav: no permission to read it
example no-write/x.wav|cannot write no-write/x.wav: no permission to make a file in the folder
impulse no-write/x.wav|cannot write no-write/x.wav: no permission to make a file in the folder
CASES
    # A good render still writes both files, and nothing else.
    "$host" render "$plugin" example.wav out.wav --save-state s.state > out.log || fail "the good render failed"
    [ -s out.wav ] && [ -s s.state ] || fail "the good render wrote no output or no state"
    no_leftovers . "the good render"
    ;;
output-kinds)
    # Outputs that are not a plain new file. A device node or a FIFO is written in place and
    # stays what it is, and takes the same bytes a file would (the FIFO's reader gets them); so
    # does /dev/null, as another user and as root (root in a mount namespace whose /dev is a
    # tmpfs of its own, so that the system's is never at stake); a full device and a full small
    # file system say "no space". A link is followed: it stays a link and the file it leads to
    # (also through two links, or one whose file does not exist yet) holds the render. An
    # existing file keeps its mode and its owner. A name of 80 CJK characters (244 bytes) is
    # written. Every render is compared with a render into a plain new file.
    "$host" example example.wav --channels 2 --seconds 3 > /dev/null
    "$host" example earlier.wav --seconds 1 > /dev/null
    "$host" render "$plugin" example.wav reference.wav --save-state reference.state > out.log \
        || fail "the reference render failed ($(cat out.log))"
    cjk="$(printf '\xe9\x9f\xb3%.0s' $(seq 80)).wav"
    [ "$(printf '%s' "$cjk" | wc -c)" = 244 ] || fail "the CJK name is not 244 bytes"
    mkdir -p sub full
    root=no
    [ "$(id -u)" = 0 ] && root=yes
    namespaces=no
    [ "$root" = yes ] && unshare -m true 2>/dev/null && namespaces=yes
    nodes=no
    [ "$root" = yes ] && mknod probe-node c 1 3 2>/dev/null && nodes=yes
    rm -f probe-node
    # run_as RUNNER COMMAND...: plain; other (another user where this runs as root, else the user);
    # root (root only; node: root where device nodes can be made); dev (root, in a mount
    # namespace whose /dev is a tmpfs with the usual nodes: /dev/null must still be a device
    # afterwards); full (root, in a mount namespace with a 64 KiB tmpfs on full/ that holds an
    # earlier out.wav, which must stay as it was, and nothing else afterwards).
    run_as() {
        local runner="$1"
        shift
        case "$runner" in
            plain | root | node) "$@" ;;
            other) if [ "$root" = yes ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi ;;
            dev) unshare -m sh -c '
                    mount -t tmpfs qx-dev /dev || exit 9
                    for node in null:3 zero:5 full:7 random:8 urandom:9; do
                        mknod -m 666 "/dev/${node%:*}" c 1 "${node#*:}" || exit 9
                    done
                    status=0
                    "$@" || status=$?
                    [ -c /dev/null ] || { echo "/dev/null is no longer a device: $(ls -l /dev/null)" >&2; exit 8; }
                    exit $status' _ "$@" ;;
            full) unshare -m sh -c '
                    mount -t tmpfs -o size=64k qx-full full || exit 9
                    printf "an earlier output" > full/out.wav
                    status=0
                    "$@" || status=$?
                    [ "$(cat full/out.wav)" = "an earlier output" ] || { echo "the earlier full/out.wav was changed" >&2; exit 8; }
                    [ "$(ls -A full)" = out.wav ] || { echo "left in full/: $(ls -A full)" >&2; exit 8; }
                    exit $status' _ "$@" ;;
        esac
    }
    # what | runner | set-up | render's outputs (CJK: the CJK name) | ok or what the message must
    # say | the check afterwards
    while IFS='|' read -r what runner setup outputs expected check; do
        case "$runner:$root:$namespaces:$nodes" in
            root:no:* | node:*:*:no | dev:*:no:* | dev:*:*:no | full:*:no:*)
                echo "$what: skipped (needs root, a mount namespace or device nodes)"
                continue ;;
        esac
        read -r -a words <<< "$outputs"
        for i in "${!words[@]}"; do words[i]="${words[i]/#CJK/$cjk}"; done
        reader=""
        eval "$setup"
        status=0
        run_as "$runner" "$host" render "$plugin" example.wav "${words[@]}" > out.log 2> err.log || status=$?
        [ -z "$reader" ] || wait # the FIFOs' readers
        if [ "$expected" = ok ]; then
            [ "$status" = 0 ] || fail "$what: exit status $status ($(cat out.log err.log))"
            grep -q '^rendered' out.log || fail "$what: no \"rendered\" line"
        else
            [ "$status" = 1 ] || fail "$what: exit status $status, not 1 ($(cat out.log err.log))"
            grep -qF -- "$expected" err.log || fail "$what: the message \"$(cat err.log)\" does not say \"$expected\""
            grep -q '^rendered' out.log && fail "$what: \"rendered\" printed"
        fi
        eval "$check" || fail "$what: the check failed: $check"
        no_leftovers . "$what"
        no_leftovers sub "$what"
        echo "$what: $(tail -n 1 out.log) $(cat err.log)"
    done <<'CASES'
a device node|node|mknod node c 1 3|node|ok|[ -c node ] && [ "$(stat -c %t:%T node)" = 1:3 ]
a FIFO with a reader|plain|mkfifo fifo; timeout 30 cat fifo > from-fifo.wav & reader=$!|fifo|ok|[ -p fifo ] && cmp from-fifo.wav reference.wav
a link to a FIFO, and the state into a FIFO|plain|mkfifo fifo2 fifo3; ln -s fifo2 link-to-fifo; timeout 30 cat fifo2 > from-link.wav & timeout 30 cat fifo3 > from-fifo.state & reader=$!|link-to-fifo --save-state fifo3|ok|[ -L link-to-fifo ] && [ -p fifo2 ] && [ -p fifo3 ] && cmp from-link.wav reference.wav && cmp from-fifo.state reference.state
/dev/null as another user|other||/dev/null|ok|[ -c /dev/null ]
/dev/null as root|dev||/dev/null|ok|true
/dev/full as another user|other||/dev/full|no space left on the device|[ -c /dev/full ]
a full file system|full||full/out.wav --save-state full/s.state|no space left on the device|true
a link to a WAV, and the state through a link|plain|cp earlier.wav target.wav; ln -s target.wav link.wav; printf old > target.state; ln -s target.state link.state|link.wav --save-state link.state|ok|[ "$(readlink link.wav)" = target.wav ] && [ "$(readlink link.state)" = target.state ] && cmp target.wav reference.wav && cmp target.state reference.state
two links into another folder|plain|cp earlier.wav sub/target.wav; ln -s ../sub/target.wav sub/link; ln -s sub/link two-links.wav|two-links.wav|ok|[ -L two-links.wav ] && [ -L sub/link ] && cmp sub/target.wav reference.wav
a link to a file not made yet|plain|rm -f sub/made.wav; ln -s sub/made.wav dangling.wav|dangling.wav|ok|[ -L dangling.wav ] && cmp sub/made.wav reference.wav
an existing 0640 output|plain|cp earlier.wav mode.wav; chmod 640 mode.wav|mode.wav|ok|[ "$(stat -c %a mode.wav)" = 640 ] && cmp mode.wav reference.wav
an existing output of another user|root|cp earlier.wav owned.wav; chmod 604 owned.wav; chown 65534:65534 owned.wav|owned.wav|ok|[ "$(stat -c %a:%u:%g owned.wav)" = 604:65534:65534 ] && cmp owned.wav reference.wav
a name of 80 CJK characters|plain||CJK|ok|cmp "$cjk" reference.wav
CASES
    # The host's own standard output as the output, a pipe: the pipe gets the WAV alone, the
    # host's report lines go to standard error.
    "$host" render "$plugin" example.wav /dev/stdout 2> piped.log | cat > piped.wav \
        || fail "a render into its standard output failed ($(cat piped.log))"
    cmp piped.wav reference.wav || fail "a render into its standard output: the pipe got other bytes than a file ($(cat piped.log))"
    grep -q '^rendered' piped.log || fail "a render into its standard output: no \"rendered\" line on standard error"
    echo "standard output as the output: the WAV alone ($(tail -n 1 piped.log))"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name $format"
