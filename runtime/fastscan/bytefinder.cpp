// Which byte finders can run here, asked once: the build names the processor family it
// decided on and built the finders of (KORVELT_FAMILY_X86_64 or KORVELT_FAMILY_AARCH64, set by
// CMakeLists.txt), and on x86-64 the processor says whether it has AVX2 (every aarch64 one has
// NEON).

#include "runtime/fastscan/bytefinder.h"

#include <vector>

namespace korvelt {

std::span<const ByteFinder* const> byteFinders() {
  static const std::vector<const ByteFinder*> finders = [] {
    std::vector<const ByteFinder*> usable;
#if defined(KORVELT_FAMILY_X86_64)
    if (__builtin_cpu_supports("avx2")) usable.push_back(&avx2ByteFinder());
    usable.push_back(&sse2ByteFinder());
#elif defined(KORVELT_FAMILY_AARCH64)
    usable.push_back(&neonByteFinder());
#endif
    usable.push_back(&portableByteFinder());
    return usable;
  }();
  return finders;
}

}  // namespace korvelt
