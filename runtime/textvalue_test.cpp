/*
 * Checks the text operations against the pool they charge: their results, their error codes, and
 * what stays counted after success or failure. The fixture holds a run over a FakeDos, and
 * poolState reads the bytes in use and the live temporaries from the current run's pool, so a test
 * can compare a snapshot taken before an operation with one taken after it. raisedBy turns a
 * raised error into an optional code that is compared with the expected one. Many cases work close
 * to the capacity, with variableOf and fillPoolLeaving setting how much room is left, so their
 * lengths are tied to the charge rule.
 */
#include "runtime/textvalue.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runstate.h"
#include "testing/fakedos.h"
#include "testing/raised.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

constexpr ErrorCode kIllegal = ErrorCode::illegalFunctionCall;
constexpr ErrorCode kOutOfSpace = ErrorCode::outOfStringSpace;
constexpr ErrorCode kTooComplex = ErrorCode::stringFormulaTooComplex;

// What the pool holds: the bytes in use and the live temporaries.
struct PoolState {
  std::size_t used;
  int temporaries;
  bool operator==(const PoolState&) const = default;
};

// Lets a failed comparison of two states print both numbers in readable form.
std::ostream& operator<<(std::ostream& out, const PoolState& state) {
  return out << "{used " << state.used << ", temporaries " << state.temporaries << "}";
}

PoolState poolState() { return {stringSpace().used(), stringSpace().temporaries()}; }

// A variable holding `bytes`.
TextValue variableOf(std::string_view bytes) {
  TextValue variable;
  // assign copies the literal without needing a place among the temporaries, so this helper also
  // works in tests that already hold 20 of them.
  assign(variable, bytes, kTestSite);
  return variable;
}

class TextValueTest : public ::testing::Test {
 protected:
  StringSpace& pool() { return stringSpace(); }

  // Fills the pool with variables until exactly `free` bytes are left; the amount to take
  // must be even and not 2, as every charge is.
  void fillPoolLeaving(std::size_t free) {
    // The subtraction is unsigned, so `free` must not exceed what is available now. A failed
    // assertion here leaves only this helper; the calling test goes on with the failure recorded.
    std::size_t toTake = pool().available() - free;
    ASSERT_TRUE(toTake % 2 == 0 && toTake != 2) << toTake;
    while (toTake > 0) {
      // Taking 30,002 only from amounts above 30,004 keeps the rest from ever being 2, which no
      // value can charge: 30,006 leaves 4, while 30,004 is taken whole. Leaving 600 of an
      // untouched pool takes 60,466 bytes, as 30,002 + 30,002 + 462.
      const std::size_t charge = toTake > 30004 ? 30002 : toTake;
      // A charge is even and at least 4, so a text two bytes shorter than it is charged exactly
      // that much: 460 bytes take 462.
      filler_.push_back(variableOf(std::string(charge - 2, 'f')));
      toTake -= charge;
    }
    ASSERT_EQ(pool().available(), free);
  }

  FakeDos dos;
  ScopedRun run{dos};

 private:
  // Declared after run and therefore destroyed before it, so the fillers give their room back
  // while the run they were charged to still exists.
  std::vector<TextValue> filler_;
};

// --- the pool ---

TEST_F(TextValueTest, ALiveValueTakesItsLengthPlusTwoMadeEven) {
  // An odd length and the even one after it share a charge: 3 and 4 bytes both take 6, 255 and 256
  // both take 258. The longest text, 32,767 bytes, takes 32,770, more than its length plus two
  // because of the rounding.
  const struct {
    std::size_t length;
    std::size_t charge;
  } cases[] = {{0, 0},   {1, 4},     {2, 4},     {3, 6},         {4, 6},
               {12, 14}, {255, 258}, {256, 258}, {32766, 32768}, {32767, 32770}};
  for (const auto& c : cases) {
    EXPECT_EQ(StringSpace::chargeFor(c.length), c.charge) << c.length;
    // The same length is charged once as a temporary and once as a variable, with a release
    // between them, so each reading of used() stands for one value alone.
    TextValue temporary = TextValue::fromBytes(std::string(c.length, 't'), kTestSite);
    EXPECT_EQ(pool().used(), c.charge) << c.length;
    temporary.release();
    TextValue variable = variableOf(std::string(c.length, 'v'));
    EXPECT_EQ(pool().used(), c.charge) << c.length;
    variable.release();
    EXPECT_EQ(pool().used(), 0u) << c.length;
  }
}

TEST_F(TextValueTest, TheEmptyValueAndLiteralsTakeNoRoom) {
  TextValue variable = variableOf("");
  EXPECT_EQ(findText("Time Logged: 45", "Logged"), 6);
  // The three empty results keep their names so that they are still alive when the pool is read.
  // The zero then shows that they cost nothing, not that they were already released.
  TextValue joined = concat("", "", kTestSite);
  TextValue none = repeatChar(0, "-", kTestSite);
  TextValue past = substring("abc", 4, 1, kTestSite);
  EXPECT_EQ(pool().used(), 0u);
  assign(variable, "Time Logged:", kTestSite);
  EXPECT_EQ(pool().used(), 14u);
}

