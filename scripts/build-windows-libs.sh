#!/usr/bin/env bash
# Builds the static libpng and libjpeg-turbo that the Windows program links,
# from Debian's own source packages, with the mingw-w64 compilers.
# Usage: build-windows-libs.sh PREFIX
# The upstream releases are pinned by the SHA-256 of their tarballs; Debian's
# latest revision of each (its patches applied) is used. A finished PREFIX is
# kept and reused until the pins change.
set -euo pipefail

prefix=$(realpath -m "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

libpng_source=libpng1.6
libpng_upstream=1.6.39
libpng_sha256=a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
libjpeg_source=libjpeg-turbo
libjpeg_upstream=2.1.5
libjpeg_sha256=254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c

stamp="$prefix/.built-from"
# Change the last word when the way they are built changes.
wanted="$libpng_source $libpng_upstream $libpng_sha256; $libjpeg_source $libjpeg_upstream $libjpeg_sha256; 3"

if [ -f "$stamp" ] && [ "$(head -1 "$stamp")" = "$wanted" ]; then
    exit 0
fi

work="$prefix.src"
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
cd "$work"

# fetch NAME UPSTREAM SHA256: unpacks Debian's newest revision of that
# upstream release that the mirror serves, after checking the upstream tarball.
fetch() {
    local name=$1 upstream=$2 sha256=$3 version="" candidate
    for candidate in $(apt-cache showsrc "$name" | awk '/^Version:/ { print $2 }' \
                       | grep -E "^([0-9]+:)?${upstream//./\\.}-" | sort -rV | uniq); do
        if apt-get source --download-only -qq "$name=$candidate" >/dev/null 2>&1; then
            version=$candidate
            break
        fi
    done

    if [ -z "$version" ]; then
        echo "build-windows-libs: cannot fetch Debian's source of $name $upstream (is a deb-src entry missing? run make windows-deps)" >&2
        exit 1
    fi

    echo "$sha256  $(ls ${name}_${upstream}.orig.tar.*)" | sha256sum --check --quiet
    dpkg-source --no-check -x ${name}_${version#*:}.dsc "$name" >/dev/null
    echo "$name $version" >> "$work/versions"
}

fetch "$libpng_source" "$libpng_upstream" "$libpng_sha256"
fetch "$libjpeg_source" "$libjpeg_upstream" "$libjpeg_sha256"

toolchain=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake"
           -DQUORVANE_WINDOWS_LIBS="$prefix"
           -DCMAKE_BUILD_TYPE=Release
           -DCMAKE_INSTALL_PREFIX="$prefix")

cmake -S "$libpng_source" -B png-build "${toolchain[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
cmake --build png-build -j "$jobs" >/dev/null
cmake --install png-build >/dev/null

cmake -S "$libjpeg_source" -B jpeg-build "${toolchain[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
cmake --build jpeg-build -j "$jobs" >/dev/null
cmake --install jpeg-build >/dev/null

# The framework's JPEG reader includes the library's internal header too, and
# includes both inside a namespace of its own, where it needs "boolean" even
# when the Windows headers have declared it outside already. The type is the
# same one the library was built with.
cp "$libjpeg_source/jpegint.h" "$prefix/include/"
sed -i -e '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
    "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"

# Their licences travel with the programs that link them.
mkdir -p "$prefix/share/licenses/libpng" "$prefix/share/licenses/libjpeg-turbo"
cp "$libpng_source/LICENSE" "$prefix/share/licenses/libpng/"
cp "$libjpeg_source/LICENSE.md" "$libjpeg_source/README.ijg" "$prefix/share/licenses/libjpeg-turbo/"

{ echo "$wanted"; cat "$work/versions"; } > "$stamp"
rm -rf "$work"
