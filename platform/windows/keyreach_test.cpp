// The window station decides whether a key can reach the run: the user's own one takes keys,
// one that nobody sees (as a service's) does not.

#include "platform/windows/keyreach.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace korvelt {
namespace {

TEST(KeyReach, TheUsersStationTakesKeysAnUnseenOneDoesNot) {
  EXPECT_TRUE(processTakesKeys());
  EXPECT_TRUE(stationTakesKeys(GetProcessWindowStation()));
  HWINSTA unseen = CreateWindowStationW(nullptr, 0, WINSTA_READATTRIBUTES, nullptr);
  ASSERT_NE(unseen, nullptr) << GetLastError();
  EXPECT_FALSE(stationTakesKeys(unseen));
  CloseWindowStation(unseen);
}

}  // namespace
}  // namespace korvelt
