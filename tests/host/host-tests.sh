#!/usr/bin/env bash
# One host test case: host-tests.sh CASE FORMAT QX_HOST VST3_BUNDLE LV2_BUNDLE LV2_URI WORK_DIR
#   CASE: list | learn-mono | learn-stereo | state | latency | alignment | realtime | state-readback | bundle |
#         bad-input | announce (lv2 only) | turtle (lv2 only)
#   FORMAT: vst3 | lv2
# The LV2 plug-in is named by its URI and found through LV2_PATH.
set -euo pipefail

case_name="$1" format="$2" host="$3" vst3_bundle="$4" lv2_bundle="$5" lv2_uri="$6" work="$7"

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
            text="$(sed -n "s/^  [0-9]*\t[^\t]*:$id\t[^\t]*\t//p" point.log)"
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
bundle)
    # The bundle is self-contained: the binary needs only the C and C++ runtimes and the desktop
    # libraries the framework itself links (OpenGL, FreeType, PNG, JPEG, zlib; X11 and xcb are
    # opened at run time, not linked), plus SLEEF, which the bundle carries next to the binary
    # and finds through its run path. FFTW is linked in.
    if [ "$format" = vst3 ]; then
        binary_dir="$vst3_bundle/Contents/x86_64-linux"
        binary="$binary_dir/QX_Denoiser.so"
    else
        binary_dir="$lv2_bundle"
        binary="$lv2_bundle/libQX_Denoiser.so"
    fi
    [ -f "$binary" ] || fail "no binary $binary"
    allowed=" libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2 libpthread.so.0 libdl.so.2 librt.so.1 libGL.so.1 libfreetype.so.6 libpng16.so.16 libjpeg.so.62 libz.so.1 libsleef.so.3 "
    needed="$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
    echo "needed: $(echo $needed)"
    for lib in $needed; do
        case "$allowed" in *" $lib "*) ;; *) fail "$binary needs $lib, which is not on the allowed list" ;; esac
    done
    readelf -d "$binary" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "no run path \$ORIGIN in $binary"
    # Bound immediately (-z now): the loader resolves every imported function when the host loads
    # the bundle, not at the function's first call on the audio thread.
    readelf -d "$binary" | grep -Eq '\(FLAGS\)[[:space:]]+BIND_NOW' || fail "$binary is not bound immediately (no BIND_NOW)"
    readelf -d "$binary" | grep -Eq '\(FLAGS_1\)[[:space:]]+Flags:.* NOW' || fail "$binary is not bound immediately (no FLAGS_1 NOW)"
    for lib in $needed; do
        if [ "$lib" = libsleef.so.3 ]; then
            [ -f "$binary_dir/libsleef.so.3" ] || fail "the bundle does not carry libsleef.so.3"
        fi
    done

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
    run_isolated() {
        local system_sleef
        system_sleef="$(ldconfig -p | sed -n 's/.*libsleef\.so\.3 .*=> \(.*\)/\1/p' | head -n 1)"
        if [ -n "$system_sleef" ] && unshare -m true 2>/dev/null; then
            system_sleef="$(readlink -f "$system_sleef")"
            unshare -m sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' _ "$system_sleef" "$@"
        else
            echo "note: no private mount namespace here; checking which SLEEF is loaded instead"
            "$@"
        fi
    }
    LD_DEBUG=libs run_isolated "$host" render "$target" example.wav rendered.wav \
        --at 0:learnModeParamID=1 --at 2:learnModeParamID=0 > isolated.log 2> loader.log || {
        cat isolated.log; grep -i sleef loader.log; fail "the installed bundle does not run without the system's SLEEF"; }
    grep -q "calling init: $copied_dir/libsleef.so.3" loader.log || {
        grep -i sleef loader.log; fail "SLEEF was not loaded from the installed bundle"; }
    grep -q "^latency: 3072 samples" isolated.log || fail "latency not 3072 in the isolated run"
    "$host" measure example.wav rendered.wav | tee measure.log
    [ -n "$(reduction_of measure.log)" ] || fail "no output measured"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name $format"
