#pragma once
// Text values and the one pool that holds them. A TextValue is 0 to 32767 bytes owned by one
// variable or one temporary; StringSpace counts the room of every live value exactly and
// refuses a request that does not fit with 14 (7 for a channel's record). What each operation
// requests is a function of lengths, public for callers that keep the pool by arithmetic. A
// raising operation leaves the pool and the count of temporaries as they were.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/runerror.h"

namespace korvelt {

inline constexpr std::size_t kMaxTextLength = 32767;
inline constexpr std::size_t kStringSpaceBytes = 61066;
inline constexpr int kMaxTemporaries = 20;

// The pool as a counter of bytes in use. Free space left between values is packed together
// before a request is refused, so where the values lie never matters, only their total: a
// request fails exactly when used() + request > capacity().
class StringSpace {
 public:
  explicit StringSpace(std::size_t capacity = kStringSpaceBytes) : capacity_(capacity) {}
  StringSpace(const StringSpace&) = delete;
  StringSpace& operator=(const StringSpace&) = delete;

  // The room a live value of `length` bytes takes: two bytes of bookkeeping and the bytes,
  // made even. The empty value takes nothing.
  static constexpr std::size_t chargeFor(std::size_t length) {
    return length == 0 ? 0 : (length + 3) & ~std::size_t{1};
  }

  std::size_t capacity() const { return capacity_; }
  std::size_t used() const { return used_; }
  std::size_t available() const { return capacity_ - used_; }
  bool fits(std::size_t bytes) const { return bytes <= available(); }

  // Takes `bytes` for a value; raises 14 "Out of string space", taking nothing, when they
  // do not fit.
  void take(std::size_t bytes, const CallSite& site);
  // Takes `bytes` for a channel's record and buffer; raises 7 "Out of memory", taking
  // nothing, when they do not fit.
  void takeForChannel(std::size_t bytes, const CallSite& site);
  // Gives back room taken by take or takeForChannel.
  void give(std::size_t bytes);

  // The results not yet stored in a variable or consumed.
  int temporaries() const { return temporaries_; }
  // Counts one more live temporary; raises 16 "String formula too complex", counting
  // nothing, when kMaxTemporaries are alive already.
  void addTemporary(const CallSite& site);
  void dropTemporary();

 private:
  std::size_t capacity_;
  std::size_t used_ = 0;
  int temporaries_ = 0;
};

// The pool of the current run.
StringSpace& stringSpace();

// --- what the operations ask of the pool ---
// Each operation that makes a non-empty value, and each copy into a variable, makes one
// request of StringSpace: the room below, which must be free beside every value alive at that
// moment. The operations take exactly these; whoever keeps the pool by arithmetic instead adds
// the same functions up. A value holds StringSpace::chargeFor its length until released.

// A new temporary of `length` bytes (fromBytes; a line read in one piece; a number's text).
constexpr std::size_t fromBytesRequest(std::size_t length) {
  return StringSpace::chargeFor(length);
}
// assign of a variable or a literal of `length` bytes: its copy, asked for while the
// variable's old content still holds its room. Handing a temporary over asks for nothing.
constexpr std::size_t copyRequest(std::size_t length) { return StringSpace::chargeFor(length); }
// concat of texts of `aLength` and `bLength` bytes: the joined text, asked for while consumed
// arguments still hold their room. None beyond 32767 bytes: concat raises 5 before it asks.
constexpr std::optional<std::size_t> concatRequest(std::size_t aLength, std::size_t bLength) {
  if (aLength + bLength > kMaxTextLength) return std::nullopt;
  return StringSpace::chargeFor(aLength + bLength);
}
// concat of a temporary of `gatheredLength` bytes that it consumes and a text of
// `pieceLength` (a line gathered piece by piece): the room it needs beside every other live
// value, since the temporary's room is given back only once the joined text has its own.
constexpr std::optional<std::size_t> gatheredJoinRequest(std::size_t gatheredLength,
                                                         std::size_t pieceLength) {
  const std::optional<std::size_t> joined = concatRequest(gatheredLength, pieceLength);
  if (!joined) return std::nullopt;
  return StringSpace::chargeFor(gatheredLength) + *joined;
}
// The bytes of substring of a text of `textLength` bytes from `start` (1 or more) on, at most
// `length` of them: none past the end.
constexpr std::size_t substringLength(std::size_t textLength, std::size_t start,
                                      std::size_t length) {
  if (length == 0 || start > textLength) return 0;
  return length < textLength - start + 1 ? length : textLength - start + 1;
}
// substring (`start` 1 or more): its part, asked for while the text still holds its room.
constexpr std::size_t substringRequest(std::size_t textLength, std::size_t start,
                                       std::size_t length) {
  return StringSpace::chargeFor(substringLength(textLength, start, length));
}
// charFromCode: its one byte.
constexpr std::size_t charFromCodeRequest() { return StringSpace::chargeFor(1); }
// repeatChar of `count` (0 or more) copies, either form; the text form's source has been
// released before it asks.
constexpr std::size_t repeatCharRequest(std::size_t count) { return StringSpace::chargeFor(count); }
// textToNumber of a text of `length` bytes: its working copy with a byte 0 behind it, held
// while the number is read and given back after, while the text still holds its room.
constexpr std::size_t workingCopyRequest(std::size_t length) {
  return StringSpace::chargeFor(length + 1);
}

class TextArg;

// A variable (after assign) or a temporary (the result of an operation, until it is assigned
// or consumed). Either way it owns its bytes and their room, and gives both back when it is
// released or destroyed. Moving it moves the ownership, not the room.
class TextValue {
 public:
  TextValue() = default;
  TextValue(TextValue&& other) noexcept;
  TextValue& operator=(TextValue&& other) noexcept;
  TextValue(const TextValue&) = delete;
  TextValue& operator=(const TextValue&) = delete;
  ~TextValue() { release(); }

