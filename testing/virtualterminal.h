/*
 * Keeps a grid of glyphs up to date from the bytes a presenter sends, so that a test can check the
 * resulting screen and not the exact bytes. Feeding splits the bytes into escape sequences, which
 * move the cursor, change the rendition or clear the grid, and UTF-8 glyphs, which are stored at
 * the cursor in the current rendition. Cursor, rendition, grid and faults carry over from one feed
 * to the next, so output has to be fed in the order it was sent. A fault does not stop the feed,
 * so a matching screen alone does not prove that the bytes were well formed.
 */
#pragma once
// For the tests of the presenter: a small VT terminal that takes the bytes a presenter sends
// and keeps the screen they make, and a comparison of that screen with a TextDisplay.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/cp437.h"
#include "platform/terminal/presenter.h"
#include "runtime/textdisplay.h"

namespace korvelt {

// A small VT terminal: the sequences the presenter may send, and nothing else. Anything it
// does not know, and any glyph that would land outside the screen, is recorded as a fault.
class VirtualTerminal {
 public:
  struct Glyph {
    char32_t codePoint;
    std::uint8_t attribute;
    bool operator==(const Glyph&) const = default;
  };

  VirtualTerminal(int columns, int rows)
      : columns_(columns), rows_(rows), glyphs_(static_cast<std::size_t>(columns * rows)) {
    // Starting from leftovers instead of blanks makes a cell that the presenter never painted or
    // cleared show up as a difference.
    scribble();
  }

  // Marks every cell with a glyph no frame sends, as leftovers of an earlier program.
  void scribble() { std::fill(glyphs_.begin(), glyphs_.end(), Glyph{U'?', 0x4E}); }

  // Both branches return an index beyond the byte they were given, so malformed input cannot stall
  // the loop. A sequence must lie whole within one call, as no partial state is kept. The set of
  // written rows starts empty on each call and so describes the latest feed alone.
  void feed(std::string_view bytes) {
    rowsWritten_.clear();
    std::size_t at = 0;
    while (at < bytes.size()) {
      if (bytes[at] == '\x1b') {
        at = control(bytes, at);
      } else {
        at = glyph(bytes, at);
      }
    }
  }

  // Rows and columns count from 1, as in the cursor sequences, and are not range checked. With 80
  // columns, row 2 column 1 is index 80.
  Glyph at(int row, int column) const {
    return glyphs_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
  }
  // After a glyph in the last column the reported column is one past the width, because nothing
  // wraps.
  CursorPosition cursor() const { return {row_, column_}; }
  bool cursorVisible() const { return cursorVisible_; }
  std::uint8_t rendition() const { return rendition_; }
  const std::set<int>& rowsWritten() const { return rowsWritten_; }
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  std::size_t control(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      faults_.push_back("lone escape");
      // Skips the escape alone, so the byte after it is then read as an ordinary glyph.
      return at + 1;
    }
    // The sequence ends at its first byte from '@' to '~'. For ESC [ 2 ; 5 H starting at 0, the
    // parameters are "2;5", the final byte is at 5 and the result is 6.
    std::size_t end = at + 2;
    while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
    if (end == bytes.size()) {
      faults_.push_back("unfinished sequence");
      return end;
    }
    std::string parameters(bytes.substr(at + 2, end - at - 2));
    perform(parameters, bytes[end]);
    return end + 1;
  }

  static std::vector<int> numbers(const std::string& parameters) {
    std::vector<int> values;
    std::size_t start = 0;
    // The comparison includes the end of the string so that an empty last field still counts: ""
    // gives {0} and "5;" gives {5, 0}. This is how a bare ESC [ m becomes a reset.
    while (start <= parameters.size()) {
      std::size_t stop = parameters.find(';', start);
      if (stop == std::string::npos) stop = parameters.size();
      values.push_back(stop == start ? 0 : std::stoi(parameters.substr(start, stop - start)));
      start = stop + 1;
    }
    return values;
  }

