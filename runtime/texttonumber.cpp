#include "runtime/numtext.h"

// Text to number: the decimal form (blanks skipped anywhere, 18 significant digits, an E or D
// exponent) and the ampersand forms (&H, &O, & alone for octal), each with its type mark.
// The double of a decimal form is the one nearest to the digits and exponent as read.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace korvelt {

namespace {

constexpr std::size_t kExaminedCharacters = 255;
constexpr int kUsedDigits = 18;
constexpr int kExponentCap = 32767;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view examined(std::string_view text) { return text.substr(0, kExaminedCharacters); }

// "#" and "!" belong to the number; "%" and "&" also, when the number is a whole one of
// 16 or 32 bits; anything else is not read.
void checkTypeMark(char mark, bool whole16, bool whole32, const CallSite& site) {
  if ((mark == '%' && !whole16) || (mark == '&' && !whole32)) {
    raiseRunError(ErrorCode::typeMismatch, site);
  }
}

// --- ampersand forms ---

int digitOfBase(char c, int base) {
  c = upper(c);
  if (c >= '0' && c <= '7') return c - '0';
  if (base == 16 && isDigit(c)) return c - '0';
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `rest` is what follows the "&".
double readAmpersandForm(std::string_view rest, const CallSite& site) {
  int base = 8;
  if (!rest.empty() && (upper(rest[0]) == 'H' || upper(rest[0]) == 'O')) {
    if (upper(rest[0]) == 'H') base = 16;
    rest.remove_prefix(1);
  }
  rest = examined(rest);
  std::size_t at = 0;
  bool negative = false;
  if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) negative = rest[at++] == '-';

  // The digits wrap as a 32-bit pattern; their true size is kept too, up to 2^32, for the
  // type marks.
  constexpr std::uint64_t kLarge = std::uint64_t{1} << 32;
  std::uint32_t pattern = 0;
  std::uint64_t magnitude = 0;
  bool anyDigit = false;
  for (int digit; at < rest.size() && (digit = digitOfBase(rest[at], base)) >= 0; ++at) {
    anyDigit = true;
    pattern = pattern * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > kLarge) magnitude = kLarge;
  }
  const char after = at < rest.size() ? rest[at] : '\0';
  if (negative) pattern = 0u - pattern;

  const bool short16 = (pattern >> 16) == 0 && after != '&';
  const double value =
      short16 ? static_cast<std::int16_t>(pattern & 0xFFFF) : static_cast<std::int32_t>(pattern);
  const std::uint64_t limit32 = (std::uint64_t{1} << 31) + (negative ? 1 : 0);
  const bool whole32 = anyDigit && magnitude < limit32;
  checkTypeMark(after, whole32 && value >= -32768 && value <= 32767, whole32, site);
  return value;
}

// --- decimal form ---

