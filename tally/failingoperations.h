#pragma once
// The program's failing operations, each with the location its report names: one row per
// statement of the program's logic that can raise a RunError. A value built inside a
// statement fails at that statement's row. The offsets are written out, so a report of
// "53 at 1F3A:0B4B" means the same operation in every build; they all differ. Every way of
// carrying out the scan names its operations by the scan's rows, so a failure reports the
// same address whichever way met it.
//
// Each row of an operation on one of the four files names that file, for the diagnostic line
// of the stop.
//
// The offsets run in program order: 0Bxx the screen head and the title, 0Cxx the scan, 0Dxx
// the totals and the opening of the reports, 0Exx their lines, 0Fxx the run's own ends.
//
// A failure while the error stop closes the channels is reported at the location of the
// failure that started the stop. A 7 "Out of memory" from the system's own memory running out
// (not the pool's) takes the row endsites::systemMemory, 1F3A:0F30, whatever operation was
// under way; a 7 for want of room for a channel's record is the opening's own row.

#include <span>
#include <string_view>

#include "runtime/runerror.h"

namespace korvelt {

// The program's four files, named as the operations on them name them.
inline constexpr std::string_view kConfigFile = "KORVELT.CFG";
inline constexpr std::string_view kLogFile = "activity.log";
inline constexpr std::string_view kPlainReportFile = "KORVELT.BBS";
inline constexpr std::string_view kColourReportFile = "KORVELT.SCR";
// An operation on none of them.
inline constexpr std::string_view kNoFile = {};

// The rows, in program order, each once: its group, its name, its offset and the file it is on.
// The groups: headsites the screen head; titlesites the board title from KORVELT.CFG; scansites
// the scan of activity.log; reportsites the totals on the screen and the two reports. The
// constants below and the table of failingOperations() are both made from this one list.
#define KORVELT_FAILING_OPERATIONS(ROW)                       \
  ROW(headsites, placeBanner, 0x0B10, kNoFile)                \
  ROW(headsites, placeTopRule, 0x0B1B, kNoFile)               \
  ROW(headsites, placeScanning, 0x0B26, kNoFile)              \
  ROW(titlesites, openConfig, 0x0B4B, kConfigFile)            \
  ROW(titlesites, readTitle, 0x0B56, kConfigFile)             \
  ROW(titlesites, closeConfig, 0x0B61, kConfigFile)           \
  ROW(scansites, openLog, 0x0C10, kLogFile)                   \
  ROW(scansites, atEnd, 0x0C1B, kLogFile)                     \
  ROW(scansites, readLine, 0x0C26, kLogFile)                  \
  ROW(scansites, copyLine, 0x0C31, kNoFile)                   \
  ROW(scansites, assignLabel, 0x0C3C, kNoFile)                \
  ROW(scansites, countLine, 0x0C47, kNoFile)                  \
  ROW(scansites, takeField, 0x0C52, kNoFile)                  \
  ROW(scansites, readMinutes, 0x0C5D, kNoFile)                \
  ROW(scansites, storeMinutes, 0x0C68, kNoFile)               \
  ROW(scansites, addMinutes, 0x0C73, kNoFile)                 \
  ROW(scansites, computeHours, 0x0C7E, kNoFile)               \
  ROW(scansites, placeProgress, 0x0C89, kNoFile)              \
  ROW(scansites, sizeProgress, 0x0C94, kNoFile)               \
  ROW(scansites, markProgress, 0x0C9F, kNoFile)               \
  ROW(scansites, buildProgress, 0x0CAA, kNoFile)              \
  ROW(reportsites, closeLog, 0x0D10, kLogFile)                \
  ROW(reportsites, summaryRule, 0x0D1B, kNoFile)              \
  ROW(reportsites, placeSummary, 0x0D26, kNoFile)             \
  ROW(reportsites, summary, 0x0D31, kNoFile)                  \
  ROW(reportsites, colourWhite, 0x0D3C, kNoFile)              \
  ROW(reportsites, colourYellow, 0x0D47, kNoFile)             \
  ROW(reportsites, colourRed, 0x0D52, kNoFile)                \
  ROW(reportsites, colourBlue, 0x0D5D, kNoFile)               \
  ROW(reportsites, colourMagenta, 0x0D68, kNoFile)            \
  ROW(reportsites, openPlain, 0x0D73, kPlainReportFile)       \
  ROW(reportsites, openColour, 0x0D7E, kColourReportFile)     \
  ROW(reportsites, plainOpening, 0x0E10, kPlainReportFile)    \
  ROW(reportsites, colourOpening, 0x0E1B, kColourReportFile)  \
  ROW(reportsites, plainTitle, 0x0E26, kPlainReportFile)      \
  ROW(reportsites, colourTitle, 0x0E31, kColourReportFile)    \
  ROW(reportsites, plainRule, 0x0E3C, kPlainReportFile)       \
  ROW(reportsites, colourRule, 0x0E47, kColourReportFile)     \
  ROW(reportsites, plainGap, 0x0E52, kPlainReportFile)        \
  ROW(reportsites, plainSentence, 0x0E5D, kPlainReportFile)   \
  ROW(reportsites, colourSentence, 0x0E68, kColourReportFile) \
  ROW(reportsites, plainClosing, 0x0E73, kPlainReportFile)    \
  ROW(reportsites, colourClosing, 0x0E7E, kColourReportFile)  \
  ROW(reportsites, plainFooter, 0x0E89, kPlainReportFile)     \
  ROW(reportsites, colourFooter, 0x0E94, kColourReportFile)   \
  ROW(reportsites, closePlain, 0x0E9F, kPlainReportFile)      \
  ROW(reportsites, closeColour, 0x0EAA, kColourReportFile)

// Each row as a constant of its group: headsites::placeBanner, scansites::readLine, ...
#define KORVELT_CALL_SITE(group, name, offset, file) \
  namespace group {                                  \
  inline constexpr CallSite name{offset, file};      \
  }
KORVELT_FAILING_OPERATIONS(KORVELT_CALL_SITE)
#undef KORVELT_CALL_SITE

struct FailingOperation {
  std::string_view name;
  CallSite site;
};

// Every row above and the run's own ends (endsites), in program order.
std::span<const FailingOperation> failingOperations();

}  // namespace korvelt
