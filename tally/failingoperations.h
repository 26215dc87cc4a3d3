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

// The rows, in program order, one a line: row(space, name, offset[, file]) becomes the
// constant space::name, and the same rows make the table of failingOperations().
// clang-format off
#define KORVELT_FAILING_OPERATIONS(row)                       \
  /* The screen head. */                                      \
  row(headsites, placeBanner, 0x0B10)                         \
  row(headsites, placeTopRule, 0x0B1B)                        \
  row(headsites, placeScanning, 0x0B26)                       \
  /* The board title from KORVELT.CFG. */                     \
  row(titlesites, openConfig, 0x0B4B, kConfigFile)            \
  row(titlesites, readTitle, 0x0B56, kConfigFile)             \
  row(titlesites, closeConfig, 0x0B61, kConfigFile)           \
  /* The scan of activity.log. */                             \
  row(scansites, openLog, 0x0C10, kLogFile)                   \
  row(scansites, atEnd, 0x0C1B, kLogFile)                     \
  row(scansites, readLine, 0x0C26, kLogFile)                  \
  row(scansites, copyLine, 0x0C31)                            \
  row(scansites, assignLabel, 0x0C3C)                         \
  row(scansites, countLine, 0x0C47)                           \
  row(scansites, takeField, 0x0C52)                           \
  row(scansites, readMinutes, 0x0C5D)                         \
  row(scansites, storeMinutes, 0x0C68)                        \
  row(scansites, addMinutes, 0x0C73)                          \
  row(scansites, computeHours, 0x0C7E)                        \
  row(scansites, placeProgress, 0x0C89)                       \
  row(scansites, sizeProgress, 0x0C94)                        \
  row(scansites, markProgress, 0x0C9F)                        \
  row(scansites, buildProgress, 0x0CAA)                       \
  /* The totals on the screen and the two reports. */         \
  row(reportsites, closeLog, 0x0D10, kLogFile)                \
  row(reportsites, summaryRule, 0x0D1B)                       \
  row(reportsites, placeSummary, 0x0D26)                      \
  row(reportsites, summary, 0x0D31)                           \
  row(reportsites, colourWhite, 0x0D3C)                       \
  row(reportsites, colourYellow, 0x0D47)                      \
  row(reportsites, colourRed, 0x0D52)                         \
  row(reportsites, colourBlue, 0x0D5D)                        \
  row(reportsites, colourMagenta, 0x0D68)                     \
  row(reportsites, openPlain, 0x0D73, kPlainReportFile)       \
  row(reportsites, openColour, 0x0D7E, kColourReportFile)     \
  row(reportsites, plainOpening, 0x0E10, kPlainReportFile)    \
  row(reportsites, colourOpening, 0x0E1B, kColourReportFile)  \
  row(reportsites, plainTitle, 0x0E26, kPlainReportFile)      \
  row(reportsites, colourTitle, 0x0E31, kColourReportFile)    \
  row(reportsites, plainRule, 0x0E3C, kPlainReportFile)       \
  row(reportsites, colourRule, 0x0E47, kColourReportFile)     \
  row(reportsites, plainGap, 0x0E52, kPlainReportFile)        \
  row(reportsites, plainSentence, 0x0E5D, kPlainReportFile)   \
  row(reportsites, colourSentence, 0x0E68, kColourReportFile) \
  row(reportsites, plainClosing, 0x0E73, kPlainReportFile)    \
  row(reportsites, colourClosing, 0x0E7E, kColourReportFile)  \
  row(reportsites, plainFooter, 0x0E89, kPlainReportFile)     \
  row(reportsites, colourFooter, 0x0E94, kColourReportFile)   \
  row(reportsites, closePlain, 0x0E9F, kPlainReportFile)      \
  row(reportsites, closeColour, 0x0EAA, kColourReportFile)
// clang-format on

KORVELT_FAILING_OPERATIONS(KORVELT_DEFINE_CALL_SITE)

struct FailingOperation {
  std::string_view name;
  CallSite site;
};

// Every row above and the run's own ends (endsites), in program order, each named
// "space::name".
std::span<const FailingOperation> failingOperations();

}  // namespace korvelt
