# The processor family that the C++ compiler targets, asked of the compiler itself: its
# predefined macros hold in every build, native or cross, with or without a toolchain file.
include(CheckCXXSourceCompiles)

# Sets `out` to x86_64, aarch64 or portable (any other family).
function(korvelt_processor_family out)
  # Compiled only, never linked or run: a cross compiler's programs cannot run here.
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("
#if !defined(__x86_64__) && !defined(_M_X64)
#error not x86-64
#endif
int main() { return 0; }" KORVELT_COMPILER_TARGETS_X86_64)
  check_cxx_source_compiles("
#if !defined(__aarch64__) && !defined(_M_ARM64)
#error not aarch64
#endif
int main() { return 0; }" KORVELT_COMPILER_TARGETS_AARCH64)
  if(KORVELT_COMPILER_TARGETS_X86_64)
    set(family x86_64)
  elseif(KORVELT_COMPILER_TARGETS_AARCH64)
    set(family aarch64)
  else()
    set(family portable)
  endif()
  message(STATUS "Processor family of the compiler's target: ${family}")
  set(${out} ${family} PARENT_SCOPE)
endfunction()