  void perform(const std::string& parameters, char final) {
    if (parameters == "?25" && (final == 'l' || final == 'h')) {
      cursorVisible_ = final == 'h';
    } else if (final == 'H') {
      std::vector<int> values = numbers(parameters);
      // A missing or zero coordinate means 1, so a bare ESC [ H goes to the top left.
      row_ = values.size() > 0 && values[0] > 0 ? values[0] : 1;
      column_ = values.size() > 1 && values[1] > 0 ? values[1] : 1;
      if (row_ > rows_ || column_ > columns_) faults_.push_back("cursor placed outside");
    } else if (final == 'J' && parameters == "2") {
      // Clearing fills with the current rendition, not the default one, and leaves the cursor
      // where it is. The colours set before the clear therefore matter to the comparison.
      std::fill(glyphs_.begin(), glyphs_.end(), Glyph{U' ', rendition_});
    } else if (final == 'm') {
      rendite(numbers(parameters));
    } else {
      faults_.push_back("unknown sequence " + parameters + final);
    }
  }

  void rendite(const std::vector<int>& values) {
    // Indexed by the terminal's colour number, giving the PC attribute's number. The two orders
    // swap the red and blue bits, so red is 1 here and 4 there.
    static constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Values apply from left to right onto the attribute byte. For "0;93;44" it goes from 0x07 to
    // 0x0E to 0x1E.
    for (int value : values) {
      if (value == 0) {
        rendition_ = 7;
      } else if (value >= 30 && value <= 37) {
        // Replaces the whole low nibble, so a plain colour also drops an earlier bright bit.
        rendition_ = static_cast<std::uint8_t>((rendition_ & 0xF0) | kPcColour[value - 30]);
      } else if (value >= 90 && value <= 97) {
        rendition_ = static_cast<std::uint8_t>((rendition_ & 0xF0) | 8 | kPcColour[value - 90]);
      } else if (value >= 40 && value <= 47) {
        // The mask keeps the blink bit and the foreground, and replaces just the three background
        // bits.
        rendition_ = static_cast<std::uint8_t>((rendition_ & 0x8F) | kPcColour[value - 40] << 4);
      } else if (value == 5) {
        // Blink stays on through later colour changes; a 0 is what clears it.
        rendition_ = static_cast<std::uint8_t>(rendition_ | 0x80);
      } else {
        faults_.push_back("unknown rendition " + std::to_string(value));
      }
    }
  }

  std::size_t glyph(std::string_view bytes, std::size_t at) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    // The lead byte gives the length, and the shifted mask then strips its length bits. E2 88 9E
    // has length 3 and keeps 2, which grows to 0x88 and then 0x221E.
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length && at + i < bytes.size(); ++i) {
      code = code << 6 | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
    }
    if (code < 32 || code == 127) {
      faults_.push_back("control byte " + std::to_string(code));
    } else if (column_ > columns_) {
      // Filling the last column is allowed; the fault comes with the next glyph if the cursor has
      // not been moved first.
      faults_.push_back("glyph beyond the right edge");
    } else {
      glyphs_[static_cast<std::size_t>((row_ - 1) * columns_ + (column_ - 1))] = {code, rendition_};
      rowsWritten_.insert(row_);
      ++column_;
    }
    return at + length;
  }

  int columns_;
  int rows_;
  std::vector<Glyph> glyphs_;
  int row_ = 1;
  int column_ = 1;
  bool cursorVisible_ = true;
  std::uint8_t rendition_ = 7;
  std::set<int> rowsWritten_;
  std::vector<std::string> faults_;
};

// The first cell, row by row, where the terminal does not show the display (clipped to the
// terminal), or nothing when it shows it exactly.
inline std::optional<std::string> firstDifference(const VirtualTerminal& terminal,
                                                  TerminalSize size, const TextDisplay& display) {
  for (int row = 1; row <= size.rows; ++row) {
    for (int column = 1; column <= size.columns; ++column) {
      // Where the terminal is larger than the display, a default Cell is expected. The size passed
      // must not exceed the terminal's own, since the lookup is unchecked.
      Cell cell =
          row <= display.rows() && column <= display.columns() ? display.cell(row, column) : Cell{};
      VirtualTerminal::Glyph expected{cp437CodePoint(cell.character), cell.attribute};
      if (terminal.at(row, column) != expected) {
        return "row " + std::to_string(row) + " column " + std::to_string(column);
      }
    }
  }
  return std::nullopt;
}

}  // namespace korvelt
