// Which byte finders can run here, asked once: the build names the processor family, and on
// x86-64 the processor says whether it has AVX2 (every aarch64 one has NEON).

#include "runtime/fastscan/bytefinder.h"

#include <vector>

namespace korvelt {

std::span<const ByteFinder* const> byteFinders() {
  static const std::vector<const ByteFinder*> finders = [] {
    std::vector<const ByteFinder*> usable;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) usable.push_back(&avx2ByteFinder());
    usable.push_back(&sse2ByteFinder());
#elif defined(__aarch64__)
    usable.push_back(&neonByteFinder());
#endif
    usable.push_back(&portableByteFinder());
    return usable;
  }();
  return finders;
}

}  // namespace korvelt
