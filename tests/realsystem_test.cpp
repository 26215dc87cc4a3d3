// The built korvelt against what a real Linux directory can do to it: a directory where a
// report should be, a full disk, a file another program holds locked, a read-only report.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "tests/board.h"

namespace korvelt::e2e {
namespace {

const std::string kLog = "Time Logged: 30\r\n";

void writeBoard(const BoardDirectory& board) {
  board.write("KORVELT.CFG", "Board\r\n");
  board.write("activity.log", kLog);
}

bool reports(const RunResult& run, const std::string& message) {
  return run.output.find("\r\n" + message + " in module KORVELT  at address ") != std::string::npos;
}

TEST(RealSystem, ADirectoryWhereAReportShouldBeGives75) {
  BoardDirectory board;
  writeBoard(board);
  std::filesystem::create_directory(board.pathOf("KORVELT.BBS"));
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 75);
  EXPECT_TRUE(reports(run, "Path/File access error")) << run.output;
  EXPECT_FALSE(board.read("KORVELT.SCR"));
}

TEST(RealSystem, AFullDiskGives61AfterThePlainReportIsWhole) {
  BoardDirectory board;
  writeBoard(board);
  std::filesystem::create_symlink("/dev/full", board.pathOf("KORVELT.SCR"));
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 61);
  EXPECT_TRUE(reports(run, "Disk full")) << run.output;
  std::optional<std::string> plain = board.read("KORVELT.BBS");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->ends_with("[ From Quillmar! ]-------------------------------\r\n"));
}

TEST(RealSystem, ALogAnotherProgramHoldsUnderFlockGives70WithoutWaiting) {
  BoardDirectory board;
  writeBoard(board);
  int held = open(board.pathOf("activity.log").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunResult run = runRedirected(board);
  close(held);
  EXPECT_EQ(run.exitStatus, 70);
  EXPECT_TRUE(reports(run, "Permission denied")) << run.output;
}

TEST(RealSystem, AReportAnotherProgramHoldsUnderARecordLockGives70AndKeepsItsBytes) {
  BoardDirectory board;
  writeBoard(board);
  board.write("KORVELT.BBS", "earlier\r\n");
  int held = open(board.pathOf("KORVELT.BBS").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  struct flock lock{};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_SETLK, &lock), 0);
  RunResult run = runRedirected(board);
  close(held);
  EXPECT_EQ(run.exitStatus, 70);
  EXPECT_EQ(board.read("KORVELT.BBS"), "earlier\r\n");
}