TEST_F(TextValueTest, ARequestIsRefusedExactlyWhenItWouldPassTheCapacity) {
  // The counter is tested here with plain byte counts: take does no rounding, so odd requests such
  // as 5 are legal at this level. In the last row 2 bytes are left, fewer than the smallest charge
  // of a non-empty value, which is 4.
  const struct {
    std::size_t capacity, takenBefore, request;
    bool fits;
  } cases[] = {
      {100, 96, 4, true},
      {100, 96, 5, false},
      {100, 99, 1, true},
      {100, 100, 0, true},
      {100, 100, 1, false},
      {kStringSpaceBytes, 0, 61066, true},
      {kStringSpaceBytes, 0, 61067, false},
      {kStringSpaceBytes, 61064, 4, false},
  };
  for (const auto& c : cases) {
    StringSpace space(c.capacity);
    space.take(c.takenBefore, kTestSite);
    EXPECT_EQ(space.fits(c.request), c.fits) << c.takenBefore << " + " << c.request;
    // The request is really made after fits was asked, so the table also shows that take agrees
    // with fits and that a refused request leaves used() where it was.
    const std::optional<ErrorCode> error = raisedBy([&] { space.take(c.request, kTestSite); });
    EXPECT_EQ(error, c.fits ? std::nullopt : std::optional(kOutOfSpace));
    EXPECT_EQ(space.used(), c.fits ? c.takenBefore + c.request : c.takenBefore);
  }
}

TEST_F(TextValueTest, TheLastBytesOfThePoolGoToAValueThatNeedsThemAll) {
  fillPoolLeaving(6);
  EXPECT_EQ(raisedBy([] { TextValue::fromBytes("fifth", kTestSite); }), kOutOfSpace);  // takes 8
  TextValue four = TextValue::fromBytes("four", kTestSite);                            // takes 6
  EXPECT_EQ(pool().available(), 0u);
  EXPECT_EQ(raisedBy([] { charFromCode(65, kTestSite); }), kOutOfSpace);
  four.release();
  // Three bytes are charged 6 just as four are, so this text also fills the gap to the last byte.
  TextValue three = TextValue::fromBytes("abc", kTestSite);
  EXPECT_EQ(pool().available(), 0u);
}

TEST_F(TextValueTest, AChannelRecordThatDoesNotFitIsOutOfMemory) {
  fillPoolLeaving(600);
  // One byte too many gives 7, not the 14 of a text, and takes nothing. The record that does fit
  // draws on the same counter, which is why a single character then finds no room until the 600
  // bytes are given back.
  EXPECT_EQ(raisedBy([&] { pool().takeForChannel(601, kTestSite); }), ErrorCode::outOfMemory);
  EXPECT_EQ(pool().available(), 600u);
  pool().takeForChannel(600, kTestSite);
  EXPECT_EQ(raisedBy([] { charFromCode(65, kTestSite); }), kOutOfSpace);
  pool().give(600);
  EXPECT_EQ(pool().available(), 600u);
}

TEST_F(TextValueTest, ReleasedValuesGiveTheirRoomBack) {
  TextValue line = variableOf(std::string(30000, 'l'));
  {
    TextValue scoped = variableOf(std::string(30000, 's'));
    // Two variables of 30,002 leave 1,062 bytes, and 1,100 bytes of text would need 1,102.
    EXPECT_EQ(raisedBy([] { TextValue::fromBytes(std::string(1100, 'x'), kTestSite); }),
              kOutOfSpace);
  }
  EXPECT_EQ(pool().used(), 30002u);  // the scoped variable went with its scope
  TextValue temporary = TextValue::fromBytes(std::string(30000, 't'), kTestSite);
  // The copy asks for its 8 bytes while the old 30,002 are still held; 1,062 are free, so it fits,
  // and the old room goes back afterwards.
  assign(line, "short", kTestSite);
  EXPECT_EQ(pool().used(), 30002u + 8u);
  temporary.release();
  temporary.release();  // a second release gives nothing twice
  EXPECT_EQ(pool().used(), 8u);
  EXPECT_EQ(pool().temporaries(), 0);
  TextValue big = TextValue::fromBytes(std::string(32767, 'b'), kTestSite);
  // The total is 60,780 of 61,066 bytes, which fits only because the two values of 30,000 bytes
  // have gone.
  TextValue other = TextValue::fromBytes(std::string(28000, 'o'), kTestSite);
  EXPECT_EQ(pool().used(), 8u + 32770u + 28002u);
}

TEST_F(TextValueTest, MovingAValueMovesItsOwnershipNotItsRoom) {
  TextValue temporary = TextValue::fromBytes("abc", kTestSite);
  const PoolState state = poolState();
  TextValue moved(std::move(temporary));
  EXPECT_EQ(poolState(), state);
  EXPECT_TRUE(moved.isTemporary());
  EXPECT_TRUE(temporary.empty());
  EXPECT_FALSE(temporary.isTemporary());
  TextValue variable = variableOf("xyz12");
  // Plain move assignment carries the temporary mark along, unlike assign. The variable therefore
  // counts as a temporary afterwards, and the state equals the one taken when "abc" was first
  // made: the 8 bytes of "xyz12" are gone, the 6 of "abc" remain.
  variable = std::move(moved);  // the old content of the target goes
  EXPECT_EQ(poolState(), state);
  EXPECT_EQ(variable.view(), "abc");
}

