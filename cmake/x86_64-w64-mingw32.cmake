# SPDX-License-Identifier: MIT
# 64-bit Windows with mingw-w64 (Debian mingw-w64, its posix-threads
# flavour: GoogleTest needs std::mutex), run under wine. CTest starts every
# test through the wine64 loader; the tests start the converter themselves,
# as Windows programs do, without it. The binaries are linked statically
# (CMakeLists.txt): no DLL to find but the system's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix) # GoogleTest's build wants C too
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's loader itself: the wine wrapper script prints a notice on every
# start. WINEDEBUG=-all, set by whoever runs the tests, keeps wine quiet.
# Only the tests need it (tests/CMakeLists.txt says so when it is missing):
# the program and its zip build without.
find_program(MORVEL_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(MORVEL_WINE NAMES wine64 wine)
if(MORVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVEL_WINE})
endif()
