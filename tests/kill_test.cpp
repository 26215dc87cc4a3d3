// The built korvelt killed at moments spread over a run of a large log, from its start to
// past its end, and more densely around the reports at its end. SIGTERM waits while the
// reports are open: the run ends by it with both reports whole or both as they were. A
// hang-up lets the run finish with both whole (before its handler is in place, it ends the
// run as SIGTERM does). SIGKILL cannot be held: neither report loses or changes a byte it
// held, and each gains at most a prefix of the report that a whole run adds.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "tests/board.h"

namespace korvelt::e2e {
namespace {

const std::string kPriorPlain = "an earlier plain report\r\n";
const std::string kPriorColour = "an earlier colour report\r\n";
constexpr int kSpreadKills = 36;
constexpr int kKillsAroundTheReports = 30;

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

struct Kill {
  std::chrono::microseconds delay;
  int signal;
};

// Spread from the start to past the end, then around the end, where the reports are written.
std::vector<Kill> killsOver(std::chrono::microseconds runTime) {
  const int signals[] = {SIGKILL, SIGTERM, SIGHUP};
  std::vector<Kill> kills;
  for (int kill = 0; kill < kSpreadKills; ++kill) {
    kills.push_back({runTime * (kill + 1) / (kSpreadKills * 5 / 6), signals[kill % 3]});
  }
  for (int kill = 0; kill < kKillsAroundTheReports; ++kill) {
    const auto delay = runTime * (30 + kill * 70 / kKillsAroundTheReports) / 100;
    kills.push_back({delay, signals[kill % 3]});
  }
  return kills;
}

TEST(Kills, NoSignalAtAnyMomentLeavesATornReport) {
  const std::string log = largeLog();
  BoardDirectory board;
  writeBoard(board, log);
  // The quickest of a few runs: the first may find the log out of the cache.
  auto runTime = std::chrono::microseconds::max();
  for (int run = 0; run < 3; ++run) {
    writeBoard(board, log);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runRedirected(board).exitStatus, 0);
    runTime = std::min(runTime, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - started));
  }
  const std::string wholePlain = *board.read("KORVELT.BBS");
  const std::string wholeColour = *board.read("KORVELT.SCR");
  const std::string plainReport = wholePlain.substr(kPriorPlain.size());
  const std::string colourReport = wholeColour.substr(kPriorColour.size());

  int ended = 0;
  std::map<int, int> landedWithAReportOpen;
  int index = 0;
  for (const Kill& kill : killsOver(runTime)) {
    SCOPED_TRACE("kill " + std::to_string(index++) + ", signal " + std::to_string(kill.signal));
    writeBoard(board, log);
    bool reportOpen = false;
    const RunResult run = runRedirectedAndSignal(board, kill.delay, kill.signal, &reportOpen);
    landedWithAReportOpen[kill.signal] += reportOpen;
    const std::optional<std::string> plain = board.read("KORVELT.BBS");
    const std::optional<std::string> colour = board.read("KORVELT.SCR");
    if (run.exitStatus == 0) {
      ++ended;
      EXPECT_EQ(plain, wholePlain);
      EXPECT_EQ(colour, wholeColour);
    } else if (kill.signal == SIGKILL) {
      EXPECT_EQ(run.endSignal, SIGKILL);
      EXPECT_TRUE(priorThenAPrefix(plain, kPriorPlain, plainReport));
      EXPECT_TRUE(priorThenAPrefix(colour, kPriorColour, colourReport));
    } else {
      EXPECT_EQ(run.endSignal, kill.signal);
      const bool unchanged = plain == kPriorPlain && colour == kPriorColour;
      const bool whole = plain == wholePlain && colour == wholeColour;
      EXPECT_TRUE(unchanged || whole) << "the reports are torn or only one was added";
    }
  }
  std::cout << "[ figures  ] of " << kSpreadKills + kKillsAroundTheReports << " kills, " << ended
            << " came after the end; with a report open: " << landedWithAReportOpen[SIGKILL]
            << " SIGKILL, " << landedWithAReportOpen[SIGTERM] << " SIGTERM, "
            << landedWithAReportOpen[SIGHUP] << " SIGHUP\n";
  RecordProperty("ended before the signal", ended);
  RecordProperty("SIGKILL with a report open", landedWithAReportOpen[SIGKILL]);
  RecordProperty("SIGTERM with a report open", landedWithAReportOpen[SIGTERM]);
  RecordProperty("SIGHUP with a report open", landedWithAReportOpen[SIGHUP]);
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
