// The built korvelt on a real board where a run fails or is signalled while its reports are
// open: the two reports are one unit, so every file of the board is afterwards either as it
// was, or, for a run that got through, holds both reports whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/board.h"
#include "tests/directorysnapshot.h"

namespace korvelt::e2e {
namespace {

const std::string kLog = "Time Logged: 30\r\nTime Logged: 45\r\n";
const std::string kPriorPlain = "an earlier plain report\r\n";
const std::string kPriorColour = "an earlier colour report\r\n";

void writeBoard(const BoardDirectory& board, const std::string& title = "Board") {
  board.write("KORVELT.CFG", title + "\r\n");
  board.write("activity.log", kLog);
}

void writePriorReports(const BoardDirectory& board) {
  board.write("KORVELT.BBS", kPriorPlain);
  board.write("KORVELT.SCR", kPriorColour);
}

bool reports(const RunResult& run, const std::string& message) {
  return run.output.find("\r\n" + message + " in module KORVELT  at address ") != std::string::npos;
}

TEST(WholeReports, ATitleTooLongForTheReportGives14AndBothReportsStayAsTheyWere) {
  BoardDirectory board;
  writeBoard(board, std::string(25000, 'T'));
  writePriorReports(board);
  const DirectorySnapshot before = snapshotOf(board.path());
  const RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 14);
  EXPECT_TRUE(reports(run, "Out of string space")) << run.output;
  EXPECT_EQ(changesBetween(before, snapshotOf(board.path())), "");
}

TEST(WholeReports, AColourReportThatIsADirectoryGives75AndLeavesNoPlainReport) {
  BoardDirectory board;
  writeBoard(board);
  std::filesystem::create_directory(board.pathOf("KORVELT.SCR"));
  const DirectorySnapshot before = snapshotOf(board.path());
  const RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 75);
  EXPECT_TRUE(reports(run, "Path/File access error")) << run.output;
  EXPECT_EQ(changesBetween(before, snapshotOf(board.path())), "");
  EXPECT_FALSE(board.read("KORVELT.BBS"));
}

// The new lines start over the end marker and write over what stood behind it; a failure
// then cuts each file back and puts those bytes back.
TEST(WholeReports, ReportsWithACtrlZTailStayAsTheyWereAfterAFailingRun) {
  const std::string plainWithTail = "earlier\r\n\x1a" + std::string(100, 'p');
  const std::string colourWithTail =
      "earlier colour\r\n\x1a"
      "cc";
  struct FailingRun {
    const char* name;
    std::string title;
    rlim_t fileSizeLimit;  // 0 for none
    int exitStatus;
  };
  const FailingRun cases[] = {
      {"a title too long", std::string(25000, 'T'), 0, 14},
      {"a file size limit in the plain report", "Board", plainWithTail.size() + 40, 61},
  };
  for (const FailingRun& row : cases) {
    SCOPED_TRACE(row.name);
    BoardDirectory board;
    writeBoard(board, row.title);
    board.write("KORVELT.BBS", plainWithTail);
    board.write("KORVELT.SCR", colourWithTail);
    const DirectorySnapshot before = snapshotOf(board.path());
    StartedRun started(board, [&] {
      if (row.fileSizeLimit == 0) return;
      const rlimit limit{row.fileSizeLimit, row.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    });
    const RunResult run = started.finish();
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.output;
    EXPECT_EQ(changesBetween(before, snapshotOf(board.path())), "");
  }
}

// A small tmpfs mounted over a directory for the test's life (root only).
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, std::size_t bytes) : path_(path) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Takes every page the file system has left.
void fillUp(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string page(4096, 'f');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

// Each report file holds its own page: the plain report fits in the room left in its page,
// the colour one takes the last 100 bytes of its page and then finds no other.
TEST(WholeReports, AFullDiskInTheMiddleOfTheSecondReportGives61AndBothStayAsTheyWere) {
  constexpr std::size_t kPage = 4096;
  BoardDirectory board;
  SmallFileSystem disk(board.path(), 64 * kPage);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  writeBoard(board);
  board.write("KORVELT.BBS", kPriorPlain);
  board.write("KORVELT.SCR", std::string(kPage - 100, 'c'));
  fillUp(board.pathOf("FILLER"));
  const DirectorySnapshot before = snapshotOf(board.path());
  const RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 61);
  EXPECT_TRUE(reports(run, "Disk full")) << run.output;
  EXPECT_EQ(changesBetween(before, snapshotOf(board.path())), "");
}

