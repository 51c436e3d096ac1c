#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need. Safe to run again: it installs
# nothing when everything is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source lv2-dev liblilv-dev
    libgtest-dev libbenchmark-dev
    clang libclang-rt-dev
    fonts-dejavu-core
    xvfb libxtst-dev libxdamage-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
