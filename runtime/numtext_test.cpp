/*
 * Checks the number services through a live run, where textToNumber and numberToText draw on the
 * run's string space and prepareFloatUnit writes to its system. The fixture builds a fresh fake
 * system and run for each test, and leaveFree fills the pool so that a request can be set exactly
 * at its room or one byte short of it. Comparing used() before and after then shows whether room
 * was given back.
 */
#include "runtime/numtext.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/runstate.h"
#include "testing/fakedos.h"
#include "testing/raised.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

class NumberTextInARun : public ::testing::Test {
 protected:
  // Leaves exactly `bytes` free in the pool.
  void leaveFree(std::size_t bytes) {
    // The pool must still have at least `bytes` free. No value owns the room taken here, so a test
    // can free some of it again with give().
    stringSpace().take(stringSpace().available() - bytes, kTestSite);
  }

  // Declared before run, which keeps a reference to it and is destroyed first.
  FakeDos dos;
  ScopedRun run{dos};
};

TEST_F(NumberTextInARun, TextToNumberHoldsRoomForItsCopyOnlyWhileItReads) {
  TextValue field;
  assign(field, "12", kTestSite);  // 4 bytes; the copy with its byte 0 takes 6 more
  leaveFree(6);
  const std::size_t used = stringSpace().used();
  EXPECT_EQ(textToNumber(field, kTestSite), 12.0);
  EXPECT_EQ(stringSpace().used(), used);
  EXPECT_EQ(field.view(), "12");
}

TEST_F(NumberTextInARun, TextToNumberRaisesOutOfStringSpaceWhenTheCopyDoesNotFit) {
  TextValue field;
  assign(field, "12", kTestSite);
  // One byte less than the 6 that the copy needs.
  leaveFree(5);
  const std::size_t used = stringSpace().used();
  EXPECT_EQ(raisedCode([&] { textToNumber(field, kTestSite); }), 14);
  EXPECT_EQ(stringSpace().used(), used);
}

TEST_F(NumberTextInARun, TextToNumberOfAnEmptyFieldStillTakesRoomForItsByteZero) {
  leaveFree(StringSpace::chargeFor(1) - 1);
  EXPECT_EQ(raisedCode([&] { textToNumber(TextValue(), kTestSite); }), 14);
  // This byte brings the free room up to exactly chargeFor(1), so the same call now fits.
  stringSpace().give(1);
  EXPECT_EQ(textToNumber(TextValue(), kTestSite), 0.0);
}

TEST_F(NumberTextInARun, TextToNumberGivesTheCopyBackWhenItRaises) {
  const std::size_t used = stringSpace().used();
  // The refused type mark raises 13 while the working copy is alive; unwinding runs its
  // destructor, which gives the room back.
  EXPECT_EQ(raisedCode([] { textToNumber("1.%", kTestSite); }), 13);
  EXPECT_EQ(stringSpace().used(), used);
}

TEST_F(NumberTextInARun, TextToNumberReleasesATemporaryArgument) {
  EXPECT_EQ(textToNumber(TextValue::fromBytes(" 45", kTestSite), kTestSite), 45.0);
  EXPECT_EQ(stringSpace().used(), 0u);
  EXPECT_EQ(stringSpace().temporaries(), 0);
}

TEST_F(NumberTextInARun, NumberToTextGivesANewValueInThePool) {
  TextValue text = numberToText(1.5f, kTestSite);
  EXPECT_EQ(text.view(), " 1.5");
  EXPECT_TRUE(text.isTemporary());
  EXPECT_EQ(stringSpace().used(), StringSpace::chargeFor(4));
}

TEST_F(NumberTextInARun, NumberToTextRaisesOutOfStringSpaceWhenItDoesNotFit) {
  leaveFree(StringSpace::chargeFor(4) - 1);
  EXPECT_EQ(raisedCode([] { numberToText(1.5f, kTestSite); }), 14);
  stringSpace().give(1);
  EXPECT_EQ(numberToText(1.5f, kTestSite).view(), " 1.5");
}

TEST_F(NumberTextInARun, PrepareFloatUnitLooksAtTheEnvironmentOfTheRun) {
  dos.environmentStrings = {"COMSPEC=C:\\COMMAND.COM", "NO87=  No coprocessor"};
  prepareFloatUnit();
  EXPECT_TRUE(currentRun().floatUnit.emulated);
  EXPECT_EQ(dos.standardOutput, "No coprocessor\r\n");
  restoreFloatUnit();
  EXPECT_EQ(dos.standardOutput, "No coprocessor\r\n");
}

}  // namespace
}  // namespace korvelt
