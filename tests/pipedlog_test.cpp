// An activity.log that is a named pipe is read as it comes, with the same reads as any file:
// the run gives what the same bytes give as a regular file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/board.h"

namespace korvelt::e2e {
namespace {

constexpr std::chrono::seconds kFeedDeadline{30};

// Writes `bytes` into the pipe at `path` once korvelt has opened it, then closes it; stops early
// when korvelt closes its end or the deadline passes. Gives how many bytes korvelt took.
std::size_t feedPipe(const std::string& path, const std::string& bytes) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kFeedDeadline;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt -
                                                                 std::chrono::steady_clock::now());
  };
  int fd;
  // Without a reader a non-blocking open is refused with ENXIO.
  while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    if (errno != ENXIO || left().count() <= 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::size_t written = 0;
  while (written < bytes.size() && left().count() > 0) {
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(left().count())) <= 0) break;
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EAGAIN) continue;
    if (count <= 0) break;  // korvelt closed the log: EPIPE
    written += static_cast<std::size_t>(count);
  }
  close(fd);
  return written;
}

// A log of lines of every kind, some with the label, over several blocks of the scan.
std::string boardLog(std::size_t lines) {
  std::string log;
  for (std::size_t line = 0; line < lines; ++line) {
    log += line % 4 == 0 ? "Caller " + std::to_string(line) +
                               " Time Logged: " + std::to_string(line % 97) + " minutes\r\n"
                         : "Caller " + std::to_string(line) + " logged on at 2400 baud\r\n";
  }
  return log;
}

struct PipedCase {
  const char* name;
  std::string log;
  bool takenWhole;  // korvelt reads every byte: no byte 26 ends the data first
};

void PrintTo(const PipedCase& c, std::ostream* out) { *out << c.name; }

class PipedLog : public ::testing::TestWithParam<PipedCase> {};

TEST_P(PipedLog, IsTalliedAsTheSameBytesInAFile) {
  const PipedCase& c = GetParam();
  BoardDirectory file;
  file.write("KORVELT.CFG", "Board\r\n");
  file.write("activity.log", c.log);
  const RunResult expected = runRedirected(file);

  BoardDirectory piped;
  piped.write("KORVELT.CFG", "Board\r\n");
  ASSERT_EQ(mkfifo(piped.pathOf("activity.log").c_str(), 0600), 0);
  // Writes after korvelt has closed the log fail with EPIPE instead of ending the test.
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::size_t taken = 0;
  std::thread feeder([&] { taken = feedPipe(piped.pathOf("activity.log"), c.log); });
  const RunResult run = runRedirected(piped);
  feeder.join();
  sigaction(SIGPIPE, &previous, nullptr);

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.exitStatus, expected.exitStatus);
  EXPECT_EQ(run.output, expected.output);
  EXPECT_EQ(piped.read("KORVELT.BBS"), file.read("KORVELT.BBS"));
  EXPECT_EQ(piped.read("KORVELT.SCR"), file.read("KORVELT.SCR"));
  ASSERT_TRUE(file.read("KORVELT.BBS"));
  if (c.takenWhole) {
    EXPECT_EQ(taken, c.log.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, PipedLog,
    ::testing::Values(PipedCase{"ManyBlocks", boardLog(40000), true}, PipedCase{"Empty", "", true},
                      PipedCase{"EndMarkerHalfWay", boardLog(20000) + "\x1a" + boardLog(20000),
                                false}),
    [](const ::testing::TestParamInfo<PipedCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace korvelt::e2e
