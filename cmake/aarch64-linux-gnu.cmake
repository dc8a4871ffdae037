# SPDX-License-Identifier: MIT
# 64-bit ARM (g++-aarch64-linux-gnu), run under qemu's user-mode emulator
# (qemu-user-static): CTest starts every test through it, and the tests
# start the converter through it too. The NEON form of the block scan runs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MORVEL_TRIPLE aarch64-linux-gnu)
set(MORVEL_LOADER ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
find_program(MORVEL_QEMU NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVEL_QEMU})