// --- assignment ---

TEST_F(TextValueTest, AssigningATemporaryHandsItOverWithoutARequest) {
  TextValue variable = variableOf(std::string(30000, 'v'));
  TextValue temporary = TextValue::fromBytes(std::string(30000, 't'), kTestSite);
  ASSERT_LT(pool().available(), StringSpace::chargeFor(30000));  // no room for a copy
  // Only 1,062 bytes are free, so a copy of 30,002 would raise 14. Success shows that the room
  // changed owner, and the old content's room was given back as part of the handover.
  assign(variable, std::move(temporary), kTestSite);
  EXPECT_EQ(variable.view(), std::string(30000, 't'));
  EXPECT_FALSE(variable.isTemporary());
  EXPECT_EQ(poolState(), (PoolState{30002, 0}));
}

TEST_F(TextValueTest, ACopyIsRequestedWhileTheOldContentStillHoldsItsRoom) {
  TextValue target = variableOf(std::string(10000, 'o'));
  TextValue first = variableOf(std::string(10000, 'n'));
  TextValue second = variableOf(std::string(10000, 's'));
  fillPoolLeaving(10002);  // room for the copy beside the old content, and no more
  const PoolState state = poolState();
  // The copy takes the last 10,002 bytes and the old content then returns as many, so the state
  // ends where it began even though the pool was full in between.
  assign(target, first, kTestSite);
  EXPECT_EQ(target.view(), first.view());
  EXPECT_EQ(poolState(), state);
  TextValue spare = variableOf("x");  // 9,998 left: enough only once the old content is gone
  const PoolState full = poolState();
  EXPECT_EQ(raisedBy([&] { assign(target, second, kTestSite); }), kOutOfSpace);
  // Assigning a variable to itself makes the same request as any other copy, so it is refused too,
  // although no byte would have to move.
  EXPECT_EQ(raisedBy([&] { assign(target, target, kTestSite); }), kOutOfSpace);
  EXPECT_EQ(poolState(), full);
  EXPECT_EQ(target.view(), std::string(10000, 'n'));
}

TEST_F(TextValueTest, AVariableOrALiteralIsCopied) {
  TextValue a = variableOf("abcd");
  TextValue b;
  assign(b, a, kTestSite);
  EXPECT_EQ(b.view(), "abcd");
  EXPECT_EQ(a.view(), "abcd");
  EXPECT_EQ(pool().used(), 12u);
  // Overwriting the source shortens its charge from 6 to 4, which together with the 6 of b makes
  // the 10 expected below.
  assign(a, "zz", kTestSite);  // b keeps its own copy
  EXPECT_EQ(b.view(), "abcd");
  assign(a, a, kTestSite);
  EXPECT_EQ(a.view(), "zz");
  EXPECT_EQ(pool().used(), 10u);
  TextValue label;
  // Each round asks for a second 14 bytes and then gives the old 14 back, so repeated assignment
  // must not make the pool grow.
  for (int line = 0; line < 3; ++line) assign(label, "Time Logged:", kTestSite);
  EXPECT_EQ(label.view(), "Time Logged:");
  EXPECT_EQ(pool().used(), 10u + 14u);
  // An empty literal asks for nothing but still replaces the old content, so the 4 bytes of "zz"
  // come back.
  assign(a, "", kTestSite);
  EXPECT_EQ(pool().used(), 6u + 14u);
  EXPECT_EQ(pool().temporaries(), 0);
}

TEST_F(TextValueTest, AssignmentNeedsNoPlaceAmongTheTemporaries) {
  std::vector<TextValue> temporaries;
  for (int i = 0; i < kMaxTemporaries; ++i) temporaries.push_back(charFromCode(65, kTestSite));
  TextValue other = variableOf("other");
  TextValue variable;
  assign(variable, "abc", kTestSite);
  assign(variable, other, kTestSite);
  EXPECT_EQ(variable.view(), "other");
  // Handing over the last temporary frees its place and leaves an empty value in the vector, which
  // is why one fewer is counted while the vector keeps its size.
  assign(variable, std::move(temporaries.back()), kTestSite);
  EXPECT_EQ(variable.view(), "A");
  EXPECT_EQ(pool().temporaries(), kMaxTemporaries - 1);
}

// --- temporaries and variables as arguments ---

