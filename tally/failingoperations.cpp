/*
 * Keeps the program's failing operations as one fixed table that pairs each operation's written
 * name with its call site, and hands that table out as a read-only view. The offsets themselves
 * come from the site constants, so a changed constant shows up here without an edit. Nothing ties
 * the name text to the constant beside it, so a rename has to be made in both halves of a row.
 */
#include "tally/failingoperations.h"

#include <array>

namespace korvelt {

namespace {

// The rows stand in rising offset order, from 0B10 to 0F30, and the test compares them with its
// own list index by index, so a new row must go in at the same place in both. std::to_array takes
// the length from the rows, which leaves no count to update.
constexpr std::array kFailingOperations = std::to_array<FailingOperation>({
    {"headsites::placeBanner", headsites::placeBanner},
    {"headsites::placeTopRule", headsites::placeTopRule},
    {"headsites::placeScanning", headsites::placeScanning},
    {"titlesites::openConfig", titlesites::openConfig},
    {"titlesites::readTitle", titlesites::readTitle},
    {"titlesites::closeConfig", titlesites::closeConfig},
    {"scansites::openLog", scansites::openLog},
    {"scansites::atEnd", scansites::atEnd},
    {"scansites::readLine", scansites::readLine},
    {"scansites::copyLine", scansites::copyLine},
    {"scansites::assignLabel", scansites::assignLabel},
    {"scansites::countLine", scansites::countLine},
    {"scansites::takeField", scansites::takeField},
    {"scansites::readMinutes", scansites::readMinutes},
    {"scansites::storeMinutes", scansites::storeMinutes},
    {"scansites::addMinutes", scansites::addMinutes},
    {"scansites::computeHours", scansites::computeHours},
    {"scansites::placeProgress", scansites::placeProgress},
    {"scansites::sizeProgress", scansites::sizeProgress},
    {"scansites::markProgress", scansites::markProgress},
    {"scansites::buildProgress", scansites::buildProgress},
    {"reportsites::closeLog", reportsites::closeLog},
    {"reportsites::summaryRule", reportsites::summaryRule},
    {"reportsites::placeSummary", reportsites::placeSummary},
    {"reportsites::summary", reportsites::summary},
    {"reportsites::colourWhite", reportsites::colourWhite},
    {"reportsites::colourYellow", reportsites::colourYellow},
    {"reportsites::colourRed", reportsites::colourRed},
    {"reportsites::colourBlue", reportsites::colourBlue},
    {"reportsites::colourMagenta", reportsites::colourMagenta},
    {"reportsites::openPlain", reportsites::openPlain},
    {"reportsites::openColour", reportsites::openColour},
    {"reportsites::plainOpening", reportsites::plainOpening},
    {"reportsites::colourOpening", reportsites::colourOpening},
    {"reportsites::plainTitle", reportsites::plainTitle},
    {"reportsites::colourTitle", reportsites::colourTitle},
    {"reportsites::plainRule", reportsites::plainRule},
    {"reportsites::colourRule", reportsites::colourRule},
    {"reportsites::plainGap", reportsites::plainGap},
    {"reportsites::plainSentence", reportsites::plainSentence},
    {"reportsites::colourSentence", reportsites::colourSentence},
    {"reportsites::plainClosing", reportsites::plainClosing},
    {"reportsites::colourClosing", reportsites::colourClosing},
    {"reportsites::plainFooter", reportsites::plainFooter},
    {"reportsites::colourFooter", reportsites::colourFooter},
    {"reportsites::closePlain", reportsites::closePlain},
    {"reportsites::closeColour", reportsites::closeColour},
    {"endsites::normalEndClose", endsites::normalEndClose},
    {"endsites::startUpFailureClose", endsites::startUpFailureClose},
    {"endsites::systemMemory", endsites::systemMemory},
});

}  // namespace

// The span points straight into the constant table, which lives as long as the program, so a
// caller may keep it. No copy is made and no call has to come first.
std::span<const FailingOperation> failingOperations() { return kFailingOperations; }

}  // namespace korvelt