// Whether `signal` waits, blocked, in `pid`: set in its blocked mask and pending for it.
bool heldAndPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ULL << (signal - 1);
  bool blocked = false;
  bool pending = false;
  for (std::string line; std::getline(status, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string field = line.substr(0, colon);
    const unsigned long long mask = std::strtoull(line.c_str() + colon + 1, nullptr, 16);
    if (field == "SigBlk") blocked = (mask & bit) != 0;
    if (field == "SigPnd" || field == "ShdPnd") pending = pending || (mask & bit) != 0;
  }
  return blocked && pending;
}

bool readableWithin(int fd, std::chrono::milliseconds deadline) {
  pollfd waiting{fd, POLLIN, 0};
  return poll(&waiting, 1, static_cast<int>(deadline.count())) == 1;
}

// The preloaded test library holds the first write of KORVELT.BBS (at the commit, both
// reports open) until SIGTERM has been sent: the signal waits, the run commits or rolls back,
// and only then ends by the signal.
TEST(WholeReports, SigtermWhileTheReportsAreOpenEndsTheRunWithBothWholeOrBothAsTheyWere) {
  struct SignalCase {
    const char* name;
    bool colourFails;  // KORVELT.SCR is a link to /dev/full: the run fails after the hold
  };
  const SignalCase cases[] = {{"the run goes on to its commit", false},
                              {"the run fails after the held write", true}};
  const Reports one = reportsOfOneRun("Board", kLog);
  for (const SignalCase& row : cases) {
    SCOPED_TRACE(row.name);
    BoardDirectory board;
    writeBoard(board);
    board.write("KORVELT.BBS", kPriorPlain);
    if (row.colourFails) {
      std::filesystem::create_symlink("/dev/full", board.pathOf("KORVELT.SCR"));
    } else {
      board.write("KORVELT.SCR", kPriorColour);
    }
    const DirectorySnapshot before = snapshotOf(board.path());
    int tell[2];
    int resume[2];
    ASSERT_EQ(pipe2(tell, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(resume, O_CLOEXEC), 0);
    // The run's ends are inherited; the test's are not.
    fcntl(tell[1], F_SETFD, 0);
    fcntl(resume[0], F_SETFD, 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::vector<std::string> environment = {
        "LD_PRELOAD=" KORVELT_PRELOAD_HOLDWRITE,
        "KORVELT_TEST_HOLD_FILE=KORVELT.BBS",
        "KORVELT_TEST_HOLD_TELL=" + std::to_string(tell[1]),
        "KORVELT_TEST_HOLD_WAIT=" + std::to_string(resume[0]),
        // The sanitizers' run time wants to be loaded first; the held write is all it misses.
        "ASAN_OPTIONS=verify_asan_link_order=0" + (asan ? ":" + std::string(asan) : ""),
    };
    StartedRun started(board, {}, environment);
    close(tell[1]);
    close(resume[0]);
    const bool held = readableWithin(tell[0], std::chrono::seconds(60));
    EXPECT_TRUE(held) << "the run never wrote KORVELT.BBS";
    if (held) {
      kill(started.pid(), SIGTERM);
      EXPECT_TRUE(heldAndPending(started.pid(), SIGTERM));
    }
    EXPECT_EQ(write(resume[1], "g", 1), 1);
    close(resume[1]);
    close(tell[0]);
    const RunResult run = started.finish();
    EXPECT_EQ(run.endSignal, SIGTERM) << run.output;
    if (row.colourFails) {
      EXPECT_EQ(changesBetween(before, snapshotOf(board.path())), "");
    } else {
      EXPECT_EQ(board.read("KORVELT.BBS"), kPriorPlain + one.plain);
      EXPECT_EQ(board.read("KORVELT.SCR"), kPriorColour + one.colour);
    }
  }
}

}  // namespace
}  // namespace korvelt::e2e
