# 64-bit Windows with Debian's MinGW-w64 cross compiler (POSIX threads, which GoogleTest
# needs), everything linked statically so that the programs run under wine64 with no DLLs
# beside them, and the plug-in's bundles load with none. Highway is built from its source
# archive (TOLVANE_HIGHWAY_URL), expat too (TOLVANE_EXPAT_ARCHIVE).
#   cmake -S . -B build-windows --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake -D TOLVANE_DSP_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Plug-in bundles too: a host loads them with none of MinGW's runtime DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# wine64 is not on the PATH in Debian's package; WINEPREFIX and WINEDEBUG come from the caller.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
