// The built korvelt against what a real Linux directory can do to it: a directory where a
// report should be, a full disk, a file another program holds locked, a read-only report.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
  struct flock lock {};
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

}  // namespace
}  // namespace korvelt::e2e
