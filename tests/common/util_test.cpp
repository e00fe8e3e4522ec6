/*
 * Exercises number and text formatting, command line switches, the fixed-offset configuration
 * record, the log, file lookups, archive recognition and the halt sequence. Tests that touch files
 * or switches share a fixture, which turns drive C: into a scratch directory and scripts the clock
 * and the arguments. The log tests write a path pattern into the global ConfigRecord, call
 * LogLine, and read the resulting file back through the scratch directory. The Halt tests run in
 * child processes, since the calls under test end the process.
 */
#include "common/util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "platform/dos_files.h"
#include "tests/support/scripted_machine.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

using namespace std::string_literals;

// Stores text as the record holds it: a length byte at offset, then the characters. The pattern
// C:\EZY\LOG*N.TXT at 86 puts 16 into byte 86 and its characters into 87 to 102. The length must
// fit one byte, so 255 characters is the limit; bytes left from a longer earlier string stay, but
// beyond the new length.
void SetConfigString(size_t offset, const std::string& text) {
  ConfigRecord[offset] = uint8_t(text.size());
  std::copy(text.begin(), text.end(), ConfigRecord.begin() + long(offset) + 1);
}

class UtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.MakeDir("c/Ezy");
    machine_.SetEnv("ZM_DRIVE_C", dir_.Join("c"));
    // The record and NodeNumber are globals that outlive a test, so both are set afresh; a zeroed
    // record makes its strings empty.
    ConfigRecord.fill(0);
    NodeNumber = 3;
    machine_.clock.now.hour = 9;
    machine_.clock.now.minute = 5;
    machine_.clock.now.second = 1;
  }

  TempDir dir_;
  ScriptedMachine machine_;
};

TEST(UtilTextTest, NumbersAndStrings) {
  EXPECT_EQ(IntToStr(-12), "-12");
  // Written as a difference because 2147483648 does not fit a 32-bit int, so the lowest value has
  // no plain int literal.
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
  struct Z {
    int32_t n;
    int width;
    const char* text;
  };
  // Zeros go in front of the finished text, sign included: -5 is two characters, so width 3 adds
  // one zero and gives 0-5. A number longer than the width is not cut, as 123 at width 2 shows.
  for (Z z : {Z{5, 2, "05"}, Z{7, 2, "07"}, Z{59, 2, "59"}, Z{123, 2, "123"}, Z{0, 3, "000"},
              Z{-5, 3, "0-5"}, Z{4, 0, "4"}}) {
    EXPECT_EQ(IntToStrZ(z.n, z.width), z.text) << z.n << " " << z.width;
  }
  EXPECT_EQ(UpperStr("c:\\ezy\\Log\x84.txt"), "C:\\EZY\\LOG\x84.TXT");  // bytes above 127 stay
  EXPECT_EQ(TrimRight("  a b  "), "  a b");
  EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
  struct B {
    const char* in;
    const char* out;
  };
  // Trailing blanks go before the backslash is added, and a backslash already there is not
  // doubled. A blank path stays empty, since a lone backslash would name the root directory.
  for (B b : {B{"C:\\EZY", "C:\\EZY\\"}, B{"C:\\EZY\\", "C:\\EZY\\"}, B{"C:\\EZY  ", "C:\\EZY\\"},
              B{"", ""}, B{"   ", ""}}) {
    EXPECT_EQ(AddBackslash(b.in), b.out) << "'" << b.in << "'";
  }
  EXPECT_TRUE(CharInStr('\\', "C:\\"));
  EXPECT_FALSE(CharInStr('x', ""));
  EXPECT_TRUE(BitSet(0, 0x0001));
  EXPECT_TRUE(BitSet(15, 0x8000));
  EXPECT_FALSE(BitSet(14, 0x8000));
  // Bit 16 lies outside the 16-bit word, so the answer is false even with all of the word's bits
  // set.
  EXPECT_FALSE(BitSet(16, 0xFFFF));
}

TEST_F(UtilTest, ParamValueKeepsTheCaseTyped) {
  machine_.environment.args = {"zomrel", "-n4", "-pC:\\Door\\", "-P/ignored"};
  EXPECT_EQ(ParamValue("-P"), "C:\\Door\\");
  EXPECT_EQ(ParamValue("-N"), "4");
  EXPECT_EQ(ParamValue("-X"), "");
  // The switch has to start the argument; a -N4 further in does not count.
  machine_.environment.args = {"zomrel", "x-N4"};
  EXPECT_EQ(ParamValue("-N"), "");
}