// Each result holds the room its operation asked for: that of its own bytes, however many the
// arguments asked for.
TEST_F(TextValueTest, EveryResultIsATemporaryUntilItIsAssigned) {
  TextValue text = variableOf("abcde");
  const std::size_t before = pool().used();
  // The operations are stored as functions so that each runs inside the loop, one at a time, after
  // `before` was read. room is the expected charge of the result: "cde", cut at the end of the
  // text, takes 6 although five bytes were asked for.
  const struct {
    const char* operation;
    std::function<TextValue()> make;
    std::size_t room;
  } cases[] = {
      {"concat", [&] { return concat(text, "f", kTestSite); }, 8},
      {"concat of empty values", [] { return concat("", "", kTestSite); }, 0},
      {"substring", [&] { return substring(text, 2, 2, kTestSite); }, 4},
      {"substring cut at the end", [&] { return substring(text, 3, 5, kTestSite); }, 6},
      {"empty substring", [&] { return substring(text, 6, 1, kTestSite); }, 0},
      {"charFromCode", [] { return charFromCode(236, kTestSite); }, 4},
      {"repeatChar text form", [&] { return repeatChar(3, text, kTestSite); }, 6},
      {"repeatChar of none", [] { return repeatChar(0, "-", kTestSite); }, 0},
      {"repeatChar code form", [] { return repeatChar(3, 196, kTestSite); }, 6},
      {"fromBytes", [] { return TextValue::fromBytes("bytes", kTestSite); }, 8},
  };
  for (const auto& c : cases) {
    TextValue result = c.make();
    EXPECT_TRUE(result.isTemporary()) << c.operation;
    // The count is 1 for the empty results as well: they take a place though they take no room. A
    // literal or a variable argument adds nothing to it.
    EXPECT_EQ(poolState(), (PoolState{before + c.room, 1})) << c.operation;
    TextValue variable;
    assign(variable, std::move(result), kTestSite);
    EXPECT_FALSE(variable.isTemporary()) << c.operation;
    EXPECT_EQ(poolState(), (PoolState{before + c.room, 0})) << c.operation;
  }
  EXPECT_EQ(pool().used(), before);
}

TEST_F(TextValueTest, AVariableArgumentIsReadAndLeftAlone) {
  TextValue text = variableOf("abcabc");
  const PoolState state = poolState();
  // The unnamed result lives until the end of the statement and then gives its room and place
  // back, so the state can be compared once after all these calls.
  EXPECT_EQ(concat(text, text, kTestSite).view(), "abcabcabcabc");
  EXPECT_EQ(findText(text, text), 1);
  EXPECT_EQ(substring(text, 2, 2, kTestSite).view(), "bc");
  EXPECT_EQ(repeatChar(2, text, kTestSite).view(), "aa");
  // Handed over with std::move, a variable is still only read.
  EXPECT_EQ(concat(std::move(text), "!", kTestSite).view(), "abcabc!");
  // This reads text again after it was passed with std::move. That works because TextArg takes
  // ownership only of a value marked temporary; here it keeps a view and the variable holds its
  // bytes.
  EXPECT_EQ(findText(std::move(text), "ca"), 3);
  EXPECT_EQ(text.view(), "abcabc");
  EXPECT_EQ(poolState(), state);
}

TEST_F(TextValueTest, EveryOperationReleasesTheTemporariesItConsumes) {
  TextValue kept;
  // Both arguments of the outer concat are temporaries, one of them itself built from a consumed
  // charFromCode. The substring asks for five bytes from position 2 of "abc" and gets "bc".
  assign(kept,
         concat(concat(charFromCode(27, kTestSite), "[00;37;40;1m", kTestSite),
                substring("abc", 2, 5, kTestSite), kTestSite),
         kTestSite);
  EXPECT_EQ(kept.view(), "\x1b[00;37;40;1mbc");
  EXPECT_EQ(findText(repeatChar(5, charFromCode(97, kTestSite), kTestSite),
                     TextValue::fromBytes("aa", kTestSite)),
            1);
  assign(kept, repeatChar(4, substring(concat("x", "y", kTestSite), 2, 1, kTestSite), kTestSite),
         kTestSite);
  EXPECT_EQ(kept.view(), "yyyy");
  // Only the final four-byte variable is left, at 6 bytes. A place or charge missed at any level
  // of the nested calls above would show here.
  EXPECT_EQ(poolState(), (PoolState{StringSpace::chargeFor(4), 0}));
}

