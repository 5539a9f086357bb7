# Cross-compiles the Windows program on Debian with mingw-w64 (GCC, posix
# threads). The Windows executables run here under Wine, so tests and the
# framework's build helpers can run them as they are.

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (QUORVANE_MINGW_HOST x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${QUORVANE_MINGW_HOST}-gcc-posix)
set (CMAKE_CXX_COMPILER ${QUORVANE_MINGW_HOST}-g++-posix)
set (CMAKE_RC_COMPILER ${QUORVANE_MINGW_HOST}-windres)

# The static libpng and libjpeg that scripts/build-windows-libs.sh leaves in
# the build folder, beside mingw's own root.
set (QUORVANE_WINDOWS_LIBS "" CACHE PATH "Prefix of the cross-built static libraries")
set (CMAKE_FIND_ROOT_PATH /usr/${QUORVANE_MINGW_HOST} ${QUORVANE_WINDOWS_LIBS})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The framework's CMake package lives on the build machine.
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set (CMAKE_CROSSCOMPILING_EMULATOR wine)
