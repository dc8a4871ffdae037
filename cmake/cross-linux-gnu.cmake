# SPDX-License-Identifier: MIT
# Shared by the toolchain files beside it: Debian's cross compiler for
# MORVEL_TRIPLE, whose dynamic loader is MORVEL_LOADER.
set(CMAKE_C_COMPILER ${MORVEL_TRIPLE}-gcc) # GoogleTest's build wants C too
set(CMAKE_CXX_COMPILER ${MORVEL_TRIPLE}-g++)

# The binaries load the target's C and C++ libraries from the cross
# toolchain's own directory, the very ones they were linked with: no
# multiarch packages, and no library prefix for an emulator. An old-style
# RPATH, as a RUNPATH would not be searched for libstdc++'s own libm.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${MORVEL_LOADER}
  OUTPUT_VARIABLE morvel_loader OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(morvel_loader ${morvel_loader} ABSOLUTE)
get_filename_component(morvel_libdir ${morvel_loader} DIRECTORY)
set(morvel_rpath "-Wl,--disable-new-dtags,-rpath,${morvel_libdir}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--dynamic-linker=${morvel_loader} ${morvel_rpath}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${morvel_rpath})
