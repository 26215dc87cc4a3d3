// Preloaded into a run by a test (LD_PRELOAD), never linked into the program: just before the
// run takes an exclusive flock on KORVELT.BBS, another file is put under that name, as another
// program replacing the report between the run's open and its lock would. KORVELT_SWAPS says
// how many of the run's locks meet a new file (1 when unset); the new file holds "swapped".

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int swapsLeft = -1;

bool isTheReport(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return false;
  return std::string_view(target, static_cast<std::size_t>(length)).ends_with("/KORVELT.BBS");
}

void putAnotherFileUnderTheName() {
  const int fd = open("KORVELT.BBS.swap", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char bytes[] = "swapped\r\n";
  if (write(fd, bytes, sizeof bytes - 1) != sizeof bytes - 1) std::abort();
  close(fd);
  rename("KORVELT.BBS.swap", "KORVELT.BBS");
}

}  // namespace

extern "C" int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  static const Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  if (swapsLeft < 0) {
    const char* swaps = std::getenv("KORVELT_SWAPS");
    swapsLeft = swaps != nullptr ? std::atoi(swaps) : 1;
  }
  if ((operation & LOCK_EX) != 0 && swapsLeft > 0 && isTheReport(fd)) {
    --swapsLeft;
    putAnotherFileUnderTheName();
  }
  return real(fd, operation);
}
