#!/usr/bin/env bash
# Cross-compiles the Windows x64 VST3 bundle, the Standalone app and the renderer with Debian's
# MinGW-w64 into build-windows/, installing what that needs first; with --test it also builds the
# Windows tests and runs them under Wine through ctest. The Linux build folders are left alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TVT_WINDOWS_BUILD_DIR:-$root/build-windows}"
jobs="${TVT_JOBS:-$(nproc)}"

run_tests=OFF
for argument in "$@"; do
    case "$argument" in
        --test) run_tests=ON ;;
        *)
            echo "usage: $0 [--test]" >&2
            exit 2
            ;;
    esac
done

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
fi

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        "${as_root[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# libjpeg-turbo and libpng come as Debian source packages, which apt only finds with a deb-src
# entry: one is added beside the system's own entries when there is none.
ensure_deb_src() {
    if apt-cache showsrc --only-source libpng1.6 2>/dev/null | grep '^Version:' >/dev/null; then
        return
    fi
    local sources=/etc/apt/sources.list.d/debian.sources
    if [ -f "$sources" ]; then
        sed 's/^Types:.*$/Types: deb-src/' "$sources" \
            | "${as_root[@]}" tee /etc/apt/sources.list.d/torvel-deb-src.sources >/dev/null
    else
        local entries
        if ! entries="$(grep '^deb ' /etc/apt/sources.list 2>/dev/null)"; then
            echo "No apt source to add a deb-src entry for: add one for Debian 12 by hand" >&2
            exit 1
        fi
        sed 's/^deb /deb-src /' <<<"$entries" \
            | "${as_root[@]}" tee /etc/apt/sources.list.d/torvel-deb-src.list >/dev/null
    fi
    echo "Added a deb-src entry to apt's sources"
    "${as_root[@]}" apt-get update -qq
}

"$root/scripts/setup.sh"
install_missing g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools \
    libz-mingw-w64-dev wine dpkg-dev googletest
ensure_deb_src

juce_config="$(dpkg -L juce-modules-source | grep '/JUCEConfig\.cmake$' | head -n 1)"

# Nested builds (the image libraries, the Linux reference renderer) take their job count from here.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DJUCE_DIR="$(dirname "$juce_config")" -DTVT_BUILD_TESTS="$run_tests" ${TVT_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"

artefacts="$build/TorvelVivorTest_artefacts/Release"
echo "VST3 bundle: $artefacts/VST3/Torvel Vivor Test.vst3"
echo "Standalone app: $artefacts/Standalone/Torvel Vivor Test.exe"
echo "Renderer: $build/tools/torvel-render.exe"

if [ "$run_tests" = ON ]; then
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
fi
