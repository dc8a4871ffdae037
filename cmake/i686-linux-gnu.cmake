# SPDX-License-Identifier: MIT
# 32-bit x86 (g++-i686-linux-gnu): an x86-64 kernel runs its binaries
# directly, so the tests need no emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MORVEL_TRIPLE i686-linux-gnu)
set(MORVEL_LOADER ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
