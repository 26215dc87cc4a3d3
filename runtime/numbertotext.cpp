#include "runtime/numtext.h"

// A Single as text: its exact decimal value, rounded half up to 7 significant digits, in
// fixed or exponent form. The exact value comes from integer arithmetic on the float's bits.

#include <array>
#include <bit>
#include <cstdint>

namespace korvelt {

namespace {

constexpr int kSignificantDigits = 7;
constexpr int kFixedPlaces = 7;  // the fixed form spans 7 places either side of the point

// A whole number of up to 384 bits. A Single is m * 2^e with m below 2^24 and e from -149
// to 104, so m * 2^e (e >= 0, below 2^128) and m * 5^-e (e < 0, below 2^371) both fit.
class WideInteger {
 public:
  explicit WideInteger(std::uint32_t value) { limbs_[0] = value; }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[used_++] = static_cast<std::uint32_t>(carry);
  }

  // Divides in place and gives the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (int i = used_ - 1; i >= 0; --i) {
      const std::uint64_t part = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(part / divisor);
      remainder = part % divisor;
    }
    while (used_ > 1 && limbs_[used_ - 1] == 0) --used_;
    return static_cast<std::uint32_t>(remainder);
  }

  bool isZero() const { return used_ == 1 && limbs_[0] == 0; }

 private:
  std::array<std::uint32_t, 12> limbs_{};
  int used_ = 1;
};

// The decimal digits of a whole number, most significant first, without leading zeros.
struct DigitString {
  std::array<char, 9 * 13> digits{};  // 2^384 has 116 digits
  int length = 0;
};

DigitString decimalDigits(WideInteger number) {
  constexpr std::uint32_t kChunk = 1000000000;  // nine digits at a time
  DigitString result;
  std::array<char, 9 * 13> reversed{};
  int count = 0;
  do {
    std::uint32_t chunk = number.divide(kChunk);
    for (int i = 0; i < 9; ++i, chunk /= 10)
      reversed[count++] = static_cast<char>('0' + chunk % 10);
  } while (!number.isZero());
  while (count > 1 && reversed[count - 1] == '0') --count;
  for (int i = 0; i < count; ++i) result.digits[i] = reversed[count - 1 - i];
  result.length = count;
  return result;
}

// The magnitude as D * 10^p, D of 1 to 7 digits without trailing zeros.
struct RoundedDecimal {
  std::uint32_t digits = 0;  // D
  int count = 0;             // n
  int power = 0;             // p
};

// The exact value of a positive finite Single as a whole number times 10^-scale.
WideInteger exactValue(std::uint32_t bits, int& scale) {
  const std::uint32_t field = (bits >> 23) & 0xFF;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  int exponent = -149;  // of a subnormal
  if (field != 0) {
    mantissa |= 0x800000;
    exponent = static_cast<int>(field) - 150;
  }
  WideInteger number(mantissa);
  scale = 0;
  for (int left = exponent; left > 0; left -= 16) number.multiply(1u << (left < 16 ? left : 16));
  // m * 2^-k is m * 5^k / 10^k; 5^13 is the largest power of 5 in 32 bits.
  if (exponent < 0) scale = -exponent;
  for (int left = scale; left > 0; left -= 13) {
    std::uint32_t power = 1;
    for (int i = 0; i < left && i < 13; ++i) power *= 5;
    number.multiply(power);
  }
  return number;
}

// Half up on the exact value: only the eighth significant digit decides, whatever follows it.
RoundedDecimal roundHalfUp(const DigitString& exact, int scale) {
  RoundedDecimal result;
  const int kept = exact.length < kSignificantDigits ? exact.length : kSignificantDigits;
  for (int i = 0; i < kept; ++i) result.digits = result.digits * 10 + (exact.digits[i] - '0');
  result.power = exact.length - kept - scale;
  if (exact.length > kSignificantDigits && exact.digits[kSignificantDigits] >= '5') {
    if (++result.digits == 10000000) {  // seven nines carry into one place higher
      result.digits = 1000000;
      ++result.power;
    }
  }
  for (; result.digits % 10 == 0; result.digits /= 10) ++result.power;
  for (std::uint32_t rest = result.digits; rest != 0; rest /= 10) ++result.count;
  return result;
}

class TextBuilder {
 public:
  void put(char c) { text_.bytes[text_.length++] = c; }
  void putZeros(int count) {
    for (int i = 0; i < count; ++i) put('0');
  }
  void putDigits(const char* digits, int count) {
    for (int i = 0; i < count; ++i) put(digits[i]);
  }
  NumberText done() const { return text_; }

 private:
  NumberText text_;
};

void writeFixed(TextBuilder& out, const char* digits, int count, int power) {
  const int beforePoint = power + count;
  if (beforePoint <= 0) {
    out.put('.');
    out.putZeros(-beforePoint);
    out.putDigits(digits, count);
  } else if (beforePoint < count) {
    out.putDigits(digits, beforePoint);
    out.put('.');
    out.putDigits(digits + beforePoint, count - beforePoint);
  } else {
    out.putDigits(digits, count);
    out.putZeros(beforePoint - count);
  }
}

void writeExponent(TextBuilder& out, const char* digits, int count, int power) {
  out.put(digits[0]);
  if (count > 1) {
    out.put('.');
    out.putDigits(digits + 1, count - 1);
  }
  const int exponent = power + count - 1;
  out.put('E');
  out.put(exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) out.put(static_cast<char>('0' + magnitude / 100));
  out.put(static_cast<char>('0' + magnitude / 10 % 10));
  out.put(static_cast<char>('0' + magnitude % 10));
}

}  // namespace

NumberText formatSingle(Single value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  TextBuilder out;
  out.put((bits >> 31) != 0 && value != 0 ? '-' : ' ');
  if (value == 0) {
    out.put('0');
    return out.done();
  }
  int scale = 0;
  const WideInteger exact = exactValue(bits & 0x7FFFFFFF, scale);
  const RoundedDecimal rounded = roundHalfUp(decimalDigits(exact), scale);

  std::array<char, kSignificantDigits> digits{};
  std::uint32_t rest = rounded.digits;
  for (int i = rounded.count - 1; i >= 0; --i, rest /= 10) {
    digits[i] = static_cast<char>('0' + rest % 10);
  }
  const int power = rounded.power;
  if (power >= -kFixedPlaces && power + rounded.count <= kFixedPlaces) {
    writeFixed(out, digits.data(), rounded.count, power);
  } else {
    writeExponent(out, digits.data(), rounded.count, power);
  }
  return out.done();
}

}  // namespace korvelt
