/*
 * Runs prepareFloatUnit on a fake DOS whose environment comes from a table row, then compares the
 * emulation flag and the exact text sent to standard output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/numtext.h"
#include "testing/fakedos.h"

namespace korvelt {
namespace {

struct No87Case {
  const char* name;
  std::vector<std::string> environment;
  bool emulated;
  std::string output;
};

TEST(PrepareFloatUnit, WritesTheTextOfNo87WithALineEnd) {
  // In "NO87=   on" the five-byte prefix goes first, then three blanks, leaving "on" plus CR LF.
  // With blanks only nothing is left to write, yet the flag is already set.
  const No87Case cases[] = {
      {"a text", {"PATH=C:\\", "NO87=Coprocessor off", "X=1"}, true, "Coprocessor off\r\n"},
      {"leading blanks skipped", {"NO87=   on"}, true, "on\r\n"},
      {"a TAB is not skipped", {"NO87=\tx"}, true, "\tx\r\n"},
      {"trailing blanks kept", {"NO87= a b "}, true, "a b \r\n"},
      {"nothing for an empty value", {"NO87="}, true, ""},
      {"nothing for blanks only", {"NO87=   "}, true, ""},
      {"the first one counts", {"NO87=first", "NO87=second"}, true, "first\r\n"},
      {"another name", {"NO87X=1"}, false, ""},
      {"small letters", {"no87=1"}, false, ""},
      {"a blank before the equals sign", {"NO87 =1"}, false, ""},
      {"no equals sign", {"NO87"}, false, ""},
      {"none", {}, false, ""},
      {"after the end of the block", {"A=1", "", "NO87=late"}, false, ""},
  };
  for (const No87Case& row : cases) {
    FakeDos dos;
    dos.environmentStrings = row.environment;
    // A new unit for each row, since prepareFloatUnit sets the flag but never clears it.
    FloatUnit unit;
    prepareFloatUnit(dos, unit);
    EXPECT_EQ(unit.emulated, row.emulated) << row.name;
    EXPECT_EQ(dos.standardOutput, row.output) << row.name;
  }
}

}  // namespace
}  // namespace korvelt
