// A library for the end-to-end tests only, never part of the program: preloaded into a run
// (LD_PRELOAD), it holds the run's first write to the file named by KORVELT_TEST_HOLD_FILE
// until the test has done what it wants at that moment. It tells the test by one byte on the
// descriptor KORVELT_TEST_HOLD_TELL, waits for one byte on KORVELT_TEST_HOLD_WAIT, and then
// writes as asked.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

bool heldOnce = false;

// Whether `fd` is open on a file whose last name is the one to hold.
bool isTheHeldFile(int fd) {
  const char* name = std::getenv("KORVELT_TEST_HOLD_FILE");
  if (name == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  const char* last = std::strrchr(target, '/');
  return last != nullptr && std::strcmp(last + 1, name) == 0;
}

int descriptorNamed(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? -1 : std::atoi(value);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto realWrite = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  if (!heldOnce && isTheHeldFile(fd)) {
    heldOnce = true;
    char byte = 'h';
    realWrite(descriptorNamed("KORVELT_TEST_HOLD_TELL"), &byte, 1);
    while (read(descriptorNamed("KORVELT_TEST_HOLD_WAIT"), &byte, 1) < 0 && errno == EINTR) {
    }
  }
  return realWrite(fd, bytes, count);
}
