/*
 * Pins the results of Single sums, quotients, stores from double and rounding to 16 bits at the
 * points where binary32 rounds, overflows or underflows. Expected values are mostly exact Singles,
 * many built from powers of two, or the same operation done in double and narrowed once. Operands
 * that must be refused go through raisedCode, whose result is compared with the run error number:
 * 6 for overflow, 11 for division by zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "runtime/numtext.h"
#include "testing/raised.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

// Expected from raisedCode when the call raises nothing, so one table can hold both outcomes.
constexpr int kNoError = 0;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kSmallestNormal = std::numeric_limits<float>::min();

TEST(SingleArithmetic, SumsAboveTwoToTheTwentyFourRoundToTheSingleGrid) {
  EXPECT_EQ(addSingles(16777216.0f, 1.0f, kTestSite), 16777216.0f);
  // From 2^24 to 2^25 Singles lie 2 apart, so 16777219 is a tie between 16777218 and 16777220 and
  // goes to the latter, whose significand is even.
  EXPECT_EQ(addSingles(16777216.0f, 3.0f, kTestSite), 16777220.0f);
  EXPECT_EQ(addSingles(16777215.0f, 1.0f, kTestSite), 16777216.0f);
}

TEST(SingleArithmetic, CountingByOneIsExactUpToTwoToTheTwentyFour) {
  Single count = 0;
  for (std::int32_t expected = 1; expected <= (1 << 24); ++expected) {
    count = addSingles(count, 1.0f, kTestSite);
    if (count != static_cast<float>(expected)) FAIL() << "count " << expected;
  }
  // The count is 2^24 here; 2^24 + 1 is a tie that falls back to 2^24, so a Single counter stands
  // still from this point.
  EXPECT_EQ(addSingles(count, 1.0f, kTestSite), count);
}

// Rounding the exact double result to a Single rounds once: a double holds every sum and
// quotient of two Singles closely enough that a second rounding cannot change the result.
TEST(SingleArithmetic, SumsAndQuotientsAreTheNearestSingle) {
  // The fixed seed repeats the same operands on each run with a given standard library.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  // Magnitudes stay between 2^-60 and 2^61, so b is never zero, quotients keep within 2^-121 to
  // 2^121, and no pair can overflow or leave a subnormal quotient.
  std::uniform_int_distribution<int> exponent(-60, 60);
  std::bernoulli_distribution negative(0.5);
  auto draw = [&] {
    const float value = std::ldexp(mantissa(random), exponent(random));
    return negative(random) ? -value : value;
  };
  for (int i = 0; i < 200000; ++i) {
    const float a = draw();
    const float b = draw();
    ASSERT_EQ(addSingles(a, b, kTestSite), static_cast<float>(double{a} + double{b}))
        << a << " + " << b;
    ASSERT_EQ(divideSingles(a, b, kTestSite), static_cast<float>(double{a} / double{b}))
        << a << " / " << b;
  }
}

TEST(SingleArithmetic, TiesGoToTheEvenSingle) {
  // 2^24 + 1 and 2^24 + 3 lie halfway between Singles.
  EXPECT_EQ(addSingles(16777216.0f, 1.0f, kTestSite), 16777216.0f);
  EXPECT_EQ(addSingles(16777218.0f, 1.0f, kTestSite), 16777220.0f);
  EXPECT_EQ(addSingles(1.0f, std::ldexp(1.0f, -24), kTestSite), 1.0f);
  // 1 + 2^-23 has an odd significand, so adding half its spacing goes up to 1 + 2^-22, while the
  // same addend on 1.0 goes back down.
  EXPECT_EQ(addSingles(std::nextafter(1.0f, 2.0f), std::ldexp(1.0f, -24), kTestSite),
            std::nextafter(std::nextafter(1.0f, 2.0f), 2.0f));
}

struct FailureCase {
  const char* name;
  float a;
  float b;
  int sumCode;
  int quotientCode;
};

TEST(SingleArithmetic, ResultsBeyondTheRangeOrByZeroRaise) {
  // The largest Single has an ulp of 2^104. Adding 2^103 lands on the tie that rounds to infinity
  // and raises; adding 2^102 rounds back. Zero by zero gives 11 rather than 6 because the divisor
  // is tested before a NaN quotient can be formed.
  const FailureCase cases[] = {
      {"largest plus largest", kLargest, kLargest, 6, kNoError},
      {"largest plus half an ulp", kLargest, std::ldexp(1.0f, 103), 6, kNoError},
      {"largest plus less than half an ulp", kLargest, std::ldexp(1.0f, 102), kNoError, kNoError},
      {"largest by a half", kLargest, 0.5f, kNoError, 6},
      {"negative largest by a half", -kLargest, 0.5f, kNoError, 6},
      {"one by zero", 1.0f, 0.0f, kNoError, 11},
      {"one by negative zero", 1.0f, -0.0f, kNoError, 11},
      {"zero by zero", 0.0f, 0.0f, kNoError, 11},
  };
  for (const FailureCase& row : cases) {
    EXPECT_EQ(raisedCode([&] { addSingles(row.a, row.b, kTestSite); }), row.sumCode) << row.name;
    EXPECT_EQ(raisedCode([&] { divideSingles(row.a, row.b, kTestSite); }), row.quotientCode)
        << row.name;
  }
}

TEST(SingleArithmetic, UnderflowGivesSubnormalsOrZeroSilently) {
  EXPECT_EQ(divideSingles(kSmallestNormal, 4.0f, kTestSite), std::ldexp(kSmallestNormal, -2));
  // 2^-149 / 2 is a tie between zero and the smallest subnormal, and zero is the even one.
  EXPECT_EQ(divideSingles(std::numeric_limits<float>::denorm_min(), 2.0f, kTestSite), 0.0f);
  EXPECT_EQ(divideSingles(kSmallestNormal, kLargest, kTestSite), 0.0f);
  // The two operands are neighbours 2^-149 apart; a unit set to flush subnormals to zero would
  // fail here.
  EXPECT_EQ(addSingles(kSmallestNormal, -std::nextafter(kSmallestNormal, 0.0f), kTestSite),
            std::numeric_limits<float>::denorm_min());
}

TEST(SingleStore, RoundsToTheNearestSingle) {
  // Singles near 9e9 lie 1024 apart and 9e9 / 1024 is 8789062.5, a tie that goes to 8789062 *
  // 1024.
  EXPECT_EQ(storeSingle(9e9, kTestSite), 8999999488.0f);
  EXPECT_EQ(storeSingle(42.0, kTestSite), 42.0f);
  EXPECT_EQ(storeSingle(0.1, kTestSite), 0.1f);
  EXPECT_EQ(storeSingle(1.0 + std::ldexp(1.0, -24), kTestSite), 1.0f);  // a tie, to even
  EXPECT_EQ(storeSingle(1.0 + std::ldexp(3.0, -24), kTestSite), 1.0f + std::ldexp(1.0f, -22));
  EXPECT_EQ(storeSingle(-0.0, kTestSite), 0.0f);
  // -0.0 compares equal to 0.0, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(storeSingle(-0.0, kTestSite)));
}

TEST(SingleStore, RaisesFromTheMagnitudeThatRoundsBeyondTheLargestSingle) {
  // Equals 2^128 - 2^103, halfway from the largest Single to 2^128; the double just below it still
  // rounds down to kLargest.
  const double limit = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  EXPECT_EQ(storeSingle(std::nextafter(limit, 0.0), kTestSite), kLargest);
  EXPECT_EQ(storeSingle(-std::nextafter(limit, 0.0), kTestSite), -kLargest);
  const double refused[] = {limit,
                            -limit,
                            1e39,
                            -1e300,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  // NaN is refused as well, since storeSingle raises unless the magnitude compares below its
  // limit.
  for (double value : refused) {
    EXPECT_EQ(raisedCode([&] { storeSingle(value, kTestSite); }), 6) << value;
  }
}

TEST(SingleStore, TinyValuesBecomeSubnormalsOrZeroSilently) {
  EXPECT_EQ(storeSingle(1e-50, kTestSite), 0.0f);
  EXPECT_EQ(storeSingle(std::ldexp(1.0, -149), kTestSite),
            std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(storeSingle(std::ldexp(1.0, -150), kTestSite), 0.0f);  // a tie, to even
  // Three quarters of the smallest subnormal is nearer to it than to zero.
  EXPECT_EQ(storeSingle(std::ldexp(1.5, -150), kTestSite),
            std::numeric_limits<float>::denorm_min());
}

struct RoundingCase {
  float value;
  int expected;  // or the RunError code when `raises`
  bool raises;
};

TEST(RoundToInteger, HalvesGoToEvenAndTheSixteenBitRangeHolds) {
  // 0.49999997 is the Single just below a half; adding 0.5 and truncating would give 1. -32768.504
  // reads as the Single next below -32768.5, the lowest value accepted, and 32767.5 is refused
  // because its tie would go to 32768.
  const RoundingCase cases[] = {
      {2.5f, 2, false},           {3.5f, 4, false},           {-2.5f, -2, false},
      {0.5f, 0, false},           {1.5f, 2, false},           {-0.5f, 0, false},
      {0.49999997f, 0, false},    {2.5000002f, 3, false},     {32767.0f, 32767, false},
      {32767.4f, 32767, false},   {32767.5f, 6, true},        {32768.0f, 6, true},
      {-32768.0f, -32768, false}, {-32768.5f, -32768, false}, {-32768.504f, 6, true},
      {-32769.0f, 6, true},       {1e10f, 6, true},           {-kLargest, 6, true},
  };
  for (const RoundingCase& row : cases) {
    if (row.raises) {
      EXPECT_EQ(raisedCode([&] { roundToInteger(row.value, kTestSite); }), row.expected)
          << row.value;
    } else {
      EXPECT_EQ(roundToInteger(row.value, kTestSite), row.expected) << row.value;
    }
  }
}

TEST(RoundToInteger, EveryCountUpTo32767AndThenOverflow) {
  Single count = 0;
  for (int expected = 0; expected <= 32767; ++expected) {
    ASSERT_EQ(roundToInteger(count, kTestSite), expected);
    count = addSingles(count, 1.0f, kTestSite);
  }
  // The last pass added one after its check, so the count is 32768 here.
  EXPECT_EQ(raisedCode([&] { roundToInteger(count, kTestSite); }), 6);
}

}  // namespace
}  // namespace korvelt