TEST_F(UtilTest, ConfigFieldsAtTheirOffsets) {
  SetConfigString(0, "Ezycom 1.48");
  SetConfigString(86, "C:\\EZY\\LOG*N.TXT");
  SetConfigString(696, "C:\\EZY\\WORK\\");
  SetConfigString(1184, "C:\\EZY\\FILEBASE\\");
  ConfigRecord[1632] = 1;
  EXPECT_EQ(EzycomVersion(), "Ezycom 1.48");
  EXPECT_EQ(LogNamePattern(), "C:\\EZY\\LOG*N.TXT");
  EXPECT_EQ(WorkPath(), "C:\\EZY\\WORK\\");
  EXPECT_EQ(FileBasePath(), "C:\\EZY\\FILEBASE\\");
  EXPECT_TRUE(SnowCheck());
}

TEST_F(UtilTest, LogLinesAreAppendedWithTimeAndNode) {
  SetConfigString(86, "C:\\EZY\\LOG*N.TXT");
  LogLine("Viewing FOO.ZIP");
  machine_.clock.now.hour = 23;
  machine_.clock.now.minute = 59;
  machine_.clock.now.second = 58;
  // CR and LF come out as ^M^J, so this one call cannot break into two log lines.
  LogLine("line\r\nbreak");
  // 68 characters stay whole; a longer text keeps 67 and says it was cut.
  LogLine(std::string(60, 'a') + "bcdefghi");
  // 76 characters: the sixty a's and bcdefgh make the 67 that are kept, and the ellipsis fills the
  // 68th place.
  LogLine(std::string(60, 'a') + "bcdefghi" + "CUT AWAY");
  EXPECT_EQ(dir_.ReadFile("c/Ezy/LOG3.TXT"),
            "> 09:05:01  Viewing FOO.ZIP\r\n"
            "> 23:59:58  line^M^Jbreak\r\n"
            "> 23:59:58  " +
                std::string(60, 'a') + "bcdefghi\r\n" + "> 23:59:58  " + std::string(60, 'a') +
                "bcdefgh\u2026\r\n");
}

TEST_F(UtilTest, LogNamePatternStars) {
  struct Case {
    const char* pattern;
    const char* file;
  };
  // Each *N becomes the node number, here 3, so N*N*N.LOG gives N33.LOG. A star before another
  // character drops out together with it, so A*XB*N.LOG gives AB3.LOG, and a star at the end drops
  // out alone.
  for (Case c :
       {Case{"C:\\EZY\\A*XB*N.LOG", "c/Ezy/AB3.LOG"}, Case{"C:\\EZY\\N*N*N.LOG", "c/Ezy/N33.LOG"},
        Case{"C:\\EZY\\END.LOG*", "c/Ezy/END.LOG"}}) {
    SetConfigString(86, c.pattern);
    LogLine("x");
    EXPECT_EQ(dir_.ReadFile(c.file), "> 09:05:01  x\r\n") << c.pattern;
  }
}

TEST_F(UtilTest, AnUnwritableLogEndsNothing) {
  dir_.MakeDir("c/Ezy/LOGDIR");
  // In order: no pattern, a directory that does not exist, a path that is itself a directory, and
  // a drive the fixture does not map.
  for (const char* pattern : {"", "C:\\NOPE\\LOG.TXT", "C:\\EZY\\LOGDIR", "Q:\\LOG.TXT"}) {
    SetConfigString(86, pattern);
    LogLine("nobody reads this");  // returns without a word
  }
  EXPECT_FALSE(dir_.Exists("c/NOPE"));

  // Another node holds the log for good: the line is given up after a while.
  SetConfigString(86, "C:\\EZY\\BUSY.LOG");
  dir_.WriteFile("c/Ezy/BUSY.LOG", "");
  DosFile holder;
  ASSERT_EQ(holder.Open("C:\\EZY\\BUSY.LOG", OpenFor::ReadWrite), kDosOk);
  uint64_t before = machine_.clock.milliseconds;
  LogLine("dropped");
  EXPECT_GT(machine_.clock.milliseconds, before);
  // The wait is measured on the scripted clock: it has to advance, which shows that LogLine waited
  // for the file, but by 2000 ms at most.
  EXPECT_LE(machine_.clock.milliseconds - before, 2000u);
  holder.Close();
  EXPECT_EQ(dir_.ReadFile("c/Ezy/BUSY.LOG"), "");
}