  // A new temporary holding `bytes` (at most kMaxTextLength of them). Raises 16 when 20
  // temporaries are alive and 14 when its room does not fit.
  static TextValue fromBytes(std::span<const std::uint8_t> bytes, const CallSite& site);
  static TextValue fromBytes(std::string_view bytes, const CallSite& site);

  std::size_t length() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<const std::uint8_t> bytes() const;
  std::string_view view() const { return bytes_; }
  bool isTemporary() const { return temporary_; }

  // Gives the value's room (and its place among the temporaries) back and leaves it empty.
  void release();

 private:
  friend class TextArg;
  friend void assign(TextValue& variable, TextArg value, const CallSite& site);
  friend TextValue concat(TextArg a, TextArg b, const CallSite& site);
  friend TextValue substring(TextArg text, std::int16_t start, std::int16_t length,
                             const CallSite& site);
  friend TextValue charFromCode(std::int16_t code, const CallSite& site);
  friend TextValue repeatChar(std::int16_t count, std::int16_t code, const CallSite& site);

  // A new temporary over `bytes`, whose place and `room` have been claimed already.
  static TextValue claimed(std::string bytes, std::size_t room);
  // Hands the bytes out, giving their room and the value's place back.
  std::string surrender();
  void becomeVariable();

  std::string bytes_;
  bool temporary_ = false;
};

// What an operation reads: a variable (read and left alone, also when handed over with
// std::move), a temporary (consumed: the operation releases it once it has taken what it
// needs, so its room still counts while the result's room is requested) or a literal (fixed
// text, which takes no room).
class TextArg {
 public:
  TextArg(const TextValue& variable) : bytes_(variable.view()) {}
  TextArg(TextValue&& value);
  TextArg(std::string_view literal) : bytes_(literal) {}
  TextArg(const char* literal) : bytes_(literal) {}
  // Built in place as an argument; a copy would leave its view behind.
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;

  std::string_view view() const { return bytes_; }
  std::size_t length() const { return bytes_.size(); }
  bool consumed() const { return owned_.isTemporary(); }
  // Releases a consumed temporary; a variable or a literal is left as it is. The view is
  // empty afterwards.
  void release() {
    owned_.release();
    bytes_ = {};
  }

 private:
  friend void assign(TextValue& variable, TextArg value, const CallSite& site);
  friend TextValue concat(TextArg a, TextArg b, const CallSite& site);
  // The consumed temporary's bytes, its room and place given back; the view is empty after.
  std::string takeBytes();

  TextValue owned_;
  std::string_view bytes_;
};

// Stores `value` in `variable`. A temporary is handed over without a new request; a variable
// or a literal is copied, its room requested while the old content still holds its own, so
// that 14 leaves the variable as it was. Needs no place among the temporaries.
void assign(TextValue& variable, TextArg value, const CallSite& site);

// The bytes of `a` followed by those of `b`. Raises 5 when that would exceed 32767 bytes,
// before anything else.
TextValue concat(TextArg a, TextArg b, const CallSite& site);
// The 1-based position of the first occurrence of `pattern` in `text`, comparing bytes: 0
// for an empty text (whatever the pattern), 1 for an empty pattern in a non-empty text, 0
// when there is none. Raises nothing.
std::int16_t findText(TextArg text, TextArg pattern);
// At most `length` bytes of `text` from position `start` on, cut at its end; empty for length
// 0 or a start past the end. Raises 5 for a negative length or a start below 1, tested before
// anything else.
TextValue substring(TextArg text, std::int16_t start, std::int16_t length, const CallSite& site);
// The one byte `code`. Raises 5 outside 0 to 255.
TextValue charFromCode(std::int16_t code, const CallSite& site);
// `count` copies of the first byte of `source`, which is released before the result's room is
// requested. Raises 5 for an empty source (tested first, so also for count 0) or a negative
// count.
TextValue repeatChar(std::int16_t count, TextArg source, const CallSite& site);
// `count` copies of the byte `code`. Raises 5 for a negative count or a code outside 0 to 255.
TextValue repeatChar(std::int16_t count, std::int16_t code, const CallSite& site);

}  // namespace korvelt