TEST(RealSystem, AReadOnlyReportGives75AndStaysAsItWas) {
  BoardDirectory board;
  writeBoard(board);
  board.write("KORVELT.BBS", "earlier\r\n");
  ASSERT_EQ(chmod(board.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(board.pathOf("KORVELT.BBS").c_str(), 0444), 0);
  RunResult run = runRedirected(board, {}, RunAs::unprivileged);
  EXPECT_EQ(run.exitStatus, 75);
  EXPECT_EQ(board.read("KORVELT.BBS"), "earlier\r\n");
}

// The two reports one run appends to files that were not there.
struct Reports {
  std::string plain;
  std::string colour;
};

Reports reportsOfOneRun() {
  BoardDirectory board;
  writeBoard(board);
  EXPECT_EQ(runRedirected(board).exitStatus, 0);
  return Reports{board.read("KORVELT.BBS").value_or(""), board.read("KORVELT.SCR").value_or("")};
}

std::string repeated(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

TEST(RealSystem, TenRunsAtOnceInOneBoardEachWriteAWholeReportOrGive70HavingWrittenNothing) {
  constexpr int kRuns = 10;
  constexpr int kRounds = 5;
  const Reports one = reportsOfOneRun();
  ASSERT_FALSE(one.plain.empty());
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    BoardDirectory board;
    writeBoard(board);
    board.write("KORVELT.BBS", "earlier\r\n");
    int whole = 0;
    for (const RunResult& result : runTogether(board, kRuns)) {
      if (result.exitStatus == 0) {
        ++whole;
      } else {
        EXPECT_EQ(result.exitStatus, 70) << result.output;
        EXPECT_TRUE(reports(result, "Permission denied")) << result.output;
        ++refused;
      }
    }
    EXPECT_EQ(board.read("KORVELT.BBS"), "earlier\r\n" + repeated(one.plain, whole));
    EXPECT_EQ(board.read("KORVELT.SCR").value_or(""), repeated(one.colour, whole));
  }
  std::cout << "[ figures  ] " << refused << " of " << kRuns * kRounds
            << " concurrent runs were refused with 70\n";
  RecordProperty("refusedWith70", refused);
}

TEST(RealSystem, BothReportsLinkedToDevNullStillEndNormally) {
  BoardDirectory board;
  writeBoard(board);
  std::filesystem::create_symlink("/dev/null", board.pathOf("KORVELT.BBS"));
  std::filesystem::create_symlink("/dev/null", board.pathOf("KORVELT.SCR"));
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
}

TEST(RealSystem, AFileSizeLimitIsAFullDiskWithItsReportLineNotTheEndOfTheProcess) {
  const std::string earlier(10000, 'e');
  constexpr rlim_t kRoomLeft = 100;
  BoardDirectory board;
  writeBoard(board);
  board.write("KORVELT.BBS", earlier);
  StartedRun started(board, [&] {
    const rlimit limit{earlier.size() + kRoomLeft, earlier.size() + kRoomLeft};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  });
  RunResult run = started.finish();
  EXPECT_EQ(run.exitStatus, 61);
  EXPECT_TRUE(reports(run, "Disk full")) << run.output;
  const Reports one = reportsOfOneRun();
  EXPECT_EQ(board.read("KORVELT.BBS"), earlier + one.plain.substr(0, kRoomLeft));
  EXPECT_EQ(board.read("KORVELT.SCR"), one.colour);
}

// A board directory that its user may search but not read: each file is reached by its
// exact name, and a name in another letter case is not found.
TEST(RealSystem, ASearchOnlyBoardDirectoryGivesANormalRunOnItsExactNames) {
  struct SearchOnlyCase {
    std::string configName;
    int exitStatus;
  };
  const SearchOnlyCase cases[] = {{"KORVELT.CFG", 0}, {"korvelt.cfg", 53}};
  const Reports one = reportsOfOneRun();
  for (const SearchOnlyCase& row : cases) {
    SCOPED_TRACE(row.configName);
    BoardDirectory board;
    board.write(row.configName, "Board\r\n");
    board.write("ACTIVITY.LOG", kLog);
    board.write("KORVELT.BBS", "");
    board.write("KORVELT.SCR", "");
    for (const char* name : {"KORVELT.BBS", "KORVELT.SCR"}) {
      ASSERT_EQ(chmod(board.pathOf(name).c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(board.path().c_str(), 0711), 0);
    RunResult run = runRedirected(board, {}, RunAs::unprivileged);
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.output;
    if (row.exitStatus == 0) {
      EXPECT_EQ(board.read("KORVELT.BBS"), one.plain);
      EXPECT_EQ(board.read("KORVELT.SCR"), one.colour);
    } else {
      EXPECT_TRUE(reports(run, "File not found")) << run.output;
    }
  }
}

// With one descriptor beside the standard handles (the dynamic loader needs one, so input
// openings never run short here: each is closed before the next), the second report file
// finds none free: a "Path/File access error", whether the lookup of its name or the opening
// itself ran out. The input openings' code is tested inside the process.
TEST(RealSystem, NoFreeDescriptorForTheSecondReportGives75) {
  struct DescriptorCase {
    const char* name;
    bool reportsThere;  // else their names are looked up in the directory's listing
  };
  const DescriptorCase cases[] = {{"Opening", true}, {"Lookup", false}};
  constexpr rlim_t kDescriptors = 4;  // 0, 1 and 2 are the standard handles
  for (const DescriptorCase& row : cases) {
    SCOPED_TRACE(row.name);
    BoardDirectory board;
    writeBoard(board);
    if (row.reportsThere) {
      board.write("KORVELT.BBS", "earlier\r\n");
      board.write("KORVELT.SCR", "earlier\r\n");
    }
    StartedRun started(board, [] {
      close_range(3, ~0U, 0);
      const rlimit limit{kDescriptors, kDescriptors};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    });
    RunResult run = started.finish();
    EXPECT_EQ(run.exitStatus, 75) << run.output;
    EXPECT_TRUE(reports(run, "Path/File access error")) << run.output;
    EXPECT_EQ(board.read("KORVELT.BBS").value_or(""), row.reportsThere ? "earlier\r\n" : "");
    EXPECT_EQ(board.read("KORVELT.SCR"),
              row.reportsThere ? std::optional<std::string>("earlier\r\n") : std::nullopt);
  }
}

// What descriptor `fd` of process `pid` is open on, or "" when it is not open.
std::string openOn(pid_t pid, int fd) {
  std::error_code error;
  const std::filesystem::path link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  std::filesystem::path target = std::filesystem::read_symlink(link, error);
  return error ? "" : target.string();
}

// True once a descriptor of `pid` above the standard ones is open on `path`.
bool holdsOpen(pid_t pid, const std::string& path) {
  for (int tries = 0; tries < 5000; ++tries) {
    for (int fd = 3; fd < 64; ++fd) {
      if (openOn(pid, fd) == path) return true;
    }
    usleep(2000);
  }
  return false;
}

// Started with standard handles closed, the run's files never become them: while the run
// holds the board title open (a named pipe that the test writes only after looking),
// descriptors 0, 1 and 2 are /dev/null or the test's own.
TEST(RealSystem, ClosedStandardDescriptorsAreOpenedOnDevNullBeforeAnyFile) {
  const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 1, 2}};
  const Reports one = reportsOfOneRun();
  for (const std::vector<int>& closed : cases) {
    SCOPED_TRACE("closed: " + std::to_string(closed.front()) + " of " +
                 std::to_string(closed.size()));
    BoardDirectory board;
    board.write("activity.log", kLog);
    const std::string config = board.pathOf("KORVELT.CFG");
    ASSERT_EQ(mkfifo(config.c_str(), 0644), 0);
    StartedRun started(board, [&] {
      for (int fd : closed) close(fd);
    });
    const int writer = pipeWriterOnceRead(config);
    ASSERT_GE(writer, 0);
    const std::string boardPath = std::filesystem::canonical(board.path()).string() + "/";
    EXPECT_TRUE(holdsOpen(started.pid(), boardPath + "KORVELT.CFG"));
    for (int fd = 0; fd <= 2; ++fd) {
      const std::string target = openOn(started.pid(), fd);
      EXPECT_FALSE(target.starts_with(boardPath)) << fd << " is " << target;
      if (std::find(closed.begin(), closed.end(), fd) != closed.end()) {
        EXPECT_EQ(target, "/dev/null") << fd;
      }
    }
    const std::string title = "Board\r\n";
    EXPECT_EQ(write(writer, title.data(), title.size()), static_cast<ssize_t>(title.size()));
    close(writer);
    RunResult run = started.finish();
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(board.read("KORVELT.BBS"), one.plain);
    EXPECT_EQ(board.read("KORVELT.SCR"), one.colour);
  }
}

}  // namespace
}  // namespace korvelt::e2e
