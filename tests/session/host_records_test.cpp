// Ezycom's session records at their offsets, and the status line.
#include "door/session/host_records.h"

#include <gtest/gtest.h>

#include "common/byte_reader.h"
#include "common/util.h"
#include "hostsim/host_files.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "tests/support/machine_scope.h"

namespace zm {
namespace {

// Every test starts from the records a program starts with.
class HostRecordsTest : public ::testing::Test {
 protected:
  // Googletest builds a new fixture object for each test, so this scope begins and ends with the
  // test and bytes poked into the records do not carry over.
  MachineScope scope_;
};

TEST_F(HostRecordsTest, ExitInfoFieldsAtTheirOffsets) {
  ExitInfoRecord[4] = 3;
  const char name[] = "\x0bJohn Caller";
  // Twelve bytes are the length byte 0Bh and the 11 characters it counts; the literal's closing
  // zero stays out.
  std::copy(name, name + 12, ExitInfoRecord.begin() + 9);
  // A value above 7FFFh shows that the level is read as unsigned.
  PutU16(ExitInfoRecord, 97, 0xBEEF);
  for (int i = 0; i < 4; ++i) ExitInfoRecord[103 + i] = uint8_t(0x11 * (i + 1));
  ExitInfoRecord[924] = 23;
  // Stored as FFFFFFFBh, which reads back as -5 only if the speed is taken as a signed 32-bit
  // number.
  PutU32(ExitInfoRecord, 934, uint32_t(-5));
  EXPECT_EQ(PortNumber(), 3);
  EXPECT_EQ(CallerName(), "John Caller");
  EXPECT_EQ(SecurityLevel(), 0xBEEF);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(UserFlags(i), 0x11 * (i + 1));
  EXPECT_EQ(ScreenLength(), 23);
  EXPECT_EQ(ConnectSpeed(), -5);
}

TEST_F(HostRecordsTest, FlagOneOfAIsBitZeroAtOffset103AndFlagEightOfDIsBitSevenAt106) {
  ExitInfoRecord[103] = 0x01;
  ExitInfoRecord[106] = 0x80;
  EXPECT_EQ(UserFlags(0), 0x01);
  EXPECT_EQ(UserFlags(3), 0x80);
  EXPECT_EQ(UserFlags(1) | UserFlags(2), 0);
}

// Four tables of ten slots lie end to end: 2048 + 10 * 13 = 2178, 2178 + 10 * 19 = 2368, and so
// on. Each slot is a length byte followed by width - 1 characters.
TEST_F(HostRecordsTest, ArchiverTableSlots) {
  struct Slot {
    size_t base, width;
    std::string (*get)(int);
  };
  const Slot slots[] = {{2048, 13, ExtractProgram},
                        {2178, 19, ExtractOptions},
                        {2368, 13, AddProgram},
                        {2498, 19, AddOptions}};
  // All forty slots are filled before one is read, each with a text naming its slot and table, so
  // a wrong base or width returns another slot's text or a damaged one.
  for (const Slot& s : slots) {
    for (int i = 0; i < 10; ++i) {
      std::string text = "S" + std::to_string(i) + "@" + std::to_string(s.base);
      PutPascalString(ArchiverRecord, s.base + s.width * size_t(i), s.width - 1, text);
    }
  }
  for (const Slot& s : slots)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(s.get(i), "S" + std::to_string(i) + "@" + std::to_string(s.base));
  // A 12-character program name is used whole.
  PutPascalString(ArchiverRecord, 2048 + 13 * 2, 12, "ABCDEFGH.EXE");
  EXPECT_EQ(ExtractProgram(2), "ABCDEFGH.EXE");
  EXPECT_EQ(ExtractOptions(2), "S2@2178");  // the neighbour is untouched
}

TEST_F(HostRecordsTest, NamesComeFromTheHostConfigurationCopy) {
  // The length byte is at 9 and the text may run from 10 to 49, so the next string's length byte
  // follows at 50.
  PutPascalString(ConstantRecord, 9, 40, "My BBS");
  ConstantRecord[50] = 5;
  std::copy_n("Sysop", 5, ConstantRecord.begin() + 51);
  // The archiver record's copy of the same offsets is not consulted.
  PutPascalString(ArchiverRecord, 9, 40, "Other BBS");
  EXPECT_EQ(SystemName(), "My BBS");
  EXPECT_EQ(ConstSysopName(), "Sysop");
}

// What the stand-in writes is what the door reads.
TEST_F(HostRecordsTest, StandInRecordsReadBack) {
  hostsim::ExitInfoFields caller;
  caller.portNumber = 2;
  caller.callerName = "Ann Other";
  caller.securityLevel = 250;
  caller.userFlags = {1, 2, 4, 8};
  caller.screenLength = 0;
  caller.connectSpeed = 115200;
  hostsim::Bytes exitInfo = hostsim::BuildExitInfo(caller);
  // Checked before the copy, which writes as many bytes as the source holds and would run past the
  // record if that were larger.
  ASSERT_EQ(exitInfo.size(), kExitInfoRecordSize);
  std::copy(exitInfo.begin(), exitInfo.end(), ExitInfoRecord.begin());
  EXPECT_EQ(PortNumber(), 2);
  EXPECT_EQ(CallerName(), "Ann Other");
  EXPECT_EQ(SecurityLevel(), 250);
  EXPECT_EQ(UserFlags(2), 4);
  EXPECT_EQ(ScreenLength(), 0);
  EXPECT_EQ(ConnectSpeed(), 115200);

  hostsim::ConstantFields system;
  system.systemName = "Stand-in BBS";
  system.sysopName = "Op";
  system.archivers = hostsim::AdapterArchivers();
  hostsim::Bytes constant = hostsim::BuildConstant(system);
  ASSERT_EQ(constant.size(), kConstantArchiverRecordSize);
  // One built image fills both records: the archiver record takes all of it, the configuration
  // record just its leading part. The names below are read from the second, the programs and
  // options from the first.
  std::copy(constant.begin(), constant.end(), ArchiverRecord.begin());
  std::copy_n(constant.begin(), kConstantRecordSize, ConstantRecord.begin());
  EXPECT_EQ(SystemName(), "Stand-in BBS");
  EXPECT_EQ(ConstSysopName(), "Op");
  EXPECT_EQ(ExtractProgram(0), "PKUNZIP.EXE");
  EXPECT_EQ(ExtractOptions(2), "e -y");
  EXPECT_EQ(AddProgram(0), "PKZIP.EXE");
  EXPECT_EQ(AddOptions(0), "-a");
  // An unused slot reads as an empty string.
  EXPECT_EQ(ExtractProgram(6), "");
}

TEST_F(HostRecordsTest, StatusLineText) {
  ExitInfoRecord[9] = 3;
  std::copy_n("Bob", 3, ExitInfoRecord.begin() + 10);
  PutU16(ExitInfoRecord, 97, 7);
  PutU32(ExitInfoRecord, 934, 2400);
  PutPascalString(ConstantRecord, 9, 40, "Home");
  // The node comes from this global, while the other parts of the line come from the two records.
  NodeNumber = 12;
  EXPECT_EQ(StatusLineText(), "User: Bob [7] Node 12 - 2400BPS - Home");
}

// Draws on a console whose window ends at row 24, leaving row 25 outside it for the status line.
// Row 24 is filled with "#" beforehand, so a scroll caused by the drawing would show there.
class StatusLineDrawTest : public HostRecordsTest {
 protected:
  void SetUp() override {
    scope_.Install(Machine{.console = &console_});
    console_.Window(1, 1, 80, 24);
    console_.TextAttr = 0x07;
    for (int x = 1; x <= 80; ++x) console_.Cell(x, 24) = ScreenCell{'#', 0x07};
  }
  std::string Row(int row) {
    std::string text;
    for (int x = 1; x <= 80; ++x) text += char(console_.Cell(x, row).character);
    return text;
  }
  Console console_;
};

TEST_F(StatusLineDrawTest, YellowOnBlueOnRow25WindowRestored) {
  ExitInfoRecord[9] = 3;
  std::copy_n("Bob", 3, ExitInfoRecord.begin() + 10);
  PutPascalString(ConstantRecord, 9, 40, "Home");
  DrawStatusLine();
  // Level, speed and node are not set in this test, so they show their starting values 0, 0 and 1.
  std::string text = "User: Bob [0] Node 1 - 0BPS - Home";
  EXPECT_EQ(Row(25), text + std::string(80 - text.size(), ' '));
  // 1Eh is background 1 (blue) with foreground 14 (yellow); the blanks after the text must carry
  // it too.
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(console_.Cell(x, 25).attribute, 0x1E) << x;
  EXPECT_EQ(Row(24), std::string(80, '#'));  // nothing scrolled
  EXPECT_EQ(console_.WindowY1(), 1);
  EXPECT_EQ(console_.WindowY2(), 24);
  EXPECT_EQ(console_.WindowX2(), 80);
  EXPECT_EQ(console_.TextAttr & 0x70, 0);  // background black again
}

TEST_F(StatusLineDrawTest, LongTextIsCutAtColumn80WithoutScrolling) {
  ExitInfoRecord[9] = 35;
  std::fill_n(ExitInfoRecord.begin() + 10, 35, 'N');
  PutPascalString(ConstantRecord, 9, 40, std::string(40, 'S'));
  std::string full = StatusLineText();
  // Makes sure there is something to cut: 35 characters of name and 40 of system name bring the
  // line to 102, so 22 are dropped.
  ASSERT_GT(full.size(), 80u);
  DrawStatusLine();
  EXPECT_EQ(Row(25), full.substr(0, 80));
  // Column 80 of the bottom row is where a plain console write would wrap and scroll, so the last
  // cell must be painted without moving row 24.
  EXPECT_EQ(console_.Cell(80, 25).attribute, 0x1E);
  EXPECT_EQ(Row(24), std::string(80, '#'));
}

}  // namespace
}  // namespace zm
