/*
 * Runs the whole tally against a FakeDos and checks what it leaves behind: the screen, the report
 * files, the order of opens and closes, and the exit status. Each test lays out its files and
 * faults first, hands runTally to startUp, and then reads the same FakeDos, which still holds its
 * state after the run. The failing runs also check which files were left as they were.
 */
#include "tally/tally.h"

#include <gtest/gtest.h>

#include "runtime/runerror.h"
#include "testing/fakedos.h"
#include "testing/trimmed.h"

namespace korvelt {
namespace {

// Three lines carry the label: 30 + 45 + 15 = 90 minutes, and 90 / 60 = 1.5 hours. The second line
// has none and gives no mark on row 9.
const std::string kWorkedLog =
    "Caller one Time Logged: 30\r\nnothing here\r\nTime Logged: 45 min\r\nx Time Logged: 15\r\n";

FakeDos boardWith(const std::string& log) {
  FakeDos dos;
  dos.putFile("KORVELT.CFG", "Nexus\r\n");
  dos.putFile("ACTIVITY.LOG", log);
  return dos;
}

TEST(RunTally, TheWorkedExampleOnTheScreen) {
  FakeDos dos = boardWith(kWorkedLog);
  EXPECT_EQ(startUp(dos, runTally), 0);
  EXPECT_EQ(trimmed(dos.rowText(5)),
            "    KORVELT - (C) 1991-2026 Quillmar Software and contributors");
  EXPECT_EQ(trimmed(dos.rowText(6)), "    " + std::string(58, '-'));
  EXPECT_EQ(trimmed(dos.rowText(8)), "    Scanning Activity.log...");
  EXPECT_EQ(trimmed(dos.rowText(9)), "    \xec\xec\xec");
  EXPECT_EQ(dos.rowText(10), std::string(80, '-'));
  EXPECT_EQ(trimmed(dos.rowText(11)), "     90 Minutes Logged Total  Or,  1.5 Hours");
  for (int row : {1, 2, 3, 4, 7, 12, 25}) EXPECT_EQ(trimmed(dos.rowText(row)), "") << row;
  EXPECT_EQ(dos.screen.cursor(), (CursorPosition{12, 1}));
  EXPECT_FALSE(dos.screen.cursorHidden());
  EXPECT_EQ(dos.keyWaits, 0);
  // boardWith puts neither report in place, so each size is all that this run wrote.
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS")->size(), 5u + 250u);
  EXPECT_EQ(dos.fileBytes("KORVELT.SCR")->size(), 5u + 378u);
}

TEST(RunTally, AnEmptyLogPutsTheRuleOnRowNine) {
  FakeDos dos = boardWith("");
  EXPECT_EQ(startUp(dos, runTally), 0);
  EXPECT_EQ(dos.rowText(9), std::string(80, '-'));
  EXPECT_EQ(trimmed(dos.rowText(11)), "     0 Minutes Logged Total  Or,  0 Hours");
}

TEST(RunTally, AMissingConfigurationLeavesTheLogAndTheReportsAlone) {
  FakeDos dos;
  dos.stdinIsConsole = false;
  dos.putFile("ACTIVITY.LOG", kWorkedLog);
  EXPECT_EQ(startUp(dos, runTally), 53);
  // The fake logs an open before it can fail, so a single entry shows that the log file was not
  // even tried.
  EXPECT_EQ(dos.callLog, (std::vector<std::string>{"open KORVELT.CFG"}));
  EXPECT_FALSE(dos.fileBytes("KORVELT.BBS"));
}

TEST(RunTally, AMissingLogStopsAfterTheTitleWithChannelOneClosed) {
  FakeDos dos;
  dos.stdinIsConsole = false;
  dos.putFile("KORVELT.CFG", "Nexus\r\n");
  EXPECT_EQ(startUp(dos, runTally), 53);
  // An open is logged under the name asked for, a close under the name the file is stored by.
  EXPECT_EQ(dos.callLog, (std::vector<std::string>{"open KORVELT.CFG", "close KORVELT.CFG",
                                                   "open activity.log"}));
  EXPECT_EQ(dos.standardError,
            "korvelt: activity.log: File not found (status 53) in /srv/bbs/node1\n");
  EXPECT_FALSE(dos.fileBytes("KORVELT.BBS"));
  EXPECT_FALSE(dos.fileBytes("KORVELT.SCR"));
}

TEST(RunTally, AReadOnlyColourReportStopsWith75AndThePlainReportGainsNothing) {
  FakeDos dos = boardWith(kWorkedLog);
  dos.stdinIsConsole = false;
  dos.putFile("KORVELT.BBS", "earlier report\r\n");
  dos.putFile("KORVELT.SCR", "earlier colour\r\n");
  dos.files["KORVELT.SCR"].readOnly = true;
  EXPECT_EQ(startUp(dos, runTally), 75);
  // This file could be written, so its unchanged text shows that the colour report was refused
  // before the plain one gained a byte.
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), "earlier report\r\n");
  EXPECT_EQ(dos.fileBytes("KORVELT.SCR"), "earlier colour\r\n");
  EXPECT_EQ(dos.openHandles(), 0);
}

TEST(RunTally, AFullDiskCutsAReportShortButKeepsEveryByteTheFilesHeld) {
  FakeDos dos = boardWith(kWorkedLog);
  dos.stdinIsConsole = false;
  const std::string earlier(1000, 'e');
  dos.putFile("KORVELT.BBS", earlier);
  dos.putFile("KORVELT.SCR", earlier);
  dos.freeBytes = 100;
  EXPECT_EQ(startUp(dos, runTally), 61);
  const std::string plain = *dos.fileBytes("KORVELT.BBS");
  const std::string colour = *dos.fileBytes("KORVELT.SCR");
  EXPECT_TRUE(plain.starts_with(earlier));
  EXPECT_TRUE(colour.starts_with(earlier));
  // All 100 free bytes are used: 1000 + 1000 + 100 = 2100. How the two reports share the 100 is
  // left open.
  EXPECT_EQ(plain.size() + colour.size(), 2 * earlier.size() + 100);
  EXPECT_EQ(dos.openHandles(), 0);
}

}  // namespace
}  // namespace korvelt
