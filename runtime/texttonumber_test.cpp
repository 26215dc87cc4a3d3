/*
 * Checks how parseNumber turns text into a double or raises a numbered error. Most tests are
 * tables: expectRows sends each text through parse, which turns a raised RunError into a code, and
 * compares successful results bit by bit with sameDouble. The last test builds random decimal
 * texts with generate, which also writes a plain equivalent for strtod, and requires both readers
 * to agree. Its seed is fixed, so a failure repeats with the same text.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "runtime/numtext.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

using namespace std::string_literals;

constexpr int kNoError = 0;

struct Outcome {
  double value = 0;
  int code = kNoError;  // the RunError raised, if any
};

// Turns a raised RunError into data, so a table row can state an expected failure beside expected
// values. Any other exception passes through and fails the test.
Outcome parse(std::string_view text) {
  try {
    return {parseNumber(text, kTestSite), kNoError};
  } catch (const RunError& error) {
    return {0, static_cast<int>(error.code())};
  }
}

// Same double, bit for bit: plus and minus zero differ.
::testing::AssertionResult sameDouble(double actual, double expected) {
  if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hexfloat << actual << " is not " << expected;
}

struct NumberCase {
  std::string text;
  double value;
  // A row that leaves this out expects success; a row that sets it has a value that is not
  // compared.
  int code = kNoError;
};

void expectRows(const std::vector<NumberCase>& cases) {
  for (const NumberCase& row : cases) {
    const Outcome outcome = parse(row.text);
    // A non-fatal check, so one wrong row is reported with its text and the remaining rows still
    // run.
    EXPECT_EQ(outcome.code, row.code) << "text \"" << row.text << "\"";
    if (row.code == kNoError) {
      EXPECT_TRUE(sameDouble(outcome.value, row.value)) << "text \"" << row.text << "\"";
    }
  }
}

// A bare "&" reads octal just as "&O" does: "&17" is 1 * 8 + 7 = 15, while "&8" has no octal digit
// and gives 0. The rows with 13 end in "%" or "&" without a plain whole number before the mark.
TEST(TextToNumber, ReadsEachFieldOfTheTable) {
  expectRows({
      {" 12", 12},   {"12:", 12},    {"12 ", 12},    {"1 2", 12},   {"007", 7},    {"", 0},
      {"abc", 0},    {"1:3", 1},     {"1,5", 1},     {"3-5", 3},    {"-3", -3},    {"- 3", -3},
      {"+5", 5},     {"--3", 0},     {"-0", 0},      {".5", 0.5},   {"-.5", -0.5}, {"1.5", 1.5},
      {".05", 0.05}, {"5..", 5},     {"..5", 0},     {"1E2", 100},  {"1e2", 100},  {"1D2", 100},
      {"9E9", 9e9},  {"1E", 1},      {"1E-", 1},     {"E5", 0},     {"&H1", 1},    {"&h1", 1},
      {"&HF", 15},   {"&O7", 7},     {"&17", 15},    {"&-1", -1},   {"&8", 0},     {"&H", 0},
      {"&", 0},      {"5%", 5},      {"12&", 12},    {"1#", 1},     {"1!", 1},     {"&1%", 1},
      {"%", 0, 13},  {"1.%", 0, 13}, {"1E%", 0, 13}, {".&", 0, 13}, {"-&", 0, 13}, {"&H%", 0, 13},
  });
}

TEST(TextToNumber, FieldsOfBlanksOrLettersGiveZero) {
  expectRows({{"   ", 0}, {"\t\t", 0}, {"x12", 0}, {"-", 0}, {"+", 0}, {".", 0}, {"-.", 0}});
}

// Singles near 9E9 are 1024 apart and 9000000000 / 1024 is 8789062.5, exactly halfway. The tie
// goes to the even neighbour, 8789062 * 1024 = 8999999488.
TEST(TextToNumber, NineEENineStoresAsTheNearestSingle) {
  const double value = parseNumber("9E9", kTestSite);
  EXPECT_EQ(value, 9000000000.0);
  EXPECT_EQ(storeSingle(value, kTestSite), 8999999488.0f);
}

// Space, tab, carriage return and line feed are passed over even inside the digits or before a
// type mark: the first row reads as -12.5E1, so -125.
TEST(TextToNumber, DecimalFormSkipsBlanksAnywhere) {
  expectRows({
      {" - 1 2 . 5 E 1", -125},
      {"1\r2", 12},
      {"\n\t 7", 7},
      {"1 E + 2", 100},
      {"1 . 5", 1.5},
      {"1 %", 1},
      {"\r1", 1},
      {"1\r\n%", 1},
  });
}

TEST(TextToNumber, CarriageReturnBeforeAnAmpersandMakesItATypeMark) {
  expectRows({{"\r&", 0, 13}, {"\r&H1", 0, 13}, {" &H1", 1}, {"\t&H1", 1}, {"\n&17", 15}});
}

TEST(TextToNumber, SecondPoint) {
  expectRows({
      {"1.5.3", 1.5},
      {".5.", 0.5},
      {"1.2.%", 1.2},  // the second point is the character after the number
      {". .5", 0},
      {"..%", 0, 13},  // passed over: the "%" after it is the type mark
      {"..#", 0},
      {"..E5", 0},
      {"1..E2", 1},
  });
}

// Only 18 digits count, starting at the first one that is not 0. A 19th digit before the point
// still holds its place as a zero, so ...6789 becomes ...6780; after the point it is dropped.
// Zeros right after the point are not counted but still shift the value.
TEST(TextToNumber, LeadingZerosAndTheEighteenDigitRule) {
  expectRows({
      {"000000000000000000000000001", 1},
      {"1234567890123456789", 1234567890123456780.0},
      {"12345678901234567891234", 1.2345678901234567800000e22},
      {"0.1234567890123456789", 0.123456789012345678},
      {".000000000000000000001234567890123456789", 1.23456789012345678e-21},
      {"123456789.1234567899", 123456789.123456789},
      {"99999999999999999999", 99999999999999999900.0},
  });
}

// The smallest positive double is about 4.94E-324. 3E-324 lies above half of it and rounds up,
// 2E-324 lies below and rounds to zero. That underflow keeps its minus sign, whereas a mantissa of
// zeros gives plus zero.
TEST(TextToNumber, Exponents) {
  expectRows({
      {"1E+2", 100},
      {"1e-2", 0.01},
      {"25D-1", 2.5},
      {"1E--2", 1},
      {"1E308", 1e308},
      {"1.7976931348623157E308", std::numeric_limits<double>::max()},
      {"179769313486231580E291", std::numeric_limits<double>::max()},
      {"179769313486231581E291", 0, 6},  // beyond (2 - 2^-53) * 2^1023
      {"1.8E308", 0, 6},
      {"-1E309", 0, 6},
      {"1E400#", 0, 6},
      {"1E99999", 0, 6},       // the exponent stops at 32767
      {"1E4294967296", 0, 6},  // 2^32: a wrapping exponent would make it 1E0
      {"1E-99999", 0},
      {"0E99999", 0},
      {"-0E99999", 0},
      {"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min()},
      {"3E-324", std::numeric_limits<double>::denorm_min()},
      {"2E-324", 0},
      {"-2E-324", -0.0},
  });
}

// Without a mark, a value that fits 16 bits is read as signed 16-bit, so &HFFFF is -1, while
// &H10000 is 65536. The "&" mark asks for 32 bits, making &HFFFF& 65535. Unlike in the decimal
// form, a blank ends the digits.
TEST(TextToNumber, AmpersandForms) {
  expectRows({
      {"&HFFFF", -1},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&H-1", -1},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H7FFFFFFF", 2147483647},
      {"&HFFFF&", 65535},
      {"&h1a", 26},
      {"&o17", 15},
      {"&+7", 7},
      {"&H+F", 15},
      {"&-8", 0},
      {"&18", 1},
      {"& 1", 0},
      {"&H 1", 0},
      {"&H1#", 1},
      {"&H1!", 1},
      {"&177777", -1},
      {"&1234567", 342391},
  });
}

// "%" accepts -32768 to 32767 and "&" the signed 32-bit range. Both refuse a number written with a
// point or an exponent even when it is whole, as in "1.0&"; "#" and "!" accept either.
TEST(TextToNumber, TypeMarks) {
  expectRows({
      {"32767%", 32767},
      {"32768%", 0, 13},
      {"-32768%", -32768},
      {"-32769%", 0, 13},
      {"-0%", 0},
      {"2147483647&", 2147483647},
      {"2147483648&", 0, 13},
      {"-2147483648&", -2147483648.0},
      {"-2147483649&", 0, 13},
      {"1.0&", 0, 13},
      {"1E0&", 0, 13},
      {"1D%", 0, 13},
      {"E%", 0, 13},
      {"1.5#", 1.5},
      {"1E2!", 100},
      {"&HFFFF%", -1},
      {"&H10000%", 0, 13},
      {"&H-1%", -1},
      {"&H80000000&", 0, 13},
      {"&H-80000000&", -2147483648.0},
      {"&H-80000001&", 0, 13},
      {"&H7FFFFFFF&", 2147483647},
      {"&H100000000&", 0, 13},
      {"&%", 0, 13},
      {"&H-%", 0, 13},
      {"&H-&", 0, 13},
  });
}

TEST(TextToNumber, ByteZeroEndsTheNumberLikeAnyOtherCharacter) {
  // The literals are split because "\02" would be read as one octal escape. The s suffix keeps the
  // bytes behind the zero, which a plain C string would lose.
  expectRows({{"1\0"
               "2"s,
               1},
              {"\0"
               "5"s,
               0},
              {"&H1\0"
               "F"s,
               1},
              {"1\0%"s, 1}});
}

// The "&H" prefix is not counted, nor are the blanks before it: 254 zeros and the 1 fill the 255
// characters, so the F after them is ignored and the result is 1.
TEST(TextToNumber, OnlyTwoHundredFiftyFiveCharactersAreExamined) {
  const std::string zeros253(253, '0');
  expectRows({
      {"1" + zeros253 + "%", 0, 13},   // the mark is the 255th character
      {"1" + zeros253 + "0%", 1e254},  // the mark would be the 256th
      {"1" + std::string(300, '0'), 1e254},
      {"1" + std::string(300, ' ') + "2", 1},
      {std::string(300, ' ') + "12%", 12},  // leading blanks are not counted
      {"&H" + std::string(254, '0') + "1F", 1},
      {std::string(300, ' ') + "&H" + std::string(253, '0') + "F", 15},
  });
}

// --- random decimal texts against the C library ---

// The text for strtod: the digits as the grammar uses them (18 significant ones; later
// digits before the point become zeros, later ones after it are dropped), a point and the
// capped exponent.
struct GeneratedNumber {
  std::string text;       // what textToNumber reads
  std::string canonical;  // what strtod reads
  bool nonzero = false;   // a digit other than 0 in the mantissa
  bool negative = false;
};

// Draws the number's parts first, then scatters blanks through them for text and separately
// rebuilds them for canonical. The parts hold at most 70 characters and text at most 142, so the
// 255-character limit never comes into play.
GeneratedNumber generate(std::mt19937& random) {
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
  auto digits = [&](int most) {
    // The length runs from 0 to most inclusive, so a mantissa or an exponent can have no digits at
    // all.
    std::string result(random() % (most + 1), '0');
    for (char& c : result) c = chance(20) ? '0' : static_cast<char>('0' + random() % 10);
    return result;
  };
  GeneratedNumber number;
  std::string parts;
  if (chance(40)) {
    const char sign = chance(50) ? '-' : '+';
    parts += sign;
    number.negative = sign == '-';
  }
  const std::string whole = digits(chance(20) ? 30 : 8);
  const bool point = chance(60);
  const std::string fraction = point ? digits(chance(20) ? 30 : 8) : "";
  parts += whole;
  if (point) parts += "." + fraction;
  std::string exponentText = "0";
  if (chance(50)) {
    parts += pick("EeDd");
    bool negativeExponent = false;
    if (chance(50)) {
      negativeExponent = chance(50);
      parts += negativeExponent ? '-' : '+';
    }
    std::string exponentDigits = digits(chance(10) ? 6 : 3);
    parts += exponentDigits;
    long value = 0;
    // Capping at each step keeps the value at 32767 once reached: 99999 becomes 32767, and a
    // further digit leaves it there. No digits give 0, matching "1E" read as 1.
    for (char c : exponentDigits) value = std::min(value * 10 + (c - '0'), 32767L);
    exponentText = (negativeExponent ? "-" : "") + std::to_string(value);
  }
  // Blanks at the start and between characters, and something after the number.
  for (char c : parts) {
    if (chance(10)) number.text += pick(" \t\r\n");
    number.text += c;
  }
  if (chance(50)) number.text.insert(0, 1, pick(" \t\n"));
  // "%" and "&" are left out because they can raise 13, which canonical has no way to express.
  if (chance(50)) number.text += pick("#!:x, -");

  number.nonzero = (whole + fraction).find_first_not_of('0') != std::string::npos;
  int significant = 0;
  // The count of significant digits carries over from one call to the next, so the whole part must
  // be passed before the fraction. Leading zeros are kept without being counted, which preserves
  // the places after the point.
  auto used = [&](const std::string& run, bool beforePoint) {
    std::string kept;
    for (char c : run) {
      if (significant > 0 || c != '0') ++significant;
      if (significant <= 18) {
        kept += c;
      } else if (beforePoint) {
        kept += '0';
      }
    }
    return kept;
  };
  // A statement of its own, since the operands of one long concatenation could be evaluated in
  // either order and the fraction might be counted first.
  const std::string usedWhole = used(whole, true);
  // The added zeros keep the text valid for strtod when a digit run is empty, without changing its
  // value: no digits at all give "0.0e0". The sign is left out and applied by the caller.
  number.canonical = "0" + usedWhole + "." + used(fraction, false) + "0e" + exponentText;
  return number;
}

TEST(TextToNumber, RandomDecimalTextsAgreeWithTheCLibrary) {
  std::mt19937 random(6060);
  int overflows = 0;
  int slowPaths = 0;
  for (int i = 0; i < 200000; ++i) {
    const GeneratedNumber number = generate(random);
    double expected = std::strtod(number.canonical.c_str(), nullptr);
    // Only a mantissa of zeros gives plus zero after a minus sign; an underflow keeps it.
    if (number.negative && number.nonzero) expected = -expected;
    const Outcome outcome = parse(number.text);
    // strtod returns infinity for a result too large for a double; the same number must raise 6
    // here.
    if (std::isinf(expected)) {
      ++overflows;
      ASSERT_EQ(outcome.code, 6) << number.text;
      continue;
    }
    if (number.canonical.size() > 24) ++slowPaths;
    ASSERT_EQ(outcome.code, kNoError) << number.text;
    ASSERT_TRUE(sameDouble(outcome.value, expected))
        << "text \"" << number.text << "\" canonical " << number.canonical;
  }
  // Guards against a generator that stops producing overflows or long digit runs, which would let
  // the loop pass without testing them.
  EXPECT_GT(overflows, 100);
  EXPECT_GT(slowPaths, 1000);
}

}  // namespace
}  // namespace korvelt
