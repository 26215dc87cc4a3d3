// The floor for the benchmark: a minimal exact count of a board log's "Time Logged:" lines and
// of their minutes, in one thread, with no display, no string space and no progress line. It
// maps the whole file or reads it in aligned 512 KB blocks, finds the label with the vector
// compares of the scan (the label's `T` and its `:` eleven bytes on, 32 bytes at a time; byte 0
// and byte 26 looked for in the same pass), and adds each line's field as a single, in line
// order. Exact for the logs korvelt_loggen writes: lines end with a carriage return, and no
// byte 0 or 26 stands in them (it stops with status 3 when it meets one). A second label in a
// line is passed over; the field is cut at the line's end.
// Prints "matching minutes faults", the faults being the minor page faults of the pass: about
// one per 64 KB on a file that sits in the page cache in 4 KB pages, far fewer in large pieces.
//
//   korvelt_floorscan --map|--read FILE

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::string_view kLabel = "Time Logged:";
constexpr std::size_t kTail = 11;  // the `:` stands this far behind the `T`
constexpr std::size_t kBlockBytes = 512 * 1024;
// Kept from one read block to the next: a label and its field that the block's end cuts.
constexpr std::size_t kCarry = 64;

struct Totals {
  std::uint64_t matching = 0;
  float minutes = 0;
  // The last label counted, as long as no line end is known to follow it; else null.
  const std::uint8_t* lastLabel = nullptr;
  bool damaged = false;
};

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A candidate `T` at `at` (with `:` eleven on), the bytes going on to `end`: counts it when it is
// the label and the first in its line, and adds its field as textToNumber reads blanks and digits.
void takeCandidate(const std::uint8_t* at, const std::uint8_t* end, Totals& totals) {
  if (std::memcmp(at, kLabel.data(), kLabel.size()) != 0) return;
  // Counted once per line: a label behind the last one counted needs a line end between.
  const std::uint8_t* last = totals.lastLabel;
  const bool sameLine =
      last != nullptr && std::memchr(last, '\r', static_cast<std::size_t>(at - last)) == nullptr;
  totals.lastLabel = at;  // no line end between, so the next search can start here
  if (sameLine) return;
  ++totals.matching;
  const std::uint8_t* field = at + kLabel.size();
  const std::uint8_t* fieldEnd = field + 3 < end ? field + 3 : end;
  while (field < fieldEnd && *field == ' ') ++field;
  int value = 0;
  while (field < fieldEnd && *field >= '0' && *field <= '9') value = value * 10 + (*field++ - '0');
  totals.minutes += static_cast<float>(value);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t scanVector(const std::uint8_t* begin,
                                                       std::size_t length, Totals& totals) {
  const __m256i head = _mm256_set1_epi8('T');
  const __m256i tail = _mm256_set1_epi8(':');
  const __m256i zero = _mm256_setzero_si256();
  const __m256i stop = _mm256_set1_epi8(26);
  std::size_t at = 0;
  for (; at + 32 + kTail + 3 <= length; at += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + at));
    const __m256i later = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + at + kTail));
    const __m256i odd =
        _mm256_or_si256(_mm256_cmpeq_epi8(here, zero), _mm256_cmpeq_epi8(here, stop));
    auto found = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(here, head), _mm256_cmpeq_epi8(later, tail))));
    if (_mm256_movemask_epi8(odd) != 0) {
      totals.damaged = true;
      return at;
    }
    while (found != 0) {
      takeCandidate(begin + at + static_cast<unsigned>(__builtin_ctz(found)), begin + length,
                    totals);
      found &= found - 1;
    }
  }
  return at;
}
#endif

// Scans [begin, begin + length) from `at` to `until` byte by byte.
void scanBytes(const std::uint8_t* begin, std::size_t at, std::size_t until, std::size_t length,
               Totals& totals) {
  for (; at < until && !totals.damaged; ++at) {
    if (begin[at] == 0 || begin[at] == 26) totals.damaged = true;
    if (begin[at] == 'T' && at + kLabel.size() <= length) {
      takeCandidate(begin + at, begin + length, totals);
    }
  }
}

// Scans what can be decided in [0, length): returns where the undecided rest begins, or
// length when `last` (nothing follows).
std::size_t scan(const std::uint8_t* begin, std::size_t length, bool last, Totals& totals) {
  std::size_t at = 0;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) at = scanVector(begin, length, totals);
#endif
  const std::size_t until = last ? length : (length > kTail + 3 ? length - kTail - 3 : 0);
  if (at < until) scanBytes(begin, at, until, length, totals);
  return last ? length : (at > until ? at : until);
}

bool scanMapped(int fd, std::size_t size, Totals& totals) {
  if (size == 0) return true;
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return false;
  scan(static_cast<const std::uint8_t*>(mapped), size, true, totals);
  munmap(mapped, size);
  return true;
}

bool scanRead(int fd, Totals& totals) {
  // The block starts on a page, behind room for the bytes carried from the block before.
  auto* buffer =
      static_cast<std::uint8_t*>(::operator new(kCarry + kBlockBytes, std::align_val_t{4096}));
  std::uint8_t* block = buffer + kCarry;
  std::size_t carried = 0;
  off_t offset = 0;
  bool done = true;
  for (;;) {
    const ssize_t got = pread(fd, block, kBlockBytes, offset);
    if (got < 0) {
      done = false;
      break;
    }
    offset += got;
    std::uint8_t* begin = block - carried;
    const std::size_t length = carried + static_cast<std::size_t>(got);
    const std::size_t decided = scan(begin, length, got == 0, totals);
    if (got == 0 || totals.damaged) break;
    carried = length - decided;
    std::uint8_t* rest = begin + decided;
    // The last label, moved with the carry; or, behind it, whether its line went on into it.
    if (totals.lastLabel != nullptr && totals.lastLabel >= rest) {
      totals.lastLabel = block - carried + (totals.lastLabel - rest);
    } else if (totals.lastLabel != nullptr) {
      const bool ended = std::memchr(totals.lastLabel, '\r', rest - totals.lastLabel) != nullptr;
      totals.lastLabel = ended ? nullptr : block - carried;
    }
    std::memmove(block - carried, rest, carried);
  }
  ::operator delete(buffer, std::align_val_t{4096});
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 ||
      (std::string_view(argv[1]) != "--map" && std::string_view(argv[1]) != "--read")) {
    std::fprintf(stderr, "usage: %s --map|--read FILE\n", argv[0]);
    return 2;
  }
  const int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
  struct stat status{};
  if (fd < 0 || fstat(fd, &status) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  Totals totals;
  const long faultsBefore = minorFaults();
  const bool done = std::string_view(argv[1]) == "--map"
                        ? scanMapped(fd, static_cast<std::size_t>(status.st_size), totals)
                        : scanRead(fd, totals);
  const long faults = minorFaults() - faultsBefore;
  if (!done) {
    std::perror(argv[2]);
    return 1;
  }
  if (totals.damaged) {
    std::fprintf(stderr, "%s: byte 0 or 26 in the log\n", argv[2]);
    return 3;
  }
  std::printf("%llu %.9g %ld\n", static_cast<unsigned long long>(totals.matching),
              static_cast<double>(totals.minutes), faults);
  return 0;
}
