// DOOR32.SYS as the BBS packages write it, and the damaged files the door
// must refuse with the line that is wrong.
#include "door/session/door32_drop_file.h"

#include <gtest/gtest.h>

namespace zm {
namespace {

// Feeds whole drop-file texts to ParseDoor32 and checks the session it fills or the error it
// reports. Three tests take texts that must parse; the parameterized suite pairs each damaged text
// with a fragment its error must contain. Every test starts with its own Door32Session, so no
// result carries over.
const char kSynchronet[] =
    "2\r\n"
    "7\r\n"
    "38400\r\n"
    "Synchronet 3.19c\r\n"
    "42\r\n"
    "Jane Q. Public\r\n"
    "Jane\r\n"
    "50\r\n"
    "57\r\n"
    "1\r\n"
    "3\r\n";

TEST(Door32DropFile, ReadsEveryLine) {
  Door32Session s;
  std::string error;
  ASSERT_TRUE(ParseDoor32(kSynchronet, s, error)) << error;
  EXPECT_EQ(s.comm, Door32Comm::kTelnet);
  EXPECT_EQ(s.commHandle, 7);
  EXPECT_EQ(s.speed, 38400);
  EXPECT_EQ(s.bbsName, "Synchronet 3.19c");
  EXPECT_EQ(s.userRecord, 42);
  EXPECT_EQ(s.realName, "Jane Q. Public");
  EXPECT_EQ(s.alias, "Jane");
  EXPECT_EQ(s.CallerName(), "Jane");
  EXPECT_EQ(s.securityLevel, 50);
  EXPECT_EQ(s.minutesLeft, 57);
  EXPECT_EQ(s.emulation, Door32Emulation::kAnsi);
  EXPECT_EQ(s.node, 3);
}

// Twelve lines here: the blanks around the board name are trimmed, the empty sixth line leaves no
// real name, minutes may be negative, and the twelfth line is ignored.
TEST(Door32DropFile, UnixLineEndsBlanksAndExtraLinesAreAccepted) {
  Door32Session s;
  std::string error;
  ASSERT_TRUE(ParseDoor32("0\n0\n0\n Mystic 1.12 \n1\n\nSysop\n255\n-5\n0\n250\nextra\n", s, error))
      << error;
  EXPECT_EQ(s.comm, Door32Comm::kLocal);
  EXPECT_EQ(s.bbsName, "Mystic 1.12");
  EXPECT_EQ(s.CallerName(), "Sysop");
  EXPECT_EQ(s.minutesLeft, -5);
  EXPECT_EQ(s.emulation, Door32Emulation::kAscii);
  EXPECT_EQ(s.node, 250);
}

TEST(Door32DropFile, RealNameStandsInForAMissingAlias) {
  Door32Session s;
  std::string error;
  ASSERT_TRUE(ParseDoor32("1\n2\n9600\nWWIV\n1\nBob Real\n\n10\n60\n1\n1\n", s, error)) << error;
  EXPECT_EQ(s.comm, Door32Comm::kSerial);
  EXPECT_EQ(s.CallerName(), "Bob Real");
}

struct DamagedCase {
  const char* text;
  const char* says;  // part of the error
};

class Door32Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Door32Damaged, IsRefusedWithTheLineAtFault) {
  Door32Session s;
  s.bbsName = "untouched";
  std::string error;
  EXPECT_FALSE(ParseDoor32(GetParam().text, s, error));
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
  EXPECT_EQ(s.bbsName, "untouched");
}

// Several cases sit on a limit: level 65536 is one past 16 bits, and nodes 0 and 251 lie just
// outside a range whose 250 is accepted above. Handle 0 is refused for comm type 1 but accepted
// for type 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Door32Damaged,
    ::testing::Values(DamagedCase{"", "has 0 lines"},
                      DamagedCase{"2\r\n7\r\n38400\r\nBBS\r\n1\r\n", "has 5 lines"},
                      DamagedCase{"3\n7\n0\nBBS\n1\nA\nB\n10\n60\n1\n1\n", "line 1"},
                      DamagedCase{"0\n0\n0\nBBS\nx1\nA\nB\n10\n60\n1\n1\n", "line 5"},
                      DamagedCase{"2\nseven\n0\nBBS\n1\nA\nB\n10\n60\n1\n1\n", "line 2"},
                      DamagedCase{"1\n0\n0\nBBS\n1\nA\nB\n10\n60\n1\n1\n", "serial port"},
                      DamagedCase{"2\n7\n0\nBBS\n1\nA\nB\n65536\n60\n1\n1\n", "line 8"},
                      DamagedCase{"2\n7\n0\nBBS\n1\nA\nB\n10\n60\n5\n1\n", "line 10"},
                      DamagedCase{"2\n7\n0\nBBS\n1\nA\nB\n10\n60\n1\n0\n", "line 11"},
                      DamagedCase{"2\n7\n0\nBBS\n1\nA\nB\n10\n60\n1\n251\n", "line 11"},
                      DamagedCase{"2\n7\n0\nBBS\n1\n\n\n10\n60\n1\n1\n", "no name"},
                      DamagedCase{"2\n7\n0\nB\x01S\n1\nA\nB\n10\n60\n1\n1\n", "line 4"}));

}  // namespace
}  // namespace zm
