// Whole runs over the fake system with one file call refused in turn: the first, the second,
// ... until a run gets through untouched, for every reason the system can give, once or from
// then on; and the same with the run's allocations failed in turn (7). Whatever fails, the exit
// status is the code of the first report line, a normal end comes only with the whole reports,
// every report file keeps its bytes before the write position and gains at most a prefix of the
// report, and no file is left open.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/fastscan/linescanner.h"
#include "runtime/runerror.h"
#include "tally/tally.h"
#include "testing/failingallocations.h"
#include "testing/fakedos.h"

namespace korvelt {
namespace {

constexpr DosReason kEveryReason[] = {
    DosReason::fileNotFound,     DosReason::pathNotFound,  DosReason::accessDenied,
    DosReason::sharingViolation, DosReason::lockViolation, DosReason::directoryFull,
    DosReason::noFreeHandle,     DosReason::other,         DosReason::writeProtected,
    DosReason::noSuchUnit,       DosReason::writeFault,    DosReason::driveNotReady,
    DosReason::unknownMedia,     DosReason::deviceFailure, DosReason::diskFull,
};

const char* const kReportNames[] = {"KORVELT.BBS", "KORVELT.SCR"};

struct Board {
  const char* name;
  std::string title;
  std::string log;
  std::optional<std::string> priorPlain;
  std::optional<std::string> priorColour;
};

std::string someLog(std::size_t lines) {
  std::string log;
  for (std::size_t line = 0; line < lines; ++line) {
    log += line % 4 == 0 ? "Caller Time Logged: 12 min\r\n" : "Another line of the board log\r\n";
  }
  return log;
}

void PrintTo(const Board& board, std::ostream* out) { *out << board.name; }

std::vector<Board> boards() {
  return {
      {"PriorReports", "Nexus", someLog(20), "earlier plain\r\n", "earlier colour\r\n"},
      {"CtrlZTail", "Nexus", someLog(20),
       "earlier\r\n\x1a"
       "abc",
       "earlier\r\n\x1a"},
      {"NoReportFiles", "Nexus", someLog(20), std::nullopt, std::nullopt},
      {"LongTitle", std::string(200, 'T'), someLog(20), std::nullopt, "x"},
      {"LogLongerThanABlock", "Nexus", someLog(LineScanner::kBlockBytes / 20), std::nullopt,
       std::nullopt},
  };
}

FakeDos fakeFor(const Board& board) {
  FakeDos dos;
  dos.stdoutIsConsole = false;
  dos.stdinIsConsole = false;
  dos.putFile("KORVELT.CFG", board.title + "\r\n");
  dos.putFile("ACTIVITY.LOG", board.log);
  if (board.priorPlain) dos.putFile("KORVELT.BBS", *board.priorPlain);
  if (board.priorColour) dos.putFile("KORVELT.SCR", *board.priorColour);
  return dos;
}

// Where an append opening starts writing: at the first byte 26 of the last 128, else the end.
std::size_t writePosition(const std::string& prior) {
  const std::size_t from = prior.size() > 128 ? prior.size() - 128 : 0;
  const std::size_t mark = prior.find('\x1a', from);
  return mark == std::string::npos ? prior.size() : mark;
}

// True when `now` is `prior` up to the write position, then a prefix of `report`, then
// whatever of `prior` that prefix did not reach.
bool keepsPriorAndGainsAPrefix(const std::optional<std::string>& prior,
                               const std::optional<std::string>& now, const std::string& report) {
  if (!now) return !prior;
  const std::string before = prior.value_or("");
  const std::size_t position = writePosition(before);
  if (now->compare(0, position, before, 0, position) != 0) return false;
  for (std::size_t taken = 0; taken <= report.size(); ++taken) {
    const std::size_t reached = position + taken;
    const std::string rest = reached < before.size() ? before.substr(reached) : "";
    if (now->substr(position) == report.substr(0, taken) + rest) return true;
  }
  return false;
}

// The message that the first report line of the run starts with; empty when there is none.
std::string firstReportMessage(const std::string& output) {
  const std::size_t module = output.find(" in module ");
  if (module == std::string::npos) return "";
  const std::size_t lineStart = output.rfind('\n', module);
  return output.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                       module - (lineStart == std::string::npos ? 0 : lineStart + 1));
}

struct Untouched {
  int calls;
  std::string output;
  std::string reports[2];  // what the run adds behind each file's write position
  std::string files[2];
};

Untouched untouchedRun(const Board& board) {
  FakeDos dos = fakeFor(board);
  EXPECT_EQ(startUp(dos, runTally), 0);
  Untouched run{dos.fileCalls(), dos.standardOutput, {}, {}};
  const std::optional<std::string> priors[] = {board.priorPlain, board.priorColour};
  for (int file = 0; file < 2; ++file) {
    run.files[file] = dos.fileBytes(kReportNames[file]).value_or("");
    run.reports[file] = run.files[file].substr(writePosition(priors[file].value_or("")));
  }
  return run;
}

// What every run with a fault must show, whatever it was: the exit status names the first
// report line, a normal end leaves the reports as an untouched run leaves them, a failed one
// leaves every report file its prior bytes and at most a prefix of its report, and no file
// stays open.
void expectAnEndThatLosesNothing(const Board& board, const Untouched& untouched, int status,
                                 const FakeDos& dos, const std::string& where) {
  const std::optional<std::string> priors[] = {board.priorPlain, board.priorColour};
  const std::string message = firstReportMessage(dos.standardOutput);
  if (status == 0) {
    EXPECT_EQ(message, "") << where;
    EXPECT_EQ(dos.standardOutput, untouched.output) << where;
    for (int file = 0; file < 2; ++file) {
      EXPECT_EQ(dos.fileBytes(kReportNames[file]), untouched.files[file]) << where;
    }
  } else {
    EXPECT_EQ(message, errorMessage(static_cast<ErrorCode>(status))) << where;
    for (int file = 0; file < 2; ++file) {
      EXPECT_TRUE(keepsPriorAndGainsAPrefix(priors[file], dos.fileBytes(kReportNames[file]),
                                            untouched.reports[file]))
          << where << ", " << kReportNames[file];
    }
  }
  EXPECT_EQ(dos.openHandles(), 0) << where;
}

std::string faultName(int n, FaultSpan span) {
  return std::to_string(n) + (span == FaultSpan::once ? ", once" : ", from then on");
}

class FaultLoop : public ::testing::TestWithParam<Board> {};

TEST_P(FaultLoop, EveryRefusedCallEndsCleanly) {
  const Board& board = GetParam();
  const Untouched untouched = untouchedRun(board);
  ASSERT_GT(untouched.calls, 0);
  int runs = 0;
  for (FaultSpan span : {FaultSpan::once, FaultSpan::fromThenOn}) {
    for (DosReason reason : kEveryReason) {
      for (int call = 1;; ++call) {
        FakeDos dos = fakeFor(board);
        dos.failCall(call, reason, span);
        const int status = startUp(dos, runTally);
        ++runs;
        expectAnEndThatLosesNothing(board, untouched, status, dos,
                                    "call " + faultName(call, span) + ", reason " +
                                        std::to_string(static_cast<int>(reason)));
        if (call > dos.fileCalls()) break;  // the run ended before the refused call
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  RecordProperty("runs", runs);
}

// The fake's own allocations and the test's are exempt: only the run's fail.
TEST_P(FaultLoop, EveryFailedAllocationEndsWith7Cleanly) {
  const Board& board = GetParam();
  const Untouched untouched = untouchedRun(board);
  int runs = 0;
  for (AllocationFaultSpan span : {AllocationFaultSpan::once, AllocationFaultSpan::fromThenOn}) {
    for (std::uint64_t allocation = 1;; ++allocation) {
      FakeDos dos = fakeFor(board);
      FailingAllocations::failAt(allocation, span);
      const int status = startUp(dos, runTally);
      FailingAllocations::stop();
      ++runs;
      const std::string where = "allocation " + std::to_string(allocation) +
                                (span == AllocationFaultSpan::once ? ", once" : ", from then on");
      const bool reached = FailingAllocations::counted() >= allocation;
      EXPECT_EQ(status, reached ? 7 : 0) << where;
      EXPECT_EQ(dos.endedWith, status) << where;
      expectAnEndThatLosesNothing(board, untouched, status, dos, where);
      if (!reached) break;
      if (::testing::Test::HasFailure()) return;
    }
  }
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Boards, FaultLoop, ::testing::ValuesIn(boards()),
                         [](const auto& board) { return std::string(board.param.name); });

}  // namespace
}  // namespace korvelt
