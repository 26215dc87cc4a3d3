#include "testing/scanreference.h"

#include <gtest/gtest.h>

#include "runtime/runerror.h"
#include "testing/fakedos.h"

namespace korvelt {

namespace {

// The reference itself holds to the worked example of doc/design.md: three matching lines of
// four give 90 minutes, three marks on row 9 and the rule on row 10.
TEST(ScanLineByLine, TheWorkedExample) {
  FakeDos dos;
  dos.putFile("KORVELT.CFG", "Nexus\r\n");
  dos.putFile("ACTIVITY.LOG",
              "Caller one Time Logged: 30\r\nnothing here\r\nTime Logged: 45 min\r\n"
              "x Time Logged: 15\r\n");
  EXPECT_EQ(startUp(dos, runTallyLineByLine), 0);
  EXPECT_EQ(dos.rowText(9).substr(0, 8), "    \xec\xec\xec ");
  EXPECT_EQ(dos.rowText(10), std::string(80, '-'));
  EXPECT_EQ(dos.rowText(11).substr(0, 45), "     90 Minutes Logged Total  Or,  1.5 Hours ");
}

}  // namespace

}  // namespace korvelt
