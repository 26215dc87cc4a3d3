// The built korvelt in a board directory that other users may write: links it must not
// follow, links it must, reports made anew and runs at the same time. Each run is checked
// against every file it could have touched, in the board and outside it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/childprocess.h"
#include "tests/board.h"
#include "tests/directorysnapshot.h"

namespace korvelt::e2e {
namespace {

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = kUnprivilegedId;

const std::string kTitle = "Board\r\n";
const std::string kLog = "Time Logged: 30\r\n";

bool saysAccessError(const RunResult& run) {
  return run.output.find("\r\nPath/File access error in module KORVELT  at address ") !=
         std::string::npos;
}

// A board with its title and log, a folder outside it, and links made in it as another
// user would make them.
struct LinkedBoard {
  BoardDirectory board;
  ScratchDirectory outside;

  explicit LinkedBoard(uid_t boardOwner, mode_t boardMode = 0755) {
    board.write("KORVELT.CFG", kTitle);
    board.write("activity.log", kLog);
    owned(board.path(), boardOwner, boardMode);
    owned(outside.path().string(), kRoot, 0755);
  }

  std::string outsidePath(const std::string& name) const { return (outside / name).string(); }

  void outsideFile(const std::string& name, const std::string& bytes, uid_t owner,
                   mode_t mode = 0644) const {
    outside.put(name, bytes);
    owned(outsidePath(name), owner, mode);
  }

  void link(const std::string& name, const std::string& target, uid_t owner) const {
    const std::string path = board.pathOf(name);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << name;
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << name;
  }

