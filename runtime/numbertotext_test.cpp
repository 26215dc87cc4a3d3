/*
 * Checks the text of formatSingle in two ways: against tables of written-out expectations, and
 * against a second route that shares none of its integer arithmetic. On that route exactDecimal
 * takes the digits from snprintf, and referenceText rounds them and lays them out as fixed or
 * exponent form. The digits must have lost their trailing zeros before referenceText sees them,
 * because it takes their count as the number of significant digits. sampleValues feeds the
 * comparison in the normal run, while a disabled test walks through every finite bit pattern on
 * several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/numtext.h"

namespace korvelt {
namespace {

// --- an independent way to the same text ---

// glibc's printf writes the decimal value of a double rounded correctly at the last place
// it prints. Thirty places keep the first eight digits exact unless the places after the
// eighth print as zeros (a carry may have come from beyond them, or the value ends there);
// then 120 places write every digit of a Single's expansion, which has at most 112.
struct ExactDecimal {
  std::string digits;  // the first eight are exact; no trailing zeros
  int exponent = 0;    // the power of ten of the first digit
};

// Needs a finite value and at least one place, since the split relies on a point at index 1 and on
// an 'e'. 12.5 with 3 places prints as "1.250e+01" and gives digits "1250" and exponent 1. The
// sign is dropped first so that index 0 is a digit, and 120 places still fit the buffer.
ExactDecimal printedDecimal(float value, int places) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%.*e", places, std::fabs(double{value}));
  const std::string text(buffer);
  const std::size_t letter = text.find('e');
  return {text.substr(0, 1) + text.substr(2, letter - 2), std::stoi(text.substr(letter + 1))};
}

ExactDecimal exactDecimal(float value) {
  ExactDecimal exact = printedDecimal(value, 30);
  // 123456.25 prints as 12345625 followed by zeros, so it is printed again in full; 1/3 has other
  // digits there and keeps the short print.
  if (exact.digits.find_first_not_of('0', 8) == std::string::npos) {
    exact = printedDecimal(value, 120);
  }
  // For zero nothing but '0' is found, npos + 1 wraps to 0 and the digits become empty;
  // referenceText returns for zero before it reads them.
  exact.digits.erase(exact.digits.find_last_not_of('0') + 1);
  return exact;
}

// Half up to seven digits on the digit string, then the fixed or the exponent form.
std::string referenceText(float value, ExactDecimal exact) {
  if (value == 0) return " 0";
  const std::string sign = std::signbit(value) ? "-" : " ";
  std::string kept = exact.digits.substr(0, 7);
  if (exact.digits.size() > 7 && exact.digits[7] >= '5') {
    // The carry runs left through the nines. 9999999.5 has the digits 99999995: all seven kept
    // nines turn to 0, a 1 goes in front and the exponent rises from 6 to 7, which ends as 1E+07.
    int at = static_cast<int>(kept.size()) - 1;
    while (at >= 0 && kept[at] == '9') kept[at--] = '0';
    if (at < 0) {
      kept.insert(0, "1");
      ++exact.exponent;
    } else {
      ++kept[at];
    }
  }
  // Rounding can leave new zeros at the end, and they would count as digits when the form is
  // chosen. The first digit is not 0 here, so at least one digit stays.
  kept.erase(kept.find_last_not_of('0') + 1);
  const int count = static_cast<int>(kept.size());
  const int first = exact.exponent;
  const int last = first - count + 1;
  // The last digit may stand at most seven places after the point, and at most seven digits before
  // it. .0000012 has first -6 and last -7 and stays fixed; 1.2E-07 has last -8 and does not.
  if (last >= -7 && first + 1 <= 7) {
    if (first < 0) return sign + "." + std::string(-first - 1, '0') + kept;
    std::string whole = kept.substr(0, first + 1);
    // Fills up a whole number whose zeros were stripped: 1200000 arrives as "12" with first 6 and
    // is widened to seven digits.
    whole.resize(first + 1, '0');
    // The test on count is needed because substr throws when it starts beyond the end, as it would
    // for "12" with first 6.
    const std::string fraction = count > first + 1 ? kept.substr(first + 1) : "";
    return sign + whole + (fraction.empty() ? "" : "." + fraction);
  }
  const int magnitude = std::abs(first);
  return sign + kept.substr(0, 1) + (count > 1 ? "." + kept.substr(1) : "") + "E" +
         (first < 0 ? "-" : "+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
}

std::string textOf(float value) { return std::string(formatSingle(value).view()); }
float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }
// An exponent field of all ones marks the infinities and NaNs, which have no decimal digits to
// compare.
bool isFinite(std::uint32_t bits) { return ((bits >> 23) & 0xFF) != 0xFF; }

// --- the rules, row by row ---

struct TextCase {
  const char* name;
  float value;
  const char* text;
};

// The expected texts follow the stored Single, not the literal. 9E9 is stored as 8999999488, whose
// eighth digit is 4, so it gives 8.999999E+09.
TEST(NumberToText, WritesEachValueOfTheTable) {
  const TextCase cases[] = {
      {"zero", 0.0f, " 0"},
      {"negative zero", -0.0f, " 0"},
      {"one", 1.0f, " 1"},
      {"42", 42.0f, " 42"},
      {"90", 90.0f, " 90"},
      {"-5", -5.0f, "-5"},
      {"-1234.5", -1234.5f, "-1234.5"},
      {"0.5", 0.5f, " .5"},
      {"1.5", 1.5f, " 1.5"},
      {"nearest 42/60", 42.0f / 60.0f, " .7"},
      {"nearest 7/60", 7.0f / 60.0f, " .1166667"},
      {"nearest 1/3", 1.0f / 3.0f, " .3333333"},
      {"nearest 2/3", 2.0f / 3.0f, " .6666667"},
      {"nearest 0.05", 0.05f, " .05"},
      {"nearest 0.001", 0.001f, " .001"},
      {"nearest 0.0001", 0.0001f, " .0001"},
      {"nearest 1E-7", 1e-7f, " .0000001"},
      {"nearest 1.5E-7", 1.5e-7f, " 1.5E-07"},
      {"nearest 0.1234567", 0.1234567f, " .1234567"},
      {"nearest 0.01234567", 0.01234567f, " 1.234567E-02"},
      {"nearest 1/60", 1.0f / 60.0f, " 1.666667E-02"},
      {"nearest 100/60", 100.0f / 60.0f, " 1.666667"},
      {"nearest 123.45", 123.45f, " 123.45"},
      {"nearest 1234.5/60", 1234.5f / 60.0f, " 20.575"},
      {"123456.25, a tie", 123456.25f, " 123456.3"},
      {"1234566.5, a tie", 1234566.5f, " 1234567"},
      {"1234567", 1234567.0f, " 1234567"},
      {"9999999", 9999999.0f, " 9999999"},
      {"10000000", 10000000.0f, " 1E+07"},
      {"12345678", 12345678.0f, " 1.234568E+07"},
      {"16777216", 16777216.0f, " 1.677722E+07"},
      {"nearest 9E9", 9e9f, " 8.999999E+09"},
      {"nearest 3.4E38", 3.4e38f, " 3.4E+38"},
      {"smallest positive", std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
  };
  for (const TextCase& row : cases) EXPECT_EQ(textOf(row.value), row.text) << row.name;
}

TEST(NumberToText, EdgesOfTheFixedForm) {
  const TextCase cases[] = {
      {"ties go away from zero when negative", -1234566.5f, "-1234567"},
      {"seven nines carry one place up", 9999999.5f, " 1E+07"},
      {"the Single just below ten", std::nextafter(10.0f, 0.0f), " 9.999999"},
      {"the Single just below one", std::nextafter(1.0f, 0.0f), " .9999999"},
      {"the largest Single", std::numeric_limits<float>::max(), " 3.402823E+38"},
      {"the smallest normal Single", std::numeric_limits<float>::min(), " 1.175494E-38"},
      {"a last digit seven places after the point", 0.0000012f, " .0000012"},
      {"a last digit eight places after the point", 0.00000012f, " 1.2E-07"},
      {"nearest 0.01 is fixed", 0.01f, " .01"},
      {"trailing zeros of a whole number", 1200000.0f, " 1200000"},
      {"nearest 1E-8 is an exponent form", 1e-8f, " 1E-08"},
      {"negative exponent form", -1.5e-7f, "-1.5E-07"},
      {"negative large", -12345678.0f, "-1.234568E+07"},
      {"a point among the digits", 12.125f, " 12.125"},
  };
  for (const TextCase& row : cases) EXPECT_EQ(textOf(row.value), row.text) << row.name;
}

// Whole numbers this small are exact in a Single and have at most five digits, so no rounding may
// show.
TEST(NumberToText, EveryCountUpTo32767IsItsWholeNumber) {
  for (int count = 0; count <= 32767; ++count) {
    ASSERT_EQ(textOf(static_cast<float>(count)), " " + std::to_string(count));
  }
}

// The longest form is a sign, seven digits, a point, E, the exponent's sign and two exponent
// digits, 13 in all.
TEST(NumberToText, TextsFitThirteenBytes) {
  EXPECT_EQ(textOf(-1.0f / 3e30f).size(), 13u);
  EXPECT_EQ(textOf(-std::numeric_limits<float>::denorm_min()), "-1.401298E-45");
}

// --- checked against the independent way ---

// Values spread over every exponent: random patterns, powers of ten with their neighbours,
// and ties, whose exact decimal ends in 5 at the eighth significant digit.
std::vector<float> sampleValues() {
  std::vector<float> values;
  // The fixed seed gives the same patterns on each run, so a failure can be repeated.
  std::mt19937 random(1991);
  while (values.size() < 1000000) {
    const auto bits = static_cast<std::uint32_t>(random());
    if (isFinite(bits)) values.push_back(fromBits(bits));
  }
  for (int power = -45; power <= 38; ++power) {
    const std::uint32_t centre =
        bitsOf(std::strtof(("1e" + std::to_string(power)).c_str(), nullptr));
    for (std::uint32_t bits = centre - 3; bits <= centre + 3; ++bits) {
      values.push_back(fromBits(bits));
      values.push_back(-fromBits(bits));
    }
  }
  // N * 2^-k with N odd has the exact decimal N * 5^k * 10^-k, which ends in 5; with eight
  // digits in N * 5^k the 5 is the eighth significant digit.
  for (int k = 0; k <= 11; ++k) {
    const std::uint64_t five = static_cast<std::uint64_t>(std::pow(5.0, k));
    const std::uint64_t low = (10000000 + five - 1) / five;
    // The cap of 2^24 keeps n exact as a float, and ldexp then only moves the exponent, so the tie
    // is not rounded away.
    const std::uint64_t high = std::min<std::uint64_t>(100000000 / five, 1u << 24);
    const std::uint64_t step = std::max<std::uint64_t>(1, (high - low) / 5000) | 1;
    for (std::uint64_t n = low | 1; n < high; n += step) {
      if (k == 0 && n % 5 != 0) continue;
      const float tie = std::ldexp(static_cast<float>(n), -k);
      // The neighbours catch a wrong decision right beside the tie: 123456.25 goes up to 123456.3,
      // but the Single below it, 123456.2421875, goes down to 123456.2.
      for (float value : {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 1e30f), -tie}) {
        values.push_back(value);
      }
    }
  }
  return values;
}

TEST(NumberToText, AgreesWithTheExactDecimalOverAMillionSingles) {
  const std::vector<float> values = sampleValues();
  ASSERT_GT(values.size(), 1000000u);
  int ties = 0;
  for (float value : values) {
    const ExactDecimal exact = exactDecimal(value);
    if (exact.digits.size() == 8 && exact.digits[7] == '5') ++ties;
    ASSERT_EQ(textOf(value), referenceText(value, exact)) << "bits " << std::hex << bitsOf(value);
  }
  // Guards the sample itself: without enough exact ties the comparison could pass and hardly test
  // the half-up rule.
  EXPECT_GT(ties, 10000);
}

// Opt-in: --gtest_also_run_disabled_tests --gtest_filter='*EveryFiniteSingle*'
TEST(NumberToText, DISABLED_AgreesWithTheExactDecimalForEveryFiniteSingle) {
  const auto started = std::chrono::steady_clock::now();
  // hardware_concurrency may return 0, and at least one thread has to run.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint32_t> firstMismatch{0};
  std::vector<std::thread> threads;
  for (unsigned worker = 0; worker < workers; ++worker) {
    // worker is captured by value because the loop goes on changing it; the counters are shared by
    // reference and outlive the threads, which are joined below.
    threads.emplace_back([&, worker] {
      std::uint64_t done = 0;
      // Each thread takes every workers-th pattern from its own start, so with 8 threads number 3
      // checks 3, 11, 19 and so on, with no overlap. The 64-bit counter can pass 2^32 and end the
      // loop, where a 32-bit one would wrap.
      for (std::uint64_t pattern = worker; pattern < kPatterns; pattern += workers) {
        const auto bits = static_cast<std::uint32_t>(pattern);
        if (!isFinite(bits)) continue;
        ++done;
        const float value = fromBits(bits);
        // Only one thread can see the count at 0, so firstMismatch is written once. It is the
        // first one met in time, not necessarily the lowest pattern.
        if (textOf(value) != referenceText(value, exactDecimal(value)) && mismatches++ == 0) {
          firstMismatch = bits;
        }
      }
      checked += done;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("checked %llu finite Singles on %u threads in %.1f s\n",
              static_cast<unsigned long long>(checked.load()), workers, took.count());
  // Two signs times 2^23 mantissas under the all-ones exponent make 2^24 patterns that are
  // skipped; a different total means the threads left out or repeated some.
  EXPECT_EQ(checked.load(), kPatterns - (std::uint64_t{1} << 24));
  EXPECT_EQ(mismatches.load(), 0u) << "first at bits " << std::hex << firstMismatch.load();
}

}  // namespace
}  // namespace korvelt
