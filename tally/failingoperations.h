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

// The screen head.
namespace headsites {
inline constexpr CallSite placeBanner{0x0B10};
inline constexpr CallSite placeTopRule{0x0B1B};
inline constexpr CallSite placeScanning{0x0B26};
}  // namespace headsites

// The board title from KORVELT.CFG.
namespace titlesites {
inline constexpr CallSite openConfig{0x0B4B, kConfigFile};
inline constexpr CallSite readTitle{0x0B56, kConfigFile};
inline constexpr CallSite closeConfig{0x0B61, kConfigFile};
}  // namespace titlesites

// The scan of activity.log.
namespace scansites {
inline constexpr CallSite openLog{0x0C10, kLogFile};
inline constexpr CallSite atEnd{0x0C1B, kLogFile};
inline constexpr CallSite readLine{0x0C26, kLogFile};
inline constexpr CallSite copyLine{0x0C31};
inline constexpr CallSite assignLabel{0x0C3C};
inline constexpr CallSite countLine{0x0C47};
inline constexpr CallSite takeField{0x0C52};
inline constexpr CallSite readMinutes{0x0C5D};
inline constexpr CallSite storeMinutes{0x0C68};
inline constexpr CallSite addMinutes{0x0C73};
inline constexpr CallSite computeHours{0x0C7E};
inline constexpr CallSite placeProgress{0x0C89};
inline constexpr CallSite sizeProgress{0x0C94};
inline constexpr CallSite markProgress{0x0C9F};
inline constexpr CallSite buildProgress{0x0CAA};
}  // namespace scansites

// The totals on the screen and the two reports.
namespace reportsites {
inline constexpr CallSite closeLog{0x0D10, kLogFile};
inline constexpr CallSite summaryRule{0x0D1B};
inline constexpr CallSite placeSummary{0x0D26};
inline constexpr CallSite summary{0x0D31};
inline constexpr CallSite colourWhite{0x0D3C};
inline constexpr CallSite colourYellow{0x0D47};
inline constexpr CallSite colourRed{0x0D52};
inline constexpr CallSite colourBlue{0x0D5D};
inline constexpr CallSite colourMagenta{0x0D68};
inline constexpr CallSite openPlain{0x0D73, kPlainReportFile};
inline constexpr CallSite openColour{0x0D7E, kColourReportFile};
inline constexpr CallSite plainOpening{0x0E10, kPlainReportFile};
inline constexpr CallSite colourOpening{0x0E1B, kColourReportFile};
inline constexpr CallSite plainTitle{0x0E26, kPlainReportFile};
inline constexpr CallSite colourTitle{0x0E31, kColourReportFile};
inline constexpr CallSite plainRule{0x0E3C, kPlainReportFile};
inline constexpr CallSite colourRule{0x0E47, kColourReportFile};
inline constexpr CallSite plainGap{0x0E52, kPlainReportFile};
inline constexpr CallSite plainSentence{0x0E5D, kPlainReportFile};
inline constexpr CallSite colourSentence{0x0E68, kColourReportFile};
inline constexpr CallSite plainClosing{0x0E73, kPlainReportFile};
inline constexpr CallSite colourClosing{0x0E7E, kColourReportFile};
inline constexpr CallSite plainFooter{0x0E89, kPlainReportFile};
inline constexpr CallSite colourFooter{0x0E94, kColourReportFile};
inline constexpr CallSite closePlain{0x0E9F, kPlainReportFile};
inline constexpr CallSite closeColour{0x0EAA, kColourReportFile};
}  // namespace reportsites

struct FailingOperation {
  std::string_view name;
  CallSite site;
};

// Every row above and the run's own ends (endsites), in program order.
std::span<const FailingOperation> failingOperations();

}  // namespace korvelt