TEST_F(UtilTest, FileTests) {
  dir_.WriteFile("c/Ezy/Game.Zip", "12345");
  dir_.WriteFile("c/Ezy/A+B.ZIP", "12");
  dir_.WriteFile("c/Ezy/.hid.txt", "123");
  // The name on disk is Game.Zip, so this lookup depends on matching without case.
  EXPECT_TRUE(FindsFile("C:\\EZY\\GAME.ZIP"));
  EXPECT_TRUE(FindsFile("C:\\EZY"));  // every kind of entry
  EXPECT_FALSE(FindsFile("C:\\EZY\\NONE.ZIP"));
  EXPECT_TRUE(FileExists("C:\\EZY"));
  EXPECT_TRUE(FileExists("c:\\ezy\\game.zip"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("C:\\EZY\\NONE.ZIP"));
  EXPECT_EQ(FileSizeOf("C:\\EZY\\GAME.ZIP"), 5);
  EXPECT_EQ(FileSizeOf("C:\\EZY\\.HID.TXT"), 3);  // hidden files count
  EXPECT_EQ(FileSizeOf("C:\\EZY"), -1);           // a directory is no file
  EXPECT_EQ(FileSizeOf("C:\\EZY\\NONE.ZIP"), -1);
  EXPECT_EQ(FileSizeOf("C:\\EZY\\A+B.ZIP"), -1);  // the name is refused before the disk is asked
  EXPECT_EQ(FileSizeOf("C:\\EZY\\GAME .ZIP"), -1);
}

TEST(ValidDosNameTest, Cases) {
  SetUpValidPathChars();
  struct Case {
    const char* name;
    bool valid;
  };
  // A name needs something before its first dot, so .ZIP fails while FOO. and A.B.C pass. A colon
  // may stand only second, after a letter, and a path must not end in a backslash. Blanks,
  // wildcards, plus signs, quotes and bytes above 127 are refused.
  const Case cases[] = {
      {"FOO.ZIP", true},
      {"C:\\FILES\\FOO.ZIP", true},
      {"c:foo.zip", true},
      {"FOO.", true},
      {"{~}$!#%&'()-_@`.ZIP", true},
      {"A.B.C", true},
      {"", false},
      {".ZIP", false},
      {"C:\\FILES\\", false},
      {"FOO ZIP", false},
      {"FOO+.ZIP", false},
      {"FOO.Z*P", false},
      {"FO?.ZIP", false},
      {"1:\\FOO.ZIP", false},
      {"\\C:FOO.ZIP", false},
      {"C:\\A:B\\FOO", false},
      {"FOO.\xE9", false},
      {"F\xE9.ZIP", false},
      {"FOO\".ZIP", false},
      {"C:\\DIR\\SUB\\F.TXT", true},
      {"..\\F.TXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidDosName(c.name), c.valid) << c.name;
}

TEST_F(UtilTest, ArchiveKindByTheFirstFiveBytes) {
  struct Case {
    std::string bytes;
    const char* kind;
  };
  // The s suffix keeps the zero bytes inside the samples. Fewer than five bytes give an empty kind
  // rather than Unknown, as PK\3\4 shows. After 1A and H the third byte decides: HA is ARC, HP is
  // not.
  const Case cases[] = {
      {"PK\3\4\0"s, "ZIP"},
      {"HLSQZ"s, "SQZ"},
      {"Rar!\x1a"s, "RAR"},
      {"\x60\xEA\0\0\0"s, "ARJ"},
      {"\0\0-lh5-"s, "LZH"},
      {"ZOO 2.10"s, "ZOO"},
      {"\x1A\x08xyz"s, "ARC"},
      {"\x1A\x0Bxyz"s, "PAK"},
      {"PKSQ\0"s, "ZIP"},  // first rule wins
      // Any ARC method gives ARC (a stored first member too), PAK's own give
      // PAK; HYP's marks are no ARC.
      {"\x1A\x02xyz"s, "ARC"},
      {"\x1A\x09xyz"s, "ARC"},
      {"\x1A\x0Axyz"s, "PAK"},
      {"\x1AHPxy"s, "Unknown"},
      {"\x1ASTxy"s, "Unknown"},
      {"\x1AHAxy"s, "ARC"},
      {"MZ\0\0\0"s, "Unknown"},
      {"PK\3\4"s, ""},
      {""s, ""},
      // 7-Zip by its six signature bytes; gzip, xz and bzip2 streams are
      // taken for the tar inside.
      {"7z\xBC\xAF\x27\x1C\0\4"s, "7Z"},
      {"7z\xBC\xAF\x27\x1D\0\4"s, "Unknown"},
      {"\x1F\x8B\x08\0\0"s, "TAR"},
      {"\xFD"
       "7zXZ\0"s,
       "TAR"},
      {"BZh91AY&SY"s, "TAR"},
      {"BZh0x"s, "Unknown"},
  };
  for (const Case& c : cases) {
    dir_.WriteFile("c/Ezy/SAMPLE.BIN", c.bytes);
    EXPECT_EQ(ArchiveKindOf("C:\\EZY\\SAMPLE.BIN"), c.kind) << c.bytes;
  }
  EXPECT_EQ(ArchiveKindOf("C:\\EZY\\NONE.BIN"), "");
}

// A tar begins with its first member's name, so the header's check sum
// decides before the two-byte marks of the older formats do.
TEST_F(UtilTest, TarByItsFirstHeadersCheckSum) {
  // Builds a one-member archive start: a 512-byte ustar header with the name at 0, the size in
  // octal at 124, the check sum at 148 and the magic at 257, followed by a block of zeros. With
  // goodSum false the stored sum is one too high and nothing else differs.
  auto header = [](const std::string& name, bool goodSum) {
    std::string block(512, '\0');
    block.replace(0, name.size(), name);
    block.replace(124, 11, "00000000005");
    block.replace(257, 6, std::string("ustar\0", 6));
    // The sum is taken with its own eight bytes as blanks, so this has to come before the loop.
    block.replace(148, 8, std::string(8, ' '));
    unsigned sum = 0;
    for (char c : block) sum += uint8_t(c);
    char field[8];
    // Six octal digits are enough: 512 bytes of 255 add up to 130560, which is 377000 in octal.
    std::snprintf(field, sizeof field, "%06o", sum + (goodSum ? 0 : 1));
    block.replace(148, 7, std::string(field, 6) + '\0');
    return block + std::string(512, '\0');
  };
  struct Case {
    std::string bytes;
    const char* kind;
  };
  // PKG and Rakefile begin with the marks PK and Ra, so they come out as TAR only if the check sum
  // is looked at first.
  const Case cases[] = {
      {header("README.TXT", true), "TAR"},
      {header("PKG/README.TXT", true), "TAR"},   // not a ZIP
      {header("Rakefile", true), "TAR"},         // not a RAR
      {header("PKG/README.TXT", false), "ZIP"},  // the sum is wrong: the first bytes decide
      {header("README.TXT", false), "Unknown"},
  };
  for (const Case& c : cases) {
    dir_.WriteFile("c/Ezy/SAMPLE.BIN", c.bytes);
    EXPECT_EQ(ArchiveKindOf("C:\\EZY\\SAMPLE.BIN"), c.kind) << c.bytes.substr(0, 20);
  }
}

// A global, because the atexit handler below is a plain function pointer and cannot capture a
// counter.
int exitProcedureRuns = 0;
void CountingExitProcedure() {
  ++exitProcedureRuns;
  if (ExitCode == 5) Halt(7);  // a Halt inside the procedure ends at once
}

TEST(HaltTest, RunsTheExitProcedureOnceThenExits) {
  // EXPECT_EXIT runs the block in a child process, so the exit procedure set there does not reach
  // the test program itself. The text is matched against the child's standard error.
  EXPECT_EXIT(
      {
        SetExitProcedure([] { std::fputs("exit procedure\n", stderr); });
        Halt(3);
      },
      ::testing::ExitedWithCode(3), "exit procedure");
  // Halt(5) sets ExitCode and runs the procedure, whose own Halt(7) changes the code without
  // running it again. The atexit handler prints after both, hence runs=1 and code=7.
  EXPECT_EXIT(
      {
        SetExitProcedure(CountingExitProcedure);
        std::atexit([] { std::fprintf(stderr, "runs=%d code=%d\n", exitProcedureRuns, ExitCode); });
        Halt(5);
      },
      ::testing::ExitedWithCode(7), "runs=1 code=7");
}

}  // namespace
}  // namespace zm
