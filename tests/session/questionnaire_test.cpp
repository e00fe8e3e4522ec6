// The questionnaire file as the door leaves it for Ezycom, end to end.
#include <gtest/gtest.h>

#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

std::string StartForm(const std::string& door) {
  return "MenuCmnd 7 " + door + "ZOMREL.EXE -N*N -P" + door +
         " *M\r\nGoSub Custom\r\nQuit\r\n\r\n:Custom\r\n";
}

void EndSessionWithNo(Door& door) {
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(door.Expect("Press [ENTER] to Continue..."));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
}

TEST(DoorQuestionnaire, SecondSessionOnTheNodeStartsTheFileAgain) {
  Bbs bbs("twice");
  bbs.paths.doorPath = "D:\\DOORS\\ZOMREL\\";
  bbs.Build();
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    Door door(bbs);
    EndSessionWithNo(door);
    EXPECT_EQ(bbs.Questionnaire(), StartForm("D:\\DOORS\\ZOMREL\\") + "Return\r\n");
  }
}

// The start-up form goes to the system directory, later lines to the
// EzycomPath of PATHS.ZM; the door does not reconcile the two.
TEST(DoorQuestionnaire, StartFormInSystemPathReturnInEzycomPath) {
  Bbs bbs("split");
  bbs.paths.ezycomPath = "C:\\OTHER\\";
  bbs.Build();
  WriteText(bbs.drive / "OTHER/ZOMREL1.Q-A", "kept\r\n");
  Door door(bbs);
  EndSessionWithNo(door);
  EXPECT_EQ(bbs.Questionnaire(), StartForm("C:\\DOOR\\"));
  EXPECT_EQ(ReadText(bbs.drive / "OTHER/ZOMREL1.Q-A"), "kept\r\nReturn\r\n");
}

// Without a file in EzycomPath the exit handler has nothing to add to; the
// door still ends normally.
TEST(DoorQuestionnaire, NoFileToAppendToStillEndsNormally) {
  Bbs bbs("noappend");
  bbs.paths.ezycomPath = "C:\\NOWHERE\\";
  bbs.Build();
  Door door(bbs);
  EndSessionWithNo(door);
  EXPECT_EQ(bbs.Questionnaire(), StartForm("C:\\DOOR\\"));
  EXPECT_FALSE(fs::exists(bbs.drive / "NOWHERE"));
}

}  // namespace
}  // namespace zm::doortest
