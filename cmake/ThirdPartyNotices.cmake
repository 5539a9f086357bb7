# Writes the notices of the libraries linked into the Windows programs:
#
#   cmake -DOUT=FILE -DLIBS=PREFIX -P ThirdPartyNotices.cmake
#
# libpng and libjpeg-turbo with the licences of the sources they were built
# from (kept in PREFIX by scripts/build-windows-libs.sh); zlib, the mingw-w64
# runtime with winpthreads, and the GCC runtime with the copyright files of
# the Debian packages they come from.

set (sections
    "libpng|${LIBS}/share/licenses/libpng/LICENSE"
    "libjpeg-turbo|${LIBS}/share/licenses/libjpeg-turbo/LICENSE.md"
    "libjpeg-turbo: the Independent JPEG Group's terms|${LIBS}/share/licenses/libjpeg-turbo/README.ijg"
    "zlib|/usr/share/doc/libz-mingw-w64-dev/copyright"
    "The mingw-w64 runtime and winpthreads|/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "The GCC runtime (libgcc, libstdc++)|/usr/share/doc/gcc-mingw-w64-base/copyright")

set (text "Quorvane for Windows: notices of the libraries linked into Quorvane.exe,
quorvane-analyze.exe and the VST3 plug-in Quorvane.vst3

Quorvane itself and the JUCE framework it is built on are under the GNU
General Public License, version 3 (LICENSE.txt); the Inter typefaces under
the SIL Open Font License 1.1 (fonts-OFL.txt). The programs and the plug-in
also contain the following libraries, each under the terms that follow its
name. The last three sections are the copyright files of the Debian packages
the libraries come from, and cover more than is linked here: of GCC only the
runtime libraries libgcc and libstdc++ are, under the GNU GPL version 3 with
the GCC Runtime Library Exception. Where a text refers to the GNU GPL version
3 kept elsewhere on a Debian system, its full text is LICENSE.txt.
")

foreach (section IN LISTS sections)
    string (REPLACE "|" ";" parts "${section}")
    list (GET parts 0 title)
    list (GET parts 1 path)

    if (NOT EXISTS "${path}")
        message (FATAL_ERROR "The notice of ${title} is missing: ${path}")
    endif()

    file (READ "${path}" notice)
    string (APPEND text "\n\n================================================================================\n${title}\n================================================================================\n\n${notice}")
endforeach()

file (WRITE "${OUT}" "${text}")
