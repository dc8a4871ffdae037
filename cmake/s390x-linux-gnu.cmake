# SPDX-License-Identifier: MIT
# 64-bit big-endian IBM Z (g++-s390x-linux-gnu), run under qemu's user-mode
# emulator (qemu-user-static): CTest starts every test through it, and the
# tests start the converter through it too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MORVEL_TRIPLE s390x-linux-gnu)
set(MORVEL_LOADER ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
find_program(MORVEL_QEMU NAMES qemu-s390x-static qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVEL_QEMU})
