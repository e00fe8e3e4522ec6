// The questionnaire file: the start-up form, the appended lines, and the
// truncation at the next start.
#include "common/questionnaire.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/paths_record.h"
#include "common/util.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh scratch directory as drive Q:, and node 2 makes ZOMREL2.Q-A the default
// file. The door path may name C:, which the fixture does not map, since it is compared as text in
// the form.
class QuestionnaireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "EZY");
    MapDrive('Q', dir_.string());
    PathsRecord = NewPathsRecord();
    PathsRecord.SetDoorPath("C:\\DOOR\\");
    PathsRecord.SetEzycomPath("Q:\\EZY\\");
    NodeNumber = 2;
  }
  void TearDown() override { MapDrive('Q', ""); }
  // Reads in binary mode so that the CR LF pairs are compared byte for byte. A missing file gives
  // an empty string, the same as an empty one.
  std::string Contents(const std::string& name) {
    std::ifstream in(dir_ / "EZY" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Must stay above dir_, whose initialiser calls scratch_.Path(); members are built in the order
  // of declaration.
  TempDir scratch_{"zm_qa"};
  fs::path dir_ = scratch_.Path();
};

// The form stops right after the :Custom label, so lines appended later become the body that GoSub
// Custom reaches.
const char kStartForm[] =
    "MenuCmnd 7 C:\\DOOR\\ZOMREL.EXE -N*N -PC:\\DOOR\\ *M\r\n"
    "GoSub Custom\r\n"
    "Quit\r\n"
    "\r\n"
    ":Custom\r\n";

TEST_F(QuestionnaireTest, StartFormNamesTheDoorAndLeavesTheMacros) {
  WriteQuestionnaireStart("Q:\\EZY\\");
  EXPECT_EQ(Contents("ZOMREL2.Q-A"), kStartForm);
}

TEST_F(QuestionnaireTest, DownloadAndReturnFollowTheLabel) {
  WriteQuestionnaireStart("Q:\\EZY\\");
  AppendQuestionnaireLine("MenuCmnd 48 C:\\EZY\\WORK\\CUSTOM2.ZIP");
  AppendQuestionnaireLine("Return");
  EXPECT_EQ(Contents("ZOMREL2.Q-A"),
            std::string(kStartForm) + "MenuCmnd 48 C:\\EZY\\WORK\\CUSTOM2.ZIP\r\nReturn\r\n");
}

TEST_F(QuestionnaireTest, NextStartTruncatesTheLastSessionsLines) {
  WriteQuestionnaireStart("Q:\\EZY\\");
  AppendQuestionnaireLine("MenuCmnd 48 C:\\EZY\\WORK\\CUSTOM2.ZIP");
  AppendQuestionnaireLine("Return");
  WriteQuestionnaireStart("Q:\\EZY\\");
  EXPECT_EQ(Contents("ZOMREL2.Q-A"), kStartForm);
}

TEST_F(QuestionnaireTest, EveryNodeHasItsOwnFile) {
  NodeNumber = 12;
  WriteQuestionnaireStart("Q:\\EZY\\");
  // The explicit 3 wins over NodeNumber 12, so the two calls fill two files.
  WriteQuestionnaireStart("Q:\\EZY\\", 3);
  EXPECT_EQ(Contents("ZOMREL12.Q-A"), kStartForm);
  EXPECT_EQ(Contents("ZOMREL3.Q-A"), kStartForm);
  EXPECT_FALSE(fs::exists(dir_ / "EZY" / "ZOMREL2.Q-A"));
}

TEST_F(QuestionnaireTest, AppendingToAMissingFileIsAnIoError) {
  try {
    // No start form was written, so the append has nothing to extend and must not create the file.
    AppendQuestionnaireLine("Return");
    FAIL() << "appended to a file that does not exist";
  } catch (const IoRunTimeError& e) {
    EXPECT_EQ(e.code(), kDosFileNotFound);
  }
  EXPECT_FALSE(fs::exists(dir_ / "EZY" / "ZOMREL2.Q-A"));
}

TEST_F(QuestionnaireTest, WritingIntoAMissingDirectoryIsAnIoError) {
  EXPECT_THROW(WriteQuestionnaireStart("Q:\\NOWHERE\\"), IoRunTimeError);
  // This variant takes the node and the door path as arguments and reports the failure as a
  // non-zero result instead of throwing.
  EXPECT_NE(WriteQuestionnaireStartFor("Q:\\NOWHERE\\", 1, "C:\\DOOR\\"), 0);
}

}  // namespace
}  // namespace zm
