# Cross build for 64-bit Windows with mingw-w64 (the posix threads flavour, which the
# C++ run time's threads and GoogleTest need). Tests run under the emulator named by
# CMAKE_CROSSCOMPILING_EMULATOR (wine, from scripts/test-windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVELT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVELT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVELT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVELT_MINGW_PREFIX}-windres)

# Programs are the build machine's; libraries, headers and packages the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