// Blanks of the decimal form, skipped wherever they stand.
bool isDecimalBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class DecimalCursor {
 public:
  explicit DecimalCursor(std::string_view text) : text_(text) {}
  // The next character that is not a blank, or byte 0 at the end (neither continues a number).
  char peek() {
    while (at_ < text_.size() && isDecimalBlank(text_[at_])) ++at_;
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  void advance() { ++at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

struct DecimalNumber {
  bool negative = false;
  bool anyDigit = false;
  bool point = false;
  bool exponentLetter = false;
  std::uint64_t significand = 0;  // the used digits, at most 18
  int usedDigits = 0;
  int scale = 0;  // the power of ten of the significand's last digit, before the exponent
  int exponent = 0;
};

void takeDigit(DecimalNumber& number, int digit) {
  number.anyDigit = true;
  if (digit == 0 && number.usedDigits == 0) {  // a leading zero
    if (number.point) --number.scale;
    return;
  }
  if (number.usedDigits < kUsedDigits) {
    number.significand = number.significand * 10 + static_cast<std::uint64_t>(digit);
    ++number.usedDigits;
    if (number.point) --number.scale;
  } else if (!number.point) {
    ++number.scale;
  }
}

int readExponent(DecimalCursor& cursor) {
  char c = cursor.peek();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    cursor.advance();
  }
  int exponent = 0;
  for (; isDigit(c = cursor.peek()); cursor.advance()) {
    exponent = exponent * 10 + (c - '0');
    if (exponent > kExponentCap) exponent = kExponentCap;
  }
  return negative ? -exponent : exponent;
}

// Reads the number and gives the character after it.
char readDecimal(DecimalCursor& cursor, DecimalNumber& number) {
  char c = cursor.peek();
  if (c == '+' || c == '-') {
    number.negative = c == '-';
    cursor.advance();
  }
  for (;; cursor.advance()) {
    c = cursor.peek();
    if (isDigit(c)) {
      takeDigit(number, c - '0');
    } else if (c == '.' && !number.point) {
      number.point = true;
    } else if (c == '.') {
      // A second point after a digit is the character after the number; one that comes
      // before any digit is passed over.
      if (!number.anyDigit) cursor.advance();
      return cursor.peek();
    } else {
      break;
    }
  }
  if (upper(c) == 'E' || upper(c) == 'D') {
    number.exponentLetter = true;
    cursor.advance();
    number.exponent = readExponent(cursor);
  }
  return cursor.peek();
}

// Powers of ten that doubles hold exactly.
constexpr std::array<double, 23> kExactPowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Appends the decimal digits of `number` to `text` at `length`.
template <std::size_t kSize>
void appendDecimal(std::array<char, kSize>& text, std::size_t& length, std::uint64_t number) {
  std::array<char, 20> reversed{};
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) text[length++] = reversed[--count];
}

// The double nearest to significand * 10^power. When both factors are exact doubles, one
// multiplication or division rounds once and so gives it; otherwise the C library's
// conversion, which rounds correctly, reads the digits and the exponent written out without
// a decimal point (so the locale's point plays no part).
double nearestDouble(std::uint64_t significand, int power) {
  constexpr std::uint64_t kExactIntegers = std::uint64_t{1} << 53;
  if (significand < kExactIntegers && power >= -22 && power <= 22) {
    const auto exact = static_cast<double>(significand);
    return power >= 0 ? exact * kExactPowers[power] : exact / kExactPowers[-power];
  }
  std::array<char, 48> text{};  // 18 digits, "e", a sign and 5 digits, byte 0
  std::size_t length = 0;
  appendDecimal(text, length, significand);
  text[length++] = 'e';
  if (power < 0) text[length++] = '-';
  appendDecimal(text, length, static_cast<std::uint64_t>(power < 0 ? -power : power));
  return std::strtod(text.data(), nullptr);
}

double readDecimalForm(std::string_view text, const CallSite& site) {
  DecimalCursor cursor(examined(text));
  DecimalNumber number;
  const char after = readDecimal(cursor, number);

  double value = 0;  // no digit, or only zeros: plus zero whatever the sign
  if (number.significand != 0) {
    value = nearestDouble(number.significand, number.scale + number.exponent);
    // Only a magnitude of (2 - 2^-53) * 2^1023 or more rounds to infinity.
    if (std::isinf(value)) raiseRunError(ErrorCode::overflow, site);
    if (number.negative) value = -value;
  }
  const bool whole = number.anyDigit && !number.point && !number.exponentLetter;
  checkTypeMark(after, whole && value >= -32768 && value <= 32767,
                whole && value >= -2147483648.0 && value <= 2147483647.0, site);
  return value;
}

// Blanks before the number. A carriage return is not one of them: a text that starts with
// one is a decimal form, in which a following "&" is a type mark.
bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

double parseNumber(std::string_view text, const CallSite& site) {
  std::size_t start = 0;
  while (start < text.size() && isLeadingBlank(text[start])) ++start;
  text.remove_prefix(start);
  if (!text.empty() && text[0] == '&') return readAmpersandForm(text.substr(1), site);
  return readDecimalForm(text, site);
}

}  // namespace korvelt
