// The built korvelt killed at moments spread over a run of a large log, from its start to
// past its end: whichever signal ends it, and wherever, neither report loses or changes a
// byte it held, and each gains at most a prefix of the report that a whole run adds.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/board.h"

namespace korvelt::e2e {
namespace {

const std::string kPriorPlain = "an earlier plain report\r\n";
const std::string kPriorColour = "an earlier colour report\r\n";
constexpr int kKills = 36;

std::string largeLog() {
  std::string log;
  for (int line = 0; line < 300000; ++line) {
    log += line % 4 == 0 ? "Caller Time Logged: 12 min\r\n" : "Another line of the board log\r\n";
  }
  return log;
}

void writeBoard(const BoardDirectory& board, const std::string& log) {
  board.write("KORVELT.CFG", "Board\r\n");
  board.write("activity.log", log);
  board.write("KORVELT.BBS", kPriorPlain);
  board.write("KORVELT.SCR", kPriorColour);
}

::testing::AssertionResult priorThenAPrefix(const std::optional<std::string>& now,
                                            const std::string& prior, const std::string& report) {
  if (!now) return ::testing::AssertionFailure() << "the file is gone";
  if (now->compare(0, prior.size(), prior) != 0) {
    return ::testing::AssertionFailure() << "a prior byte changed";
  }
  if (now->size() > prior.size() + report.size() ||
      report.compare(0, now->size() - prior.size(), *now, prior.size()) != 0) {
    return ::testing::AssertionFailure() << "what it gained is no prefix of the report";
  }
  return ::testing::AssertionSuccess();
}

TEST(Kills, NoSignalAtAnyMomentChangesAPriorByte) {
  const std::string log = largeLog();
  BoardDirectory board;
  writeBoard(board, log);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(runRedirected(board).exitStatus, 0);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  const std::string plainReport = board.read("KORVELT.BBS")->substr(kPriorPlain.size());
  const std::string colourReport = board.read("KORVELT.SCR")->substr(kPriorColour.size());

  const int signals[] = {SIGKILL, SIGTERM, SIGHUP};
  int ended = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    writeBoard(board, log);
    const auto delay = runTime * (kill + 1) / (kKills * 5 / 6);  // the last few after the end
    const RunResult run = runRedirectedAndSignal(board, delay, signals[kill % 3]);
    ended += run.exitStatus == 0;
    EXPECT_TRUE(priorThenAPrefix(board.read("KORVELT.BBS"), kPriorPlain, plainReport)) << kill;
    EXPECT_TRUE(priorThenAPrefix(board.read("KORVELT.SCR"), kPriorColour, colourReport)) << kill;
  }
  RecordProperty("ended before the signal", ended);
}

// The SIGHUP row: once the run has started (its screen head is in the stream, which it sends
// before it opens a file), a hang-up at any moment lets it finish: status 0, both reports whole.
TEST(Kills, AHangUpOnceTheRunHasStartedEndsWithZeroAndBothReportsWhole) {
  constexpr int kHangUps = 6;
  const std::string log = largeLog();
  BoardDirectory board;
  writeBoard(board, log);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(runRedirected(board).exitStatus, 0);
  const auto runTime = std::chrono::steady_clock::now() - started;
  const std::string plain = *board.read("KORVELT.BBS");
  const std::string colour = *board.read("KORVELT.SCR");
  for (int hangUp = 0; hangUp < kHangUps; ++hangUp) {
    writeBoard(board, log);
    StartedRun run(board);
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code notYet;
    while ((std::filesystem::file_size(run.outputPath(), notYet) == 0 || notYet) &&
           std::chrono::steady_clock::now() < giveUpAt) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(runTime * hangUp / kHangUps);
    kill(run.pid(), SIGHUP);
    EXPECT_EQ(run.finish().exitStatus, 0) << hangUp;
    EXPECT_EQ(board.read("KORVELT.BBS"), plain) << hangUp;
    EXPECT_EQ(board.read("KORVELT.SCR"), colour) << hangUp;
  }
}

}  // namespace
}  // namespace korvelt::e2e
