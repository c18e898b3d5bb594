#!/usr/bin/env bash
# Sets up, builds, installs the plug-in (VST3 into ~/.vst3, LV2 into ~/.lv2) and runs the built-in
# example through the installed VST3 and LV2 with the offline host: the plug-in learns the noise
# during the example's noise-only lead-in (learn mode on at 0 s, off at 2 s), and the host prints
# the noise reduction it measured after it, at the default threshold (50 %) and at 70 %.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QX_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh"
QX_BUILD_DIR="$build_dir" "$here/scripts/build.sh"

artefacts="$build_dir/QX_Denoiser_artefacts/Release"
host="$build_dir/tools/host/qx_host_artefacts/Release/qx_host"
[ -x "$host" ] || host="$(find "$build_dir/tools/host" -type f -name qx_host -perm -u+x | head -n 1)"

mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/QX_Denoiser.vst3" "$HOME/.lv2/QX_Denoiser.lv2"
cp -R "$artefacts/VST3/QX_Denoiser.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/QX_Denoiser.lv2" "$HOME/.lv2/"
echo "installed: $HOME/.vst3/QX_Denoiser.vst3 and $HOME/.lv2/QX_Denoiser.lv2"

demo="${QX_DEMO_DIR:-$build_dir/demo}"
mkdir -p "$demo"
cd "$demo"

"$host" example example.wav --channels 2
for plugin in "$HOME/.vst3/QX_Denoiser.vst3" "$HOME/.lv2/QX_Denoiser.lv2"; do
    format="${plugin##*.}"
    for threshold in 50 70; do
        echo "== QX_Denoiser.$format, threshold $threshold %"
        "$host" render "$plugin" example.wav "denoised-$format-$threshold.wav" --set threshold=$threshold \
            --at 0:learnModeParamID=1 --at 2:learnModeParamID=0 --save-state "learnt-$format-$threshold.state"
        "$host" measure example.wav "denoised-$format-$threshold.wav"
    done
done
echo "files in $demo"