  static void owned(const std::string& path, uid_t owner, mode_t mode) {
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
};

// What every file holds, in the board and outside it.
struct BothSnapshots {
  DirectorySnapshot board;
  DirectorySnapshot outside;
};

BothSnapshots snapshotsOf(const LinkedBoard& linked) {
  return {snapshotOf(linked.board.path()), snapshotOf(linked.outside.path().string())};
}

void expectUnchanged(const LinkedBoard& linked, const BothSnapshots& before) {
  const BothSnapshots after = snapshotsOf(linked);
  EXPECT_EQ(changesBetween(before.board, after.board), "") << "in the board";
  EXPECT_EQ(changesBetween(before.outside, after.outside), "") << "outside the board";
}

// The reports one run appends to files that were not there.
struct Reports {
  std::string plain;
  std::string colour;
};

Reports reportsOfOneRun() {
  BoardDirectory board;
  board.write("KORVELT.CFG", kTitle);
  board.write("activity.log", kLog);
  EXPECT_EQ(runRedirected(board).exitStatus, 0);
  return Reports{board.read("KORVELT.BBS").value_or(""), board.read("KORVELT.SCR").value_or("")};
}

constexpr const char* kNeedsRoot = "links and files of another user need root to be made";

// A link the run may not follow: 75, and no file anywhere is read into a report or changed.
struct RefusedCase {
  const char* name;
  uid_t boardOwner;
  mode_t boardMode;
  void (*arrange)(const LinkedBoard&);
};

TEST(BoardLinks, ALinkTheRunMayNotFollowGives75AndTouchesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  const RefusedCase cases[] = {
      {"NobodysReportLinkToARootFileOutsideAnOpenBoard", kRoot, 0777,
       [](const LinkedBoard& b) {
         b.outsideFile("target", "root's own\n", kRoot);
         b.link("KORVELT.BBS", b.outsidePath("target"), kNobody);
       }},
      {"NobodysDanglingReportLinkInAnOpenBoard", kRoot, 0777,
       [](const LinkedBoard& b) { b.link("KORVELT.BBS", b.outsidePath("made"), kNobody); }},
      {"NobodysTitleLinkToAFileOnlyRootReads", kRoot, 0777,
       [](const LinkedBoard& b) {
         std::filesystem::remove(b.board.pathOf("KORVELT.CFG"));
         b.outsideFile("secret", "root:secret\n", kRoot, 0600);
         b.link("KORVELT.CFG", b.outsidePath("secret"), kNobody);
       }},
      {"NobodysLogLinkToARootFile", kRoot, 0777,
       [](const LinkedBoard& b) {
         std::filesystem::remove(b.board.pathOf("activity.log"));
         b.outsideFile("log", kLog, kRoot);
         b.link("activity.log", b.outsidePath("log"), kNobody);
       }},
      {"TheBoardUsersLinkToARootFileInItsOwnBoard", kNobody, 0755,
       [](const LinkedBoard& b) {
         b.outsideFile("target", "root's own\n", kRoot);
         b.link("KORVELT.BBS", b.outsidePath("target"), kNobody);
       }},
      // A missing report behind the board user's link is made only when that user runs it.
      {"TheBoardUsersLinkToAMissingFileInItsFolder", kNobody, 0755,
       [](const LinkedBoard& b) {
         LinkedBoard::owned(b.outside.path().string(), kNobody, 0755);
         b.link("KORVELT.BBS", b.outsidePath("KORVELT.BBS"), kNobody);
       }},
      // A report an earlier root run made there is root's, not the board user's.
      {"TheBoardUsersLinkToAFileARootRunMade", kNobody, 0755,
       [](const LinkedBoard& b) {
         LinkedBoard::owned(b.outside.path().string(), kNobody, 0755);
         b.outsideFile("KORVELT.BBS", "made by root\r\n", kRoot);
         b.link("KORVELT.BBS", b.outsidePath("KORVELT.BBS"), kNobody);
       }},
      {"AChainWhoseSecondLinkIsForeign", kRoot, 0777,
       [](const LinkedBoard& b) {
         b.outsideFile("target", "root's own\n", kRoot);
         b.link("KORVELT.BBS", "second", kRoot);
         b.link("second", b.outsidePath("target"), kNobody);
       }},
      {"AForeignLinkToTheDirectoryOnTheWay", kRoot, 0777,
       [](const LinkedBoard& b) {
         b.outsideFile("KORVELT.BBS", "root's own\n", kRoot);
         b.link("there", b.outside.path().string(), kNobody);
         b.link("KORVELT.BBS", "there/KORVELT.BBS", kRoot);
       }},
  };
  for (const RefusedCase& row : cases) {
    SCOPED_TRACE(row.name);
    LinkedBoard linked(row.boardOwner, row.boardMode);
    row.arrange(linked);
    const BothSnapshots before = snapshotsOf(linked);
    RunResult run = runRedirected(linked.board);
    EXPECT_EQ(run.exitStatus, 75) << run.output;
    EXPECT_TRUE(saysAccessError(run)) << run.output;
    EXPECT_EQ(run.output.find("secret"), std::string::npos);
    expectUnchanged(linked, before);
  }
}

TEST(BoardLinks, TheBoardUsersLinkToAFileItOwnsIsFollowedByARootRun) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  const Reports one = reportsOfOneRun();
  LinkedBoard linked(kNobody);
  linked.outsideFile("display.bbs", "earlier\r\n", kNobody);
  linked.link("KORVELT.BBS", linked.outsidePath("display.bbs"), kNobody);
  RunResult run = runRedirected(linked.board);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(linked.outside.read("display.bbs"), "earlier\r\n" + one.plain);
  EXPECT_EQ(linked.board.read("KORVELT.SCR"), one.colour);
}

TEST(BoardLinks, TheBoardUsersLinksToTheNullDeviceWorkForRootAndForThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  for (RunAs user : {RunAs::testUser, RunAs::unprivileged}) {
    SCOPED_TRACE(user == RunAs::testUser ? "as root" : "as the board's user");
    LinkedBoard linked(kNobody);
    linked.link("KORVELT.BBS", "/dev/null", kNobody);
    linked.link("KORVELT.SCR", "/dev/null", kNobody);
    const BothSnapshots before = snapshotsOf(linked);
    RunResult run = runRedirected(linked.board, {}, user);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    expectUnchanged(linked, before);
  }
}

// The board's user runs it: its link into a folder of its own makes the report there.
TEST(BoardLinks, TheBoardUsersLinkToAMissingReportInItsFolderMakesItWhenThatUserRuns) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  const Reports one = reportsOfOneRun();
  LinkedBoard linked(kNobody);
  LinkedBoard::owned(linked.outside.path().string(), kNobody, 0755);
  linked.link("KORVELT.BBS", linked.outsidePath("KORVELT.BBS"), kNobody);
  RunResult run = runRedirected(linked.board, {}, RunAs::unprivileged);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(linked.outside.read("KORVELT.BBS"), one.plain);
  EXPECT_EQ(linked.board.read("KORVELT.SCR"), one.colour);
}

TEST(BoardLinks, AReportNoOneMayWriteGives75ForRootAndStaysAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  LinkedBoard linked(kRoot);
  linked.board.write("KORVELT.BBS", "earlier\r\n");
  ASSERT_EQ(chmod(linked.board.pathOf("KORVELT.BBS").c_str(), 0444), 0);
  const BothSnapshots before = snapshotsOf(linked);
  RunResult run = runRedirected(linked.board);
  EXPECT_EQ(run.exitStatus, 75) << run.output;
  EXPECT_TRUE(saysAccessError(run)) << run.output;
  expectUnchanged(linked, before);
}

// A umask that takes every write bit still leaves the owner's on a new report, so the
// next night's run can append to it.
TEST(BoardLinks, UnderAUmaskWithoutWriteBitsTwoRunsBothEndNormally) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  const Reports one = reportsOfOneRun();
  LinkedBoard linked(kNobody);
  for (int night = 1; night <= 2; ++night) {
    StartedRun started(linked.board, [] { umask(0222); }, {}, RunAs::unprivileged);
    RunResult run = started.finish();
    EXPECT_EQ(run.exitStatus, 0) << "night " << night << ": " << run.output;
  }
  EXPECT_EQ(linked.board.read("KORVELT.BBS"), one.plain + one.plain);
  EXPECT_EQ(linked.board.read("KORVELT.SCR"), one.colour + one.colour);
  const DirectorySnapshot after = snapshotOf(linked.board.path());
  for (const char* name : {"KORVELT.BBS", "KORVELT.SCR"}) {
    EXPECT_EQ(after.at(name).mode, 0644u) << name;
    EXPECT_EQ(after.at(name).owner, kNobody) << name;
  }
}

