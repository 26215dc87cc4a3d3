/*
 * Copies what a finished or running program left on the fake system into one value, and puts the
 * differences between two such values into words. outcomeOf takes everything it needs from the
 * FakeDos, and snapshotRun adds the console state of the current run. differenceBetween then
 * passes each pair of parts to a describing helper that writes nothing when the two agree, so the
 * joined text is empty for equal outcomes. Byte strings are shown as a window around the first
 * difference, the display row by row, and the files by name.
 */
#include "testing/runoutcome.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <sstream>
#include <string_view>

#include "runtime/runstate.h"

namespace korvelt {

namespace {

constexpr std::size_t kRunShown = 8;      // a run of this many equal bytes is told by count
constexpr std::size_t kBytesBefore = 24;  // shown before the first byte that differs
constexpr std::size_t kBytesAfter = 40;   // and from it on
constexpr int kRowsShown = 6;             // differing rows listed before the rest is counted

// The backslash and the quote are printable themselves, so they must be caught before the
// printable range is tested. Bytes below 32 without a short form, and those from 127 up, become
// four characters such as \x1B.
std::string escaped(unsigned char byte) {
  if (byte == '\r') return "\\r";
  if (byte == '\n') return "\\n";
  if (byte == '\t') return "\\t";
  if (byte == '\\' || byte == '"') return std::string("\\") + static_cast<char>(byte);
  if (byte >= 32 && byte < 127) return std::string(1, static_cast<char>(byte));
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  return hex;
}

// The bytes in double quotes, control and high bytes escaped, a long run of one byte as
// {count x 'byte'}.
std::string quoted(std::string_view bytes) {
  std::string text = "\"";
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t run = 1;
    while (at + run < bytes.size() && bytes[at + run] == bytes[at]) ++run;
    const std::string one = escaped(static_cast<unsigned char>(bytes[at]));
    // Eight zero bytes give {8 x '\x00'}, while seven are still written out one after the other.
    if (run >= kRunShown) {
      text += "{" + std::to_string(run) + " x '" + one + "'}";
    } else {
      for (std::size_t i = 0; i < run; ++i) text += one;
    }
    at += run;
  }
  return text + "\"";
}

// The four-iterator mismatch stops at the end of the shorter text, so when one text begins the
// other the result is the shorter length: "abc" against "abcd" gives 3.
std::size_t firstDifference(std::string_view a, std::string_view b) {
  const auto [atA, atB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(atA - a.begin());
}

// "expected ... actual ..." around the first byte where two texts part.
void describeBytes(std::ostream& out, const std::string& what, std::string_view expected,
                   std::string_view actual) {
  if (expected == actual) return;
  const std::size_t at = firstDifference(expected, actual);
  // A difference at byte 100 is shown from byte 76, one at byte 10 from byte 0, since the
  // subtraction would wrap around below zero.
  const std::size_t from = at > kBytesBefore ? at - kBytesBefore : 0;
  auto window = [&](std::string_view bytes) {
    // Both texts are cut at the same place, so their windows line up. For a difference at byte 100
    // that is 24 + 40 = 64 bytes, or fewer where the text ends sooner.
    return quoted(bytes.substr(std::min(from, bytes.size()), at - from + kBytesAfter));
  };
  out << what << " differs from byte " << at << " (expected " << expected.size()
      << " bytes, actual " << actual.size() << "); from byte " << from << ":\n  expected "
      << window(expected) << "\n  actual   " << window(actual) << "\n";
}

// As a byte string the attributes can go through describeBytes; byte 4 in its message is then the
// fifth cell of the row.
std::string attributesOf(std::span<const Cell> cells) {
  std::string bytes;
  for (const Cell& cell : cells) bytes.push_back(static_cast<char>(cell.attribute));
  return bytes;
}

// Rows count from 1, so with 80 columns row 2 starts at cell 80. A row past the last cell gives an
// empty span. The span points into the outcome's own cells and must not outlive it.
std::span<const Cell> rowCells(const RunOutcome& outcome, int row) {
  const auto width = static_cast<std::size_t>(outcome.columns);
  const std::size_t start = static_cast<std::size_t>(row - 1) * width;
  if (start >= outcome.cells.size()) return {};
  return std::span(outcome.cells).subspan(start, std::min(width, outcome.cells.size() - start));
}

void describeRows(std::ostream& out, const RunOutcome& expected, const RunOutcome& actual) {
  // Rows can only be paired when both displays have the same shape. With other widths the same row
  // number would cover different cells, so the sizes alone are reported.
  if (expected.columns != actual.columns || expected.cells.size() != actual.cells.size()) {
    out << "display: expected " << expected.cells.size() << " cells in " << expected.columns
        << " columns, actual " << actual.cells.size() << " in " << actual.columns << "\n";
    return;
  }
  // An outcome that was never filled has 0 columns, which must not reach the division.
  const int rows =
      expected.columns == 0 ? 0 : static_cast<int>(expected.cells.size()) / expected.columns;
  int differing = 0;
  for (int row = 1; row <= rows; ++row) {
    const std::string expectedText = rowText(expected, row);
    const std::string actualText = rowText(actual, row);
    const std::string expectedAttributes = attributesOf(rowCells(expected, row));
    const std::string actualAttributes = attributesOf(rowCells(actual, row));
    if (expectedText == actualText && expectedAttributes == actualAttributes) continue;
    // Counting goes on after the sixth row, because the closing line needs the total: ten
    // differing rows list six and end with "and 4 rows more differ".
    if (++differing > kRowsShown) continue;
    // Attributes are described only where the characters agree; a row that differs in both shows
    // just its text.
    if (expectedText != actualText) {
      out << "row " << row << ":\n  expected " << quoted(expectedText) << "\n  actual   "
          << quoted(actualText) << "\n";
    } else {
      describeBytes(out, "row " + std::to_string(row) + "'s attributes", expectedAttributes,
                    actualAttributes);
    }
  }
  if (differing > kRowsShown) out << "and " << differing - kRowsShown << " rows more differ\n";
}

template <class T>
std::string listed(const std::vector<T>& items) {
  std::ostringstream text;
  text << "[";
  for (std::size_t i = 0; i < items.size(); ++i) text << (i == 0 ? "" : ", ") << items[i];
  text << "]";
  return text.str();
}

template <class T>
void describeList(std::ostream& out, const char* what, const std::vector<T>& expected,
                  const std::vector<T>& actual) {
  if (expected == actual) return;
  out << what << ":\n  expected " << listed(expected) << "\n  actual   " << listed(actual) << "\n";
}

// Both values must have one type, with == and a stream operator. Optionals and positions are
// therefore turned into text before they come here.
template <class T>
void describeValue(std::ostream& out, const char* what, const T& expected, const T& actual) {
  if (expected == actual) return;
  out << what << ": expected " << expected << ", actual " << actual << "\n";
}

std::string placeText(const std::optional<ScreenPlace>& place) {
  if (!place) return "none";
  return "(" + std::to_string(place->row) + ", " + std::to_string(place->column) + ")";
}

// "none" keeps a run that never ended its process apart from one that ended it with status 0.
std::string endText(const std::optional<int>& ended) {
  return ended ? std::to_string(*ended) : "none";
}

std::string cursorText(const CursorPosition& cursor) {
  return "(" + std::to_string(cursor.row) + ", " + std::to_string(cursor.column) + ")";
}

void describeFiles(std::ostream& out, const RunOutcome& expected, const RunOutcome& actual) {
  std::vector<std::string> names;
  for (const auto& entry : expected.files) names.push_back(entry.first);
  // Names found only in the actual outcome follow those of the expected one, so each file is
  // visited once.
  for (const auto& entry : actual.files) {
    if (!expected.files.contains(entry.first)) names.push_back(entry.first);
  }
  for (const std::string& name : names) {
    const auto inExpected = expected.files.find(name);
    const auto inActual = actual.files.find(name);
    if (inExpected == expected.files.end() || inActual == actual.files.end()) {
      out << "file " << name << ": only in the "
          << (inActual == actual.files.end() ? "expected" : "actual") << " outcome\n";
    } else {
      describeBytes(out, "file " + name, inExpected->second, inActual->second);
    }
  }
}

void describeConsole(std::ostream& out, const std::optional<ConsoleHeld>& expected,
                     const std::optional<ConsoleHeld>& actual) {
  if (expected == actual) return;
  // The two are known to be unequal here, so if one is empty the other holds a state, and there
  // are no fields to compare.
  if (!expected || !actual) {
    out << "console state: taken in only one of the outcomes\n";
    return;
  }
  // These fields are std::uint8_t, which a stream writes as a character; without the widening, row
  // 10 would come out as a line break.
  describeValue(out, "output row", int{expected->outputRow}, int{actual->outputRow});
  describeValue(out, "output column", int{expected->outputColumn}, int{actual->outputColumn});
  describeValue(out, "stream column", int{expected->streamColumn}, int{actual->streamColumn});
  describeValue(out, "placed at", placeText(expected->placedAt), placeText(actual->placedAt));
  describeValue(out, "held line's place", placeText(expected->pendingPlace),
                placeText(actual->pendingPlace));
  describeBytes(out, "held line", expected->pendingLine, actual->pendingLine);
}

}  // namespace

// `status` is what the caller got back, while `ended` is what the fake was told; they are kept
// apart so that a disagreement shows. The console part stays empty here.
RunOutcome outcomeOf(const FakeDos& dos, int status) {
  RunOutcome outcome;
  outcome.status = status;
  outcome.ended = dos.endedWith;
  outcome.columns = dos.screen.columns();
  // Appending the rows from 1 upwards gives the row-by-row order that rowCells computes its
  // offsets from.
  for (int row = 1; row <= dos.screen.rows(); ++row) {
    const std::span<const Cell> cells = dos.screen.row(row);
    outcome.cells.insert(outcome.cells.end(), cells.begin(), cells.end());
  }
  outcome.cursor = dos.screen.cursor();
  outcome.cursorShape = dos.screen.cursorShape();
  outcome.standardOutput = dos.standardOutput;
  outcome.standardError = dos.standardError;
  // Only the bytes of a file are taken, so two runs that differ in a flag such as readOnly still
  // compare equal.
  for (const auto& [name, file] : dos.files) outcome.files[name] = file.bytes;
  outcome.calls = dos.callLog;
  outcome.writeSizes = dos.writeSizes;
  outcome.keyWaits = dos.keyWaits;
  return outcome;
}

// Must be called while the run is going on, because the console is read from currentRun(). The
// status -1 marks an outcome without a final status.
RunOutcome snapshotRun(const FakeDos& dos) {
  RunOutcome outcome = outcomeOf(dos, -1);
  const ConsoleState& console = currentRun().console;
  // The values are matched to ConsoleHeld's fields by position alone. The first three share one
  // type, so a changed order in either place would compile and swap them unnoticed.
  outcome.console = ConsoleHeld{console.cursorRow, console.cursorColumn, console.streamColumn,
                                console.placedAt,  console.pendingPlace, console.pendingLine};
  return outcome;
}

// Takes the characters only; a row that differs just in its attributes gives the same text. A row
// outside the display gives an empty string.
std::string rowText(const RunOutcome& outcome, int row) {
  std::string text;
  for (const Cell& cell : rowCells(outcome, row)) text.push_back(static_cast<char>(cell.character));
  return text;
}

// The arguments are not interchangeable: the first is labelled "expected" in every message. A new
// field of RunOutcome needs a line here too, or outcomes that differ only in it would compare
// unequal with an empty explanation.
std::string differenceBetween(const RunOutcome& expected, const RunOutcome& actual) {
  std::ostringstream out;
  describeValue(out, "status", expected.status, actual.status);
  describeValue(out, "ended with", endText(expected.ended), endText(actual.ended));
  describeRows(out, expected, actual);
  describeValue(out, "cursor", cursorText(expected.cursor), cursorText(actual.cursor));
  describeValue(out, "cursor shape", expected.cursorShape, actual.cursorShape);
  describeBytes(out, "standard output", expected.standardOutput, actual.standardOutput);
  describeBytes(out, "standard error", expected.standardError, actual.standardError);
  describeFiles(out, expected, actual);
  describeList(out, "calls", expected.calls, actual.calls);
  describeList(out, "write sizes", expected.writeSizes, actual.writeSizes);
  describeValue(out, "key waits", expected.keyWaits, actual.keyWaits);
  describeConsole(out, expected.console, actual.console);
  return out.str();
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunOutcome. It gives sizes instead of contents to keep a failure message short.
void PrintTo(const RunOutcome& outcome, std::ostream* out) {
  *out << "{status " << outcome.status << ", ended " << endText(outcome.ended) << ", cursor "
       << cursorText(outcome.cursor) << ", " << outcome.standardOutput.size()
       << " bytes of standard output, " << outcome.files.size() << " files, "
       << outcome.calls.size() << " calls}";
}

}  // namespace korvelt
