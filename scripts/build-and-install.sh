#!/usr/bin/env bash
# Sets up the machine, builds the plug-in (Release), installs the VST3 and LV2 bundles into the
# user's plug-in folders and renders the renderer's built-in demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TVT_BUILD_DIR:-$root/build-release}"
jobs="${TVT_JOBS:-$(nproc)}"
demo_dir="${TVT_DEMO_DIR:-$root/demo}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVT_BUILD_TESTS=OFF ${TVT_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs" --target TorvelVivorTest_VST3 TorvelVivorTest_LV2 TorvelVivorTest_Standalone torvel-render

artefacts="$build/TorvelVivorTest_artefacts/Release"
install_bundle() {
    local bundle="$1" destination="$2"
    mkdir -p "$destination"
    rm -rf "$destination/$(basename "$bundle")"
    cp -R "$bundle" "$destination/"
    echo "Installed $(basename "$bundle") into $destination"
}
install_bundle "$artefacts/VST3/Torvel Vivor Test.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Torvel Vivor Test.lv2" "$HOME/.lv2"
echo "Standalone app: $artefacts/Standalone/Torvel Vivor Test"

mkdir -p "$demo_dir"
"$build/tools/torvel-render" "$demo_dir/torvel-demo-output.wav"
echo "Demo files are in $demo_dir"
