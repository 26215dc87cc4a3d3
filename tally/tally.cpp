/*
 * Carries one run from the cleared screen to the reports, handing one ProgramVariables from stage
 * to stage; a RunError raised in any stage leaves runTally at once, so the later stages do not
 * run.
 */
#include "tally/tally.h"

#include <string_view>

#include "runtime/console.h"
#include "runtime/textfile.h"
#include "tally/failingoperations.h"
#include "tally/reports.h"
#include "tally/scan.h"
#include "tally/variables.h"

namespace korvelt {

namespace {

// "KORVELT - " and the makers' notice: 58 characters, the width of the rule beneath.
constexpr std::string_view kBanner = "KORVELT - (C) 1991-2026 Quillmar Software and contributors";
constexpr std::string_view kTopRule = "----------------------------------------------------------";
// The banner and the rule both start at column 5, so equal lengths make them end together at
// column 62 (5 + 58 - 1); a longer notice needs a longer rule.
static_assert(kBanner.size() == 58 && kTopRule.size() == kBanner.size());

}  // namespace

void showScreenHead() {
  clearScreen();
  placeCursor(5, 5, headsites::placeBanner);
  writeScreenLine(kBanner);
  placeCursor(6, 5, headsites::placeTopRule);
  writeScreenLine(kTopRule);
  placeCursor(8, 5, headsites::placeScanning);
  writeScreenLine("Scanning Activity.log...");
}

void readBoardTitle(ProgramVariables& run) {
  openChannel(kConfigFile, 1, ChannelMode::input, titlesites::openConfig);
  assign(run.boardTitle, readLine(1, titlesites::readTitle), titlesites::readTitle);
  closeChannel(1, titlesites::closeConfig);
}

void runTally() {
  ProgramVariables run;
  showScreenHead();
  readBoardTitle(run);
  scanActivityLog(run);
  reportTotals(run);
  // The normal end follows when this returns.
}

}  // namespace korvelt