TEST_F(TextValueTest, TheTwentyFirstLiveTemporaryIsTooComplex) {
  std::vector<TextValue> temporaries;
  for (int i = 0; i < kMaxTemporaries; ++i) temporaries.push_back(charFromCode(65, kTestSite));
  const PoolState state = poolState();
  // With 20 places taken there is still plenty of room, so the error comes from the count alone.
  // The empty concat is included because it needs a place even though it requests no bytes.
  const struct {
    const char* operation;
    std::function<void()> make;
  } cases[] = {
      {"charFromCode", [] { charFromCode(66, kTestSite); }},
      {"concat", [] { concat("a", "b", kTestSite); }},
      {"concat of empty values", [] { concat("", "", kTestSite); }},
      {"substring", [] { substring("abc", 1, 1, kTestSite); }},
      {"repeatChar", [] { repeatChar(3, "-", kTestSite); }},
      {"repeatChar code form", [] { repeatChar(3, 196, kTestSite); }},
      {"fromBytes", [] { TextValue::fromBytes("x", kTestSite); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raisedBy(c.make), kTooComplex) << c.operation;
    EXPECT_EQ(poolState(), state) << c.operation;
  }
  // Destroying one temporary frees its place, and the next operation succeeds without anything
  // having to be reset after the refusals.
  temporaries.pop_back();
  EXPECT_EQ(charFromCode(67, kTestSite).view(), "C");
}

TEST_F(TextValueTest, AConsumedTemporaryStillHoldsItsRoomWhileTheResultIsRequested) {
  // Without the old text the joined one would fit; beside it, it does not.
  TextValue kept = variableOf(std::string(20500, 'k'));
  TextValue gathered = TextValue::fromBytes(std::string(20500, 'g'), kTestSite);
  ASSERT_EQ(pool().available(), kStringSpaceBytes - 2 * 20502);
  ASSERT_LT(pool().available(), StringSpace::chargeFor(20501));
  // 20,062 bytes are free and the joined text needs 20,504. gathered has moved into the argument,
  // so it is released although the operation is refused, and that makes the room for cut.
  EXPECT_EQ(raisedBy([&] { concat(std::move(gathered), "x", kTestSite); }), kOutOfSpace);
  TextValue cut = TextValue::fromBytes(std::string(20500, 'c'), kTestSite);
  // The same holds for a shorter result: the part needs 20,502 bytes beside the 20,502 of the text
  // it is cut from, and again 20,062 are free.
  EXPECT_EQ(raisedBy([&] { substring(std::move(cut), 1, 20499, kTestSite); }), kOutOfSpace);
  // With room for both at once, only the result is left once the operation is done.
  TextValue small = TextValue::fromBytes(std::string(9000, 's'), kTestSite);
  TextValue joined = concat(std::move(small), "!", kTestSite);
  EXPECT_EQ(joined.view(), std::string(9000, 's') + "!");
  EXPECT_EQ(poolState(), (PoolState{20502 + StringSpace::chargeFor(9001), 1}));
}

TEST_F(TextValueTest, RepeatCharReleasesItsSourceBeforeItsRequest) {
  TextValue source = TextValue::fromBytes(std::string(20000, '='), kTestSite);
  fillPoolLeaving(10000);  // 10,002 are needed: only the source's room makes them
  // During the call the source's 20,002 bytes join the 10,000 left free, so 10,002 fit. Its place
  // is freed as well, which leaves the result as the single temporary.
  TextValue rule = repeatChar(10000, std::move(source), kTestSite);
  EXPECT_EQ(rule.view(), std::string(10000, '='));
  EXPECT_EQ(pool().available(), 20002u + 10000u - 10002u);
  EXPECT_EQ(pool().temporaries(), 1);
}

TEST_F(TextValueTest, TheLongestProgressLineFitsBesideTheRunsOrdinaryValues) {
  TextValue title = variableOf("The Quillmar Board of Ordinary Length");
  TextValue logLine = variableOf(std::string(200, 'L') + "Time Logged: 45");
  TextValue searchedLine;
  assign(searchedLine, logLine, kTestSite);
  TextValue label = variableOf("Time Logged:");
  TextValue field = variableOf(" 45");
  const std::size_t ordinary = pool().used();

  // The one-byte source is released before the line is requested, so its 4 bytes do not appear in
  // the sum checked below.
  TextValue progress = repeatChar(20000, charFromCode(236, kTestSite), kTestSite);
  EXPECT_EQ(progress.view(), std::string(20000, '\xec'));
  EXPECT_EQ(pool().used(), ordinary + 20002);
  progress.release();  // the line has been written

  // The new line is made before the assignment gives back what progress held, so releasing it
  // first keeps two lines from being charged at once. The result stays a temporary, as this is a
  // move and not assign.
  progress = repeatChar(32767, charFromCode(236, kTestSite), kTestSite);
  EXPECT_EQ(progress.view(), std::string(32767, '\xec'));
  EXPECT_EQ(poolState(), (PoolState{ordinary + 32770, 1}));
  // Two of the longest lines at once would not fit.
  EXPECT_EQ(raisedBy([] { repeatChar(32767, charFromCode(236, kTestSite), kTestSite); }),
            kOutOfSpace);
}

TEST_F(TextValueTest, AJoinNeedsRoomForTheOldTextAndTheJoinedOne) {
  // A line gathered in 255-byte pieces, as reading a long line does. The join to 255 * k
  // bytes needs (255k - 255 + 3 or 2) + (255k + 2 or 3) = 510k - 250 bytes at once: k = 120
  // is the last that fits in 61,066.
  TextValue gathered = TextValue::fromBytes(std::string(255, 'a'), kTestSite);
  std::size_t longest = gathered.length();
  const std::optional<ErrorCode> error = raisedBy([&] {
    for (char piece = 'b';; piece = piece == 'z' ? 'a' : static_cast<char>(piece + 1)) {
      // The string behind the view lives until the statement ends, so it outlasts the call. When
      // concat raises, the assignment does not happen, and longest keeps the length of the last
      // join that succeeded.
      gathered = concat(std::move(gathered), std::string_view(std::string(255, piece)), kTestSite);
      longest = gathered.length();
    }
  });
  EXPECT_EQ(error, kOutOfSpace);
  EXPECT_EQ(longest, 255u * 120u);
  std::string expected;
  // Piece 0 is 'a' and the letters wrap after 'z', matching the sequence of the loop above; 120
  // pieces make the 30,600 bytes of the longest line.
  for (std::size_t piece = 0; piece < 120; ++piece) {
    expected.append(255, static_cast<char>('a' + piece % 26));
  }
  EXPECT_EQ(gathered.view().size(), 0u);  // the refused join took its argument with it
  EXPECT_EQ(poolState(), (PoolState{0, 0}));
  // The joined bytes are right at every join, also when the first text lends its buffer.
  TextValue line = TextValue::fromBytes(std::string(255, 'a'), kTestSite);
  // Starts with the second piece and stops after the 120th. The last join holds 30,348 + 30,602 =
  // 60,950 bytes at once and fits, while one more would need 61,460.
  for (std::size_t piece = 1; piece < 120; ++piece) {
    const std::string bytes(255, static_cast<char>('a' + piece % 26));
    line = concat(std::move(line), std::string_view(bytes), kTestSite);
  }
  EXPECT_EQ(line.view(), expected);
  EXPECT_EQ(poolState(), (PoolState{StringSpace::chargeFor(255 * 120), 1}));
}

// --- the operations ---

TEST_F(TextValueTest, Concat) {
  // The pair of 32,000 with 767 and with 768 bytes sits on the two sides of the 32,767 limit.
  // Strings with a zero byte are built with an explicit length, because a plain literal would end
  // at that byte.
  const struct {
    std::string a, b;
    std::optional<std::string> result;  // nothing: raises 5
  } cases[] = {
      {"", "", ""},
      {"ab", "cd", "abcd"},
      {"", "xyz", "xyz"},
      {"xyz", "", "xyz"},
      {std::string("\0a", 2), "\xff\x1a", std::string("\0a\xff\x1a", 4)},
      {std::string(32000, 'a'), std::string(767, 'b'),
       std::string(32000, 'a') + std::string(767, 'b')},
      {std::string(32000, 'a'), std::string(768, 'b'), std::nullopt},
      {std::string(32767, 'a'), "b", std::nullopt},
      {"", std::string(32767, 'b'), std::string(32767, 'b')},
  };
  for (const auto& c : cases) {
    std::optional<std::string> result;
    const std::optional<ErrorCode> error = raisedBy([&] {
      // The bytes are copied into a string before the unnamed result is destroyed, so the
      // comparison does not read through a view of released text.
      result = std::string(concat(std::string_view(c.a), std::string_view(c.b), kTestSite).view());
    });
    EXPECT_EQ(result, c.result) << c.a.size() << " + " << c.b.size();
    EXPECT_EQ(error, c.result ? std::nullopt : std::optional(kIllegal));
    EXPECT_EQ(poolState(), (PoolState{0, 0}));
  }
}

TEST_F(TextValueTest, ConcatTakesEveryKindOfArgument) {
  TextValue ab = variableOf("ab");
  TextValue cd = variableOf("cd");
  const std::size_t variables = pool().used();
  // The kinds differ in who owns the bytes. A temporary first argument takes the path that reuses
  // its buffer, the others build a new one, and both must end with the same text, 6 more bytes and
  // one temporary.
  const struct {
    const char* kinds;
    std::function<TextValue()> join;
  } cases[] = {
      {"variable, variable", [&] { return concat(ab, cd, kTestSite); }},
      {"variable, literal", [&] { return concat(ab, "cd", kTestSite); }},
      {"literal, variable", [&] { return concat("ab", cd, kTestSite); }},
      {"temporary, variable",
       [&] { return concat(TextValue::fromBytes("ab", kTestSite), cd, kTestSite); }},
      {"variable, temporary",
       [&] { return concat(ab, TextValue::fromBytes("cd", kTestSite), kTestSite); }},
      {"temporary, temporary",
       [] {
         return concat(TextValue::fromBytes("ab", kTestSite), TextValue::fromBytes("cd", kTestSite),
                       kTestSite);
       }},
      {"temporary, literal",
       [] { return concat(TextValue::fromBytes("ab", kTestSite), "cd", kTestSite); }},
  };
  for (const auto& c : cases) {
    TextValue joined = c.join();
    EXPECT_EQ(joined.view(), "abcd") << c.kinds;
    EXPECT_EQ(poolState(), (PoolState{variables + 6, 1})) << c.kinds;
  }
  EXPECT_EQ(ab.view(), "ab");
  EXPECT_EQ(cd.view(), "cd");
}

TEST_F(TextValueTest, ConcatTestsTheLengthBeforeThePool) {
  TextValue a = variableOf(std::string(32000, 'a'));
  TextValue b = variableOf(std::string(768, 'b'));
  fillPoolLeaving(0);
  // The joined length would be 32,768, so 5 is raised although the pool is full too. With "b" the
  // length is a legal 32,001, and the full pool gives 14.
  EXPECT_EQ(raisedBy([&] { concat(a, b, kTestSite); }), kIllegal);
  EXPECT_EQ(raisedBy([&] { concat(a, "b", kTestSite); }), kOutOfSpace);
}

TEST_F(TextValueTest, FindText) {
  // An empty pattern is found at 1 in "abc" but not in an empty text. "aaab" with "aab" needs a
  // search that starts again inside a partial match. The last row puts the match at 32,767, the
  // largest value the result type can hold.
  const struct {
    std::string text, pattern;
    int position;
  } cases[] = {
      {"", "", 0},
      {"", "a", 0},
      {"abc", "", 1},
      {"ab", "abc", 0},
      {"abc", "abc", 1},
      {"abc", "c", 3},
      {"abc", "d", 0},
      {"x Time Logged: 5 Time Logged: 7", "Time Logged:", 3},
      {"time logged: 5", "Time Logged:", 0},
      {"Time Logged : 5", "Time Logged:", 0},
      {"aaab", "aab", 2},
      {"abab", "bab", 2},
      {std::string("a\0b\xec", 4), std::string("\0b\xec", 3), 2},
      {std::string(32766, 'x') + "y", "y", 32767},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findText(std::string_view(c.text), std::string_view(c.pattern)), c.position)
        << c.text << " / " << c.pattern;
    // The same search with both texts as temporaries: they must still be readable during the
    // search and be gone, room and place, when the state is checked.
    EXPECT_EQ(findText(TextValue::fromBytes(c.text, kTestSite),
                       TextValue::fromBytes(c.pattern, kTestSite)),
              c.position)
        << c.text << " / " << c.pattern;
    EXPECT_EQ(poolState(), (PoolState{0, 0}));
  }
}