// Another program puts a new file under the report's name between the run's open and its
// lock (a preloaded library makes that moment certain): the run opens the name again and
// appends to the file standing there. Replaced at every try, the run gives 70 having
// written nothing.
TEST(BoardLinks, AReportReplacedBeforeItsLockIsOpenedAgainOrGives70) {
  const char* emulated = std::getenv("KORVELT_EXECUTABLE");
  if (emulated != nullptr && *emulated != '\0') {
    GTEST_SKIP() << "an emulated program does not load a library of this machine";
  }
  struct SwapCase {
    int swaps;
    int exitStatus;
  };
  const SwapCase cases[] = {{1, 0}, {100, 70}};
  const Reports one = reportsOfOneRun();
  for (const SwapCase& row : cases) {
    SCOPED_TRACE(row.swaps);
    BoardDirectory board;
    board.write("KORVELT.CFG", kTitle);
    board.write("activity.log", kLog);
    board.write("KORVELT.BBS", "earlier\r\n");
    RunResult run = runRedirected(board, {std::string("LD_PRELOAD=") + KORVELT_SWAP_BEFORE_LOCK,
                                          "ASAN_OPTIONS=verify_asan_link_order=0",
                                          "KORVELT_SWAPS=" + std::to_string(row.swaps)});
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.output;
    EXPECT_EQ(board.read("KORVELT.BBS"), "swapped\r\n" + (row.exitStatus == 0 ? one.plain : ""));
    EXPECT_EQ(board.read("KORVELT.SCR"),
              row.exitStatus == 0 ? std::optional(one.colour) : std::nullopt);
  }
}

// Both runs find no report and make one: the one that comes second finds the other's file
// and meets its lock, or appends behind its whole report; neither is refused with 75.
TEST(BoardLinks, TwoRunsAtOnceInABoardWithoutReportsGive0And70Or0And0) {
  constexpr int kRounds = 20;
  const Reports one = reportsOfOneRun();
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    BoardDirectory board;
    board.write("KORVELT.CFG", kTitle);
    board.write("activity.log", kLog);
    int whole = 0;
    for (const RunResult& result : runTogether(board, 2)) {
      EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 70) << result.output;
      if (result.exitStatus == 0) ++whole;
      if (result.exitStatus == 70) ++refused;
    }
    EXPECT_GE(whole, 1);
    std::string plain;
    std::string colour;
    for (int i = 0; i < whole; ++i) {
      plain += one.plain;
      colour += one.colour;
    }
    EXPECT_EQ(board.read("KORVELT.BBS"), plain);
    EXPECT_EQ(board.read("KORVELT.SCR"), colour);
  }
  std::cout << "[ figures  ] " << refused << " of " << 2 * kRounds
            << " runs started together in a board without reports were refused with 70\n";
}

}  // namespace
}  // namespace korvelt::e2e
