// The frame rules through the fake system, paced by a clock that the test ticks: what a
// terminal would show while a run goes on.

#include "platform/terminal/framepacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/fastscan/linescanner.h"
#include "runtime/runerror.h"
#include "runtime/runstate.h"
#include "tally/tally.h"
#include "testing/fakedos.h"
#include "testing/testsite.h"
#include "testing/trimmed.h"

namespace korvelt {
namespace {

constexpr char kMark = '\xEC';

std::string timedCalls(int count) {
  std::string log;
  for (int i = 0; i < count; ++i) log += "Time Logged: 1\r\n";
  return log;
}

// Lines without the label, more than `bytes` of them.
std::string plainLines(std::size_t bytes) {
  std::string log;
  while (log.size() < bytes) log += "Caller logged off normally.\r\n";
  return log;
}

// The clock ticks when the log is viewed for the `tickAt`-th time (from 1); every view notes
// how many frames had been shown by the time it was asked for.
class TickingDos : public FakeDos {
 public:
  TickingDos(ScriptedClock& clock, std::size_t tickAt) : clock_(clock), tickAt_(tickAt) {}
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count) override {
    framesAtViews.push_back(frames.size());
    if (framesAtViews.size() == tickAt_) clock_.tick();
    return FakeDos::viewFile(handle, count);
  }
  std::vector<std::size_t> framesAtViews;

 private:
  ScriptedClock& clock_;
  std::size_t tickAt_;
};

TEST(Frames, AChangeTurnedDownIsShownAtTheNextTickWithNoFurtherChange) {
  ScriptedClock clock;
  TickingDos dos(clock, 3);
  dos.paceFrames(clock);
  dos.putFile("KORVELT.CFG", "Board\r\n");
  // The one mark comes with the first block; the blocks after it change nothing.
  dos.putFile("activity.log", timedCalls(1) + plainLines(6 * LineScanner::kBlockBytes));
  ASSERT_EQ(startUp(dos, runTally), 0);
  ASSERT_GE(dos.framesAtViews.size(), 6u);
  // The screen head went out at the open of KORVELT.CFG; the mark waited for the tick that
  // came with the third view, and went out at it.
  EXPECT_EQ(dos.framesAtViews[0], 1u);
  EXPECT_EQ(dos.framesAtViews[2], 1u);
  EXPECT_EQ(dos.framesAtViews[3], 2u);
  EXPECT_EQ(dos.framesAtViews.back(), 2u);
  EXPECT_EQ(trimmed(dos.frames[0][8]), "");
  EXPECT_EQ(trimmed(dos.frames[1][8]), "    " + std::string(1, kMark));
}

TEST(Frames, ChangesWithinOneTickGiveOneFrame) {
  FakeDos dos;
  ScriptedClock clock;
  clock.tick();
  dos.paceFrames(clock);
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();  // the clock is due: shown at once
  for (int line = 1; line <= 10; ++line) {
    placeCursor(5, 5, kTestSite);
    const std::string text = "line " + std::to_string(line);
    writeScreenLine(std::string_view(text));
  }
  ASSERT_EQ(dos.frames.size(), 1u);
  EXPECT_EQ(trimmed(dos.frames[0][4]), "");
  clock.tick();
  dos.currentDirectory();  // any call once the clock is due
  ASSERT_EQ(dos.frames.size(), 2u);
  EXPECT_EQ(trimmed(dos.frames[1][4]), "    line 10");
  dos.currentDirectory();
  EXPECT_EQ(dos.frames.size(), 2u);
}

TEST(Frames, OpensAndPipeReadsShowWhatIsOwedWhateverTheClockSays) {
  FakeDos dos;
  ScriptedClock clock;  // never due
  dos.paceFrames(clock);
  dos.putFile("KORVELT.CFG", "Board\r\n");
  dos.putFile("activity.log", timedCalls(5));
  FakeFile& log = dos.files["activity.log"];
  log.pipe = true;
  log.pipeBytesPerRead = 16;  // a line a read
  ASSERT_EQ(startUp(dos, runTally), 0);
  ASSERT_FALSE(dos.frames.empty());
  EXPECT_EQ(trimmed(dos.frames[0][4]),
            "    KORVELT - (C) 1991-2026 Quillmar Software and contributors");
  EXPECT_EQ(trimmed(dos.frames[0][7]), "    Scanning Activity.log...");
  // Before each read of the pipe the screen shows the marks of the lines read so far.
  ASSERT_EQ(dos.framesBeforePipeReads.size(), 6u);
  for (std::size_t read = 0; read < dos.framesBeforePipeReads.size(); ++read) {
    SCOPED_TRACE(testing::Message() << "read " << read);
    const std::size_t shown = dos.framesBeforePipeReads[read];
    ASSERT_GE(shown, 1u);
    EXPECT_EQ(trimmed(dos.frames[shown - 1][8]), trimmed("    " + std::string(read, kMark)));
  }
}

}  // namespace
}  // namespace korvelt
