# Cross build for 64-bit ARM Linux with Debian's cross compiler; the programs it builds run
# here under qemu's user-mode emulator, which ctest and the test discovery use on their own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KORVELT_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KORVELT_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KORVELT_TARGET_TRIPLE}-g++)

# The cross sysroot: the target's C library and loader, found by the compiler and by qemu.
set(KORVELT_TARGET_ROOT /usr/${KORVELT_TARGET_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${KORVELT_TARGET_ROOT})

# Libraries and packages come from the target's root (and from prefixes given on the command
# line, such as a GoogleTest built for the target); programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH ${KORVELT_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
