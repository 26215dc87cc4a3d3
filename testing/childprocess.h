#pragma once
// For the tests of the real system: waiting for a child process with a deadline, and running
// a piece of a test as an unprivileged user, so that what root may do anyway (write a
// read-only file, enter a closed directory) is still tested when the tests run as root.

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace korvelt {

inline constexpr uid_t kUnprivilegedId = 65534;  // the user and group "nobody"
inline constexpr std::chrono::seconds kChildDeadline{60};

// Waits for `child` to end and gives its wait status, or nothing when the deadline passed
// first (the child is then killed).
inline std::optional<int> waitForChildStatus(pid_t child,
                                             std::chrono::seconds deadline = kChildDeadline) {
  const auto giveUpAt = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return status;
    if (ended < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= giveUpAt) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Waits until `child` has stopped (on a signal that stops it); false when it ended instead or
// the deadline passed first (the child is then killed).
inline bool waitForChildStop(pid_t child, std::chrono::seconds deadline = kChildDeadline) {
  const auto giveUpAt = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  for (;;) {
    const pid_t changed = waitpid(child, &status, WNOHANG | WUNTRACED);
    if (changed == child) return WIFSTOPPED(status);
    if (changed < 0) return false;
    if (std::chrono::steady_clock::now() >= giveUpAt) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The status `child` exited with, or -1 when a signal ended it or the deadline passed.
inline int waitForChild(pid_t child, std::chrono::seconds deadline = kChildDeadline) {
  const std::optional<int> status = waitForChildStatus(child, deadline);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// In a child process that is about to run a test's piece or exec a program: gives up root for
// the user "nobody". Does nothing for a user who is not root. False when it fails.
inline bool becomeUnprivileged() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedId) == 0 && setuid(kUnprivilegedId) == 0;
}

// Runs `piece` in a child process without root and gives what it returns (0 to 125), or 126
// when the privileges could not be dropped, or -1 when it did not end by the deadline.
inline int runUnprivileged(const std::function<int()>& piece) {
  const pid_t child = fork();
  if (child == 0) {
    if (!becomeUnprivileged()) _exit(126);
    _exit(piece());
  }
  return waitForChild(child);
}

}  // namespace korvelt
