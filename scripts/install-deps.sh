#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing Quorvane
# needs, when they are missing. Usage: install-deps.sh run|test
set -euo pipefail

build_packages=(
    cmake g++ make pkg-config ccache
    fonts-dejavu-core
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxdamage-dev
    libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libbenchmark-dev
)

# The real program under test: a paced JACK server with a dummy sound card,
# a virtual X display, and tools to click and to take screenshots; and the
# tools that build and check the Debian package and the desktop files; and
# clang with its sanitizer and libFuzzer runtimes.
test_packages=(
    jackd2 xvfb x11-utils xdotool imagemagick
    dpkg-dev desktop-file-utils appstream
    clang-14 libclang-rt-14-dev
)

wanted=("${build_packages[@]}")
if [ "${1:-run}" = test ]; then
    wanted+=("${test_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
