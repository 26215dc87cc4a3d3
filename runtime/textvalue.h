#pragma once
// Text values and the pool that holds them. A TextValue is 0 to 32767 bytes of any value,
// owned by one variable or temporary. Every non-empty live value takes its length plus two,
// made even, from StringSpace; literals and the empty value take nothing. A request that
// does not fit raises 14 "Out of string space" (the pool is packed before it is refused, so
// only the total matters).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/runerror.h"

namespace korvelt {

inline constexpr std::size_t kMaxTextLength = 32767;
inline constexpr std::size_t kStringSpaceBytes = 61066;
inline constexpr int kMaxTemporaries = 20;

class StringSpace {
 public:
  explicit StringSpace(std::size_t capacity = kStringSpaceBytes) : capacity_(capacity) {}
  StringSpace(const StringSpace&) = delete;
  StringSpace& operator=(const StringSpace&) = delete;

  // The room a live value of `length` bytes takes.
  static constexpr std::size_t chargeFor(std::size_t length) {
    return length == 0 ? 0 : (length + 3) & ~std::size_t{1};
  }

  std::size_t capacity() const { return capacity_; }
  std::size_t used() const { return used_; }
  std::size_t available() const { return capacity_ - used_; }
  bool fits(std::size_t bytes) const { return bytes <= available(); }

  // Takes `bytes` for a value; raises 14 when they do not fit.
  void take(std::size_t bytes, const CallSite& site);
  // Takes `bytes` for a channel's record and buffer; raises 7 when they do not fit.
  void takeForChannel(std::size_t bytes, const CallSite& site);
  void give(std::size_t bytes) { used_ -= bytes; }

  int temporaries() const { return temporaries_; }
  void addTemporary(const CallSite& site);
  void dropTemporary() { --temporaries_; }

 private:
  std::size_t capacity_;
  std::size_t used_ = 0;
  int temporaries_ = 0;
};

// The pool of the current run.
StringSpace& stringSpace();

class TextArg;

class TextValue {
 public:
  TextValue() = default;
  TextValue(TextValue&& other) noexcept;
  TextValue& operator=(TextValue&& other) noexcept;
  TextValue(const TextValue&) = delete;
  TextValue& operator=(const TextValue&) = delete;
  ~TextValue() { release(); }

  // A new temporary holding `bytes`; raises 14 when it does not fit.
  static TextValue fromBytes(std::span<const std::uint8_t> bytes,
                             const CallSite& site = CallSite::current());
  static TextValue fromBytes(std::string_view bytes, const CallSite& site = CallSite::current());

  std::size_t length() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<const std::uint8_t> bytes() const;
  std::string_view view() const { return bytes_; }
  bool isTemporary() const { return temporary_; }

  // Gives the value's room back and leaves it empty.
  void release();

 private:
  friend class TextArg;
  friend void assign(TextValue& variable, TextArg value, const CallSite& site);
  TextValue(std::string bytes, bool temporary);
  void becomeVariable();

  std::string bytes_;
  bool temporary_ = false;
};

// What an operation reads: a variable (left alone), a temporary (consumed: released once
// the operation has made its result) or a literal (fixed text, which takes no room).
class TextArg {
 public:
  TextArg(const TextValue& variable) : bytes_(variable.view()) {}
  TextArg(TextValue&& temporary) : owned_(std::move(temporary)), bytes_(owned_.view()) {}
  TextArg(std::string_view literal) : bytes_(literal) {}
  TextArg(const char* literal) : bytes_(literal) {}
  // Built in place as an argument; a copy would leave its view behind.
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;

  std::string_view view() const { return bytes_; }
  std::size_t length() const { return bytes_.size(); }
  bool consumed() const { return owned_.isTemporary(); }
  // Releases a consumed temporary; a variable or a literal is left as it is.
  void release() {
    owned_.release();
    bytes_ = {};
  }

 private:
  friend void assign(TextValue& variable, TextArg value, const CallSite& site);
  TextValue owned_;
  std::string_view bytes_;
};

// Assignment to a variable: a temporary is handed over, anything else is copied (a request
// for its room, made before the variable's old value is released).
void assign(TextValue& variable, TextArg value, const CallSite& site = CallSite::current());

// The bytes of `a` followed by those of `b`. Raises 5 beyond 32767 bytes.
TextValue concat(TextArg a, TextArg b, const CallSite& site = CallSite::current());
// The 1-based position of the first occurrence of `pattern` in `text`, or 0.
std::int16_t findText(TextArg text, TextArg pattern);
// At most `length` bytes of `text` from position `start` on. Raises 5 for a negative
// length or a start below 1.
TextValue substring(TextArg text, std::int16_t start, std::int16_t length,
                    const CallSite& site = CallSite::current());
// The one byte `code`. Raises 5 outside 0 to 255.
TextValue charFromCode(std::int16_t code, const CallSite& site = CallSite::current());
// `count` copies of the first byte of `source`. Raises 5 for an empty source (tested
// first) or a negative count.
TextValue repeatChar(std::int16_t count, TextArg source,
                     const CallSite& site = CallSite::current());
// `count` copies of the byte `code`. Raises 5 for a negative count.
TextValue repeatChar(std::int16_t count, std::int16_t code,
                     const CallSite& site = CallSite::current());

}  // namespace korvelt
