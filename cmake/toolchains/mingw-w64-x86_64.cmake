# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads model), running the
# Windows programs of the build (test discovery, tests) under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TVT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TVT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TVT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TVT_MINGW_TRIPLE}-windres)

# Host programs (juceaide, ninja) still come from the build machine; only libraries, headers and
# packages are searched in the MinGW root and in the extra roots a build adds to the list.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TVT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime (libgcc, libstdc++, winpthread): the binaries then import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
