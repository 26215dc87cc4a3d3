/*
 * Compares the short path for fields of up to three bytes with textToNumber, both as a double and
 * after storing in a Single. Each conversion becomes an Outcome, either the bits of its result or
 * the code it raised, so that values and failures are compared in one way. Two tests generate
 * large sets of fields and feed them to expectSameForAll; the last one pins a few fields to fixed
 * results, which agreement alone would not do.
 */
#include "runtime/shortnumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runstate.h"
#include "testing/fakedos.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

// What a conversion gives: the bits of the double (so that -0 and +0 differ), or the code.
struct Outcome {
  std::uint64_t bits = 0;
  std::optional<ErrorCode> code;
  bool operator==(const Outcome&) const = default;
};

template <class Convert>
Outcome outcomeOf(Convert convert) {
  // A failure leaves bits at 0, so two failures are equal when their codes are. The offset is not
  // compared, and an exception other than RunError passes through.
  try {
    return {std::bit_cast<std::uint64_t>(convert()), std::nullopt};
  } catch (const RunError& error) {
    return {0, error.code()};
  }
}

Outcome ofTextToNumber(const std::string& text) {
  return outcomeOf([&] { return textToNumber(std::string_view(text), kTestSite); });
}

// A view of the string's own bytes, valid only while `text` lives unchanged.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Outcome ofShortNumber(const std::string& text) {
  return outcomeOf([&] { return parseShortNumber(bytesOf(text), kTestSite); });
}

// Stored in a Single, as the scan keeps the minutes: widened back to a double to compare.
Outcome ofStoredTextToNumber(const std::string& text) {
  return outcomeOf([&] {
    return double{storeSingle(textToNumber(std::string_view(text), kTestSite), kTestSite)};
  });
}

Outcome ofStoredShortNumber(const std::string& text) {
  return outcomeOf([&] { return double{storedShortNumber(bytesOf(text), kTestSite, kTestSite)}; });
}

// Every byte that the grammar of number text gives a part to, and a few it does not.
const std::string kTelling =
    std::string("\0\t\n\r\x1a ", 6) + "0123456789.+-EeDdHhOoAaFf&%#!:,x\xff";

void expectSameForAll(const std::vector<std::string>& texts) {
  // textToNumber takes its working copy from the pool of the current run, so there has to be one.
  FakeDos dos;
  ScopedRun run(dos);
  for (const std::string& text : texts) {
    // ASSERT leaves the function at the first field that differs, instead of reporting each one of
    // thousands.
    ASSERT_EQ(ofShortNumber(text), ofTextToNumber(text)) << "field \"" << text << "\"";
    ASSERT_EQ(ofStoredShortNumber(text), ofStoredTextToNumber(text)) << "field \"" << text << "\"";
  }
}

TEST(ShortNumber, AgreesWithTextToNumberOnEveryFieldOfTellingBytes) {
  // kTelling holds 39 bytes, so the loops give 1 + 39 + 1521 + 59319 = 60880 fields, from the
  // empty one to full length.
  std::vector<std::string> texts = {""};
  for (char a : kTelling) {
    texts.push_back(std::string(1, a));
    for (char b : kTelling) {
      texts.push_back(std::string{a, b});
      for (char c : kTelling) texts.push_back(std::string{a, b, c});
    }
  }
  expectSameForAll(texts);
}

TEST(ShortNumber, AgreesWithTextToNumberWhateverByteStandsAnywhere) {
  const std::string digitsAndBlanks = " \t0123456789";
  std::vector<std::string> texts;
  // Each byte value gives 1 field alone, 24 pairs and 432 triples, 457 in all, with the byte in
  // every position and digits or blanks around it.
  for (int any = 0; any < 256; ++any) {
    const char byte = static_cast<char>(any);
    texts.push_back(std::string(1, byte));
    for (char other : digitsAndBlanks) {
      texts.push_back(std::string{byte, other});
      texts.push_back(std::string{other, byte});
      for (char third : digitsAndBlanks) {
        texts.push_back(std::string{byte, other, third});
        texts.push_back(std::string{other, byte, third});
        texts.push_back(std::string{other, third, byte});
      }
    }
  }
  expectSameForAll(texts);
}

TEST(ShortNumber, TheFieldsOfALogAsTheyCome) {
  FakeDos dos;
  ScopedRun run(dos);
  struct Row {
    std::string field;
    Outcome outcome;
  };
  // In "1 2" the blank is skipped, so the value goes from 1 to 1 * 10 + 2 = 12. "9E9" and " %5"
  // hold other bytes and go on to parseNumber.
  const std::vector<Row> rows = {
      {" 30", {std::bit_cast<std::uint64_t>(30.0), std::nullopt}},
      {"1 2", {std::bit_cast<std::uint64_t>(12.0), std::nullopt}},
      {"", {std::bit_cast<std::uint64_t>(0.0), std::nullopt}},
      {"9E9", {std::bit_cast<std::uint64_t>(9e9), std::nullopt}},
      {" %5", {0, ErrorCode::typeMismatch}},
  };
  for (const Row& row : rows) EXPECT_EQ(ofShortNumber(row.field), row.outcome) << row.field;
}

}  // namespace
}  // namespace korvelt
