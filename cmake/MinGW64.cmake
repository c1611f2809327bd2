# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain, posix
# thread model (std::thread needs it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(UPDATER_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${UPDATER_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UPDATER_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${UPDATER_MINGW_HOST}-windres)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${UPDATER_MINGW_HOST} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes linked in, so the programs need no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