TEST_F(TextValueTest, Substring) {
  // For "abcde" from 4 with length 3, 5 - 4 + 1 = 2 bytes remain, so the result is "de". A label
  // of 12 bytes found at 3 puts its field at 3 + 12 = 15, one past the end of the 14-byte text
  // that stops at the colon.
  const struct {
    std::string text;
    std::int16_t start, length;
    std::optional<std::string> result;  // nothing: raises 5
  } cases[] = {
      {"abcde", 4, 3, "de"},
      {"abcde", 6, 3, ""},
      {"abcde", 2, 0, ""},
      {"abcde", 1, 5, "abcde"},
      {"abcde", 5, 1, "e"},
      {"abcde", 1, 32767, "abcde"},
      {"abcde", 32767, 3, ""},
      {"abcde", 0, 3, std::nullopt},
      {"abcde", -3, 3, std::nullopt},
      {"abcde", 1, -1, std::nullopt},
      // Both tests come before the others: no empty result for these.
      {"abcde", 0, 0, std::nullopt},
      {"abcde", 9, -1, std::nullopt},
      {"", 1, -1, std::nullopt},
      {"", 1, 3, ""},
      // The minutes field behind a label found at position 3.
      {"x Time Logged:", 15, 3, ""},
      {"x Time Logged: ", 15, 3, " "},
      {"x Time Logged: 4", 15, 3, " 4"},
      {"x Time Logged: 45", 15, 3, " 45"},
      {"x Time Logged: 450 more", 15, 3, " 45"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> result;
    const std::optional<ErrorCode> error = raisedBy([&] {
      result =
          std::string(substring(std::string_view(c.text), c.start, c.length, kTestSite).view());
    });
    EXPECT_EQ(result, c.result) << c.text << " " << c.start << " " << c.length;
    EXPECT_EQ(error, c.result ? std::nullopt : std::optional(kIllegal));
    EXPECT_EQ(poolState(), (PoolState{0, 0}));
  }
}

TEST_F(TextValueTest, SubstringTestsItsArgumentsBeforeThePool) {
  TextValue text = variableOf("abcde");
  fillPoolLeaving(0);
  // A bad start gives 5 even with no byte free, while a valid one-byte part gets as far as its
  // request and gives 14.
  EXPECT_EQ(raisedBy([&] { substring(text, 0, 1, kTestSite); }), kIllegal);
  EXPECT_EQ(raisedBy([&] { substring(text, 1, 1, kTestSite); }), kOutOfSpace);
}

TEST_F(TextValueTest, CharFromCode) {
  // Code 0 must give a text of one zero byte, not an empty one. 255 and 256 mark the upper edge,
  // and the extremes of the argument type are refused like any other code outside it.
  const struct {
    std::int16_t code;
    std::optional<std::string> result;  // nothing: raises 5
  } cases[] = {
      {0, std::string(1, '\0')},
      {27, "\x1b"},
      {65, "A"},
      {236, "\xec"},
      {255, "\xff"},
      {256, std::nullopt},
      {-1, std::nullopt},
      {32767, std::nullopt},
      {-32768, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string> result;
    const std::optional<ErrorCode> error =
        raisedBy([&] { result = std::string(charFromCode(c.code, kTestSite).view()); });
    EXPECT_EQ(result, c.result) << c.code;
    EXPECT_EQ(error, c.result ? std::nullopt : std::optional(kIllegal)) << c.code;
  }
}

TEST_F(TextValueTest, RepeatCharOfTheFirstByteOfAText) {
  // For a literal source only its first byte counts, so "-=" three times gives "---". A negative
  // count with a usable source passes the empty-source test and is refused by the code form that
  // the text form calls.
  const struct {
    std::int16_t count;
    std::string source;
    std::optional<std::string> result;  // nothing: raises 5
  } cases[] = {
      {0, "-", ""},
      {1, "-", "-"},
      {3, "-=", "---"},
      {80, "-", std::string(80, '-')},
      {31, "-", std::string(31, '-')},
      {2, std::string(1, '\0'), std::string(2, '\0')},
      {4, "\xec", std::string(4, '\xec')},
      {0, "", std::nullopt},  // the empty source is tested first
      {5, "", std::nullopt},
      {-1, "", std::nullopt},
      {-1, "-", std::nullopt},
      {-32768, "-", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string> result;
    const std::optional<ErrorCode> error = raisedBy([&] {
      result = std::string(repeatChar(c.count, std::string_view(c.source), kTestSite).view());
    });
    EXPECT_EQ(result, c.result) << c.count << " of '" << c.source << "'";
    EXPECT_EQ(error, c.result ? std::nullopt : std::optional(kIllegal));
    EXPECT_EQ(poolState(), (PoolState{0, 0}));
  }
}

TEST_F(TextValueTest, RepeatCharOfACode) {
  // A count of 0 with a valid code gives an empty text, but with code 300 it raises 5, as the code
  // is tested even when no byte would be made.
  const struct {
    std::int16_t count, code;
    std::optional<std::string> result;  // nothing: raises 5
  } cases[] = {
      {80, 196, std::string(80, '\xc4')},
      {31, 196, std::string(31, '\xc4')},
      {0, 196, ""},
      {1, 0, std::string(1, '\0')},
      {3, 255, "\xff\xff\xff"},
      {32767, 45, std::string(32767, '-')},
      {-1, 196, std::nullopt},
      {2, 256, std::nullopt},
      {2, -1, std::nullopt},
      {0, 300, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string> result;
    const std::optional<ErrorCode> error =
        raisedBy([&] { result = std::string(repeatChar(c.count, c.code, kTestSite).view()); });
    EXPECT_EQ(result, c.result) << c.count << " of " << c.code;
    EXPECT_EQ(error, c.result ? std::nullopt : std::optional(kIllegal))
        << c.count << " of " << c.code;
  }
}

// --- failures leave no trace ---

TEST_F(TextValueTest, NoFailedOperationLeavesATraceInThePool) {
  // 32,002 + 770 + 8 bytes in variables and 4 in a live temporary leave 28,282 bytes free.
  TextValue big = variableOf(std::string(32000, 'b'));
  TextValue small = variableOf(std::string(768, 's'));
  TextValue target = variableOf("target");
  // Stays alive through the whole table, so the expected state includes one temporary. A failed
  // case that dropped one place too many would be seen as well as one that kept its own.
  TextValue pending = charFromCode(45, kTestSite);
  const PoolState state = poolState();
  // Several cases build a temporary inside the failing call, so the error must also give back what
  // the arguments held: the 20,000-byte text takes 20,002, leaving 8,280 bytes for a join that
  // needs 30,002.
  const struct {
    const char* operation;
    std::function<void()> run;
    ErrorCode code;
  } cases[] = {
      {"concat past 32767", [&] { concat(big, small, kTestSite); }, kIllegal},
      {"concat past 32767 of a temporary",
       [&] { concat(big, concat(small, "", kTestSite), kTestSite); }, kIllegal},
      {"concat with no room", [&] { concat(big, "x", kTestSite); }, kOutOfSpace},
      {"concat of a temporary with no room",
       [&] {
         concat(repeatChar(20000, "t", kTestSite), std::string_view(std::string(10000, 'u')),
                kTestSite);
       },
       kOutOfSpace},
      {"substring with a start of 0",
       [&] { substring(charFromCode(65, kTestSite), 0, 1, kTestSite); }, kIllegal},
      {"substring with no room", [&] { substring(big, 1, 32000, kTestSite); }, kOutOfSpace},
      {"charFromCode of 256", [] { charFromCode(256, kTestSite); }, kIllegal},
      {"repeatChar of an empty source", [] { repeatChar(0, "", kTestSite); }, kIllegal},
      {"repeatChar of a negative count",
       [] { repeatChar(-1, charFromCode(45, kTestSite), kTestSite); }, kIllegal},
      {"repeatChar with no room", [] { repeatChar(30000, charFromCode(45, kTestSite), kTestSite); },
       kOutOfSpace},
      {"repeatChar of a code with no room", [] { repeatChar(30000, 236, kTestSite); }, kOutOfSpace},
      {"assign a copy with no room", [&] { assign(target, big, kTestSite); }, kOutOfSpace},
      {"fromBytes with no room", [] { TextValue::fromBytes(std::string(30000, 'x'), kTestSite); },
       kOutOfSpace},
      {"a channel record with no room",
       [&] { pool().takeForChannel(pool().available() + 1, kTestSite); }, ErrorCode::outOfMemory},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raisedBy(c.run), c.code) << c.operation;
    // The temporaries made inside the case are destroyed while the error unwinds, before raisedBy
    // returns, so the state is compared once they are gone. It is checked after each case so that
    // a leak is reported under the operation that caused it.
    EXPECT_EQ(poolState(), state) << c.operation;
  }
  // The refused copy must leave the old text as well as the old charge, and the pending temporary
  // must still own its byte after all the errors raised beside it.
  EXPECT_EQ(target.view(), "target");
  EXPECT_EQ(pending.view(), "-");
  EXPECT_TRUE(pending.isTemporary());
}

}  // namespace
}  // namespace korvelt
