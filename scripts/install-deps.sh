#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing Quorvane
# needs, when they are missing. Usage: install-deps.sh run|test|windows
set -euo pipefail

build_packages=(
    cmake g++ make pkg-config ccache
    fonts-dejavu-core
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxdamage-dev
    libpng-dev libjpeg-dev zlib1g-dev
    libdbus-1-dev libatspi2.0-dev patch
    libgtest-dev libbenchmark-dev
)

# The real program under test: a paced JACK server with a dummy sound card,
# a virtual X display, tools to click and to take screenshots, and xrdb to
# give the display a desktop's scale (Xft.dpi); and the
# tools that build and check the Debian package, its manual pages and the
# desktop files; and clang with its sanitizer and libFuzzer runtimes; MPFR,
# the exact reference for our log2 and 2^y; an LV2 host with LV2's tools, and
# Ardour (run headless by its Lua interpreter) as a workstation, for the
# plug-ins; and PipeWire with WirePlumber, its JACK library and a session
# bus, for a PipeWire session of the tests' own; AT-SPI's bus and registry,
# its Python client, and Orca with speech-dispatcher, for an accessibility
# session.
test_packages=(
    jackd2 xvfb x11-utils x11-xserver-utils xdotool imagemagick
    dpkg-dev desktop-file-utils appstream lintian man-db
    clang-14 libclang-rt-14-dev
    libmpfr-dev
    jalv lilv-utils sordi ardour
    pipewire pipewire-bin wireplumber pipewire-jack dbus
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 orca speech-dispatcher
)

# PipeWire's ALSA plug-in for the tests, unpacked into a folder of its own
# and named only in a test's private ALSA configuration: its package
# conflicts with PulseAudio (which the Windows tests use) and would make
# PipeWire the default of every ALSA program on the machine.
pipewire_alsa_dir=/usr/local/lib/quorvane-tests/pipewire-alsa

# The Windows program: the mingw-w64 cross compilers and zlib, NSIS for the
# installer, the tools that unpack Debian's sources of libpng and libjpeg, and
# Wine with a headless PulseAudio and readers of .exe resources for its tests.
windows_packages=(
    cmake make ccache juce-modules-source libgtest-dev dpkg-dev
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev nsis
    wine wine64 pulseaudio pulseaudio-utils xvfb x11-utils xdotool imagemagick
    icoutils python3-pefile timidity freepats
)

case "${1:-run}" in
    test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
    windows) wanted=("${windows_packages[@]}") ;;
    *) wanted=("${build_packages[@]}") ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive

# libpng and libjpeg for Windows are built from Debian's source packages,
# which need source entries beside the machine's binary ones.
if [ "${1:-run}" = windows ] && [ -z "$(apt-cache showsrc libpng1.6 2>/dev/null)" ]; then
    echo "Adding Debian's source package entries"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/quorvane-deb-src.sources >/dev/null
    else
        sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list \
            | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/quorvane-deb-src.list >/dev/null
    fi
    "${sudo_cmd[@]}" apt-get update -qq
fi

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The plug-in must match the PipeWire that runs: the installed version is
# unpacked, and unpacked again whenever PipeWire is upgraded.
if [ "${1:-run}" = test ]; then
    pipewire_version=$(dpkg-query -W -f='${Version}' pipewire)
    if [ "$(cat "$pipewire_alsa_dir/version" 2>/dev/null)" != "$pipewire_version" ] \
        || [ ! -f "$pipewire_alsa_dir/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pipewire.so" ]; then
        echo "Unpacking PipeWire's ALSA plug-in $pipewire_version into $pipewire_alsa_dir"
        download=$(mktemp -d)
        (cd "$download" && apt-get download -qq -o APT::Sandbox::User=root "pipewire-alsa=$pipewire_version")
        "${sudo_cmd[@]}" rm -rf "$pipewire_alsa_dir"
        "${sudo_cmd[@]}" mkdir -p "$pipewire_alsa_dir"
        "${sudo_cmd[@]}" dpkg-deb -x "$download"/pipewire-alsa_*.deb "$pipewire_alsa_dir"
        echo "$pipewire_version" | "${sudo_cmd[@]}" tee "$pipewire_alsa_dir/version" >/dev/null
        rm -rf "$download"
    fi
fi
