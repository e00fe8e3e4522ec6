// GIF information: the test for a GIF and the information block, column
// for column, from small pictures written by the test.
#include "door/session/gif_info.h"

#include <gtest/gtest.h>

#include "tests/session/session_fixture.h"

namespace zm {
namespace {

// A GIF header: version, width, height, packed field, padded to `size`
// bytes; "GIFLITE" at `liteAt` when it is not 0.
std::string Gif(const std::string& version, uint16_t w, uint16_t h, uint8_t packed, size_t size,
                size_t liteAt = 0) {
  std::string g = version;
  // Width and height go in low byte first: 640 is 0280h and is stored as 80h 02h.
  g += char(w & 0xFF);
  g += char(w >> 8);
  g += char(h & 0xFF);
  g += char(h >> 8);
  g += char(packed);
  g += char(0);  // background colour index
  // With a six-character version the header is 12 bytes long; the max keeps it whole when a
  // smaller size is asked for.
  g.resize(std::max(size, g.size()), '\0');
  // The marker is seven characters long and must fit inside the padded length; otherwise it is
  // left out, and the contents never grow to hold it.
  if (liteAt != 0 && liteAt + 7 <= g.size()) g.replace(liteAt, 7, "GIFLITE");
  return g;
}

// Packs a DOS time stamp, date in the high word and time in the low. 1994-03-15 gives (14 << 9) |
// (3 << 5) | 15 = 1C6Fh and 12:00:00 gives 6000h, together 1C6F6000h. Seconds are stored halved,
// so an odd second is lost, and the year must not be before 1980.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = uint32_t(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = uint32_t((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

// One packed byte decides two columns: bit 7 gives "GCM", and the low three bits n give 2^(n+1)
// colours, so F7h is 256 with a map and 03h is 16 without. Contents that are no GIF are still read
// as a header: two dots make 2E2Eh = 11822, and 2Eh has low bits 6, hence 128.
TEST(GifInfoLineTest, Fields) {
  const uint32_t when = Packed(1994, 3, 15, 12, 0, 0);
  struct Case {
    const char* what;
    std::string name;
    // Passed apart from the contents, so a case can show 12345 for 800 bytes.
    int32_t size;
    uint32_t time;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"F7h: 256 colours with a map, GIFLITE at 784", "PIC.GIF", 12345, when,
       Gif("GIF89a", 640, 480, 0xF7, 800, 784),
       "PIC.GIF       12345   03-15-94  12:00:00    GIF89a   [640 480  256 ]  GCM/GL"},
      {"80h: 2 colours with a map", "A.GIF", 1234, when, Gif("GIF87a", 320, 200, 0x80, 800),
       "A.GIF         1234  03-15-94  12:00:00    GIF87a   [320 200    2 ]  GCM/--"},
      {"00h: 2 colours without a map; GIFLITE elsewhere", "B.GIF", 123456, when,
       Gif("GIF89a", 16, 16, 0x00, 800, 19),
       "B.GIF         123456  03-15-94  12:00:00    GIF89a   [16 16    2 ]  ---/--"},
      {"dated 2000, odd seconds rounded down", "Y2K.GIF", 99, Packed(2000, 1, 2, 3, 4, 6),
       Gif("GIF89a", 1, 1, 0x03, 100),
       "Y2K.GIF       99  01-02-00  03:04:06    GIF89a   [1 1   16 ]  ---/--"},
      {"not a GIF", "LONGNAME.GIF", 10, when, "JFIF..........",
       "LONGNAME.GIF  10  03-15-94  12:00:00    ?_GIF?   [11822 11822  128 ]  ---/--"},
      {"shorter than its header", "S.GIF", 5, when, "GIF89",
       std::string("S.GIF         5  03-15-94  12:00:00    GIF89") + '\0' +
           "   [0 0    2 ]  ---/--"},
      {"GIFLITE cut short by the end of the file", "C.GIF", 790, when,
       Gif("GIF89a", 2, 2, 0xF7, 790).replace(784, 6, "GIFLIT"),
       "C.GIF         790  03-15-94  12:00:00    GIF89a   [2 2  256 ]  GCM/--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GifInfoLine(c.name, c.size, c.time, c.bytes), c.line);
  }
}

// The name fills 14 columns; a five-digit size is followed by three blanks and a six-digit one by
// two, so both reach offset 22 (14+5+3 and 14+6+2).
TEST(GifInfoLineTest, FiveAndSixDigitSizesBringTheDateToColumn23) {
  for (int32_t size : {12345, 123456}) {
    std::string line = GifInfoLine("X.GIF", size, Packed(1994, 3, 15, 12, 0, 0),
                                   Gif("GIF89a", 100, 100, 0xF7, 800));
    EXPECT_EQ(line.substr(22, 8), "03-15-94") << size;
    EXPECT_EQ(line.substr(32, 8), "12:00:00");
    EXPECT_EQ(line.substr(44, 6), "GIF89a");
    EXPECT_EQ(line.substr(53, 1), "[");
    // Width and height are not padded, so this offset depends on their digits; 100 by 100 gives
    // 70.
    EXPECT_EQ(line.substr(70, 3), "GCM");
  }
}

class GifInfoTest : public ToolSessionTest {};

TEST_F(GifInfoTest, IsGifFile) {
  // Lower case on disk but upper case in the DOS path below, so the lookup has to ignore case.
  Write(root / "FILES" / "pic.gif", Gif("GIF89a", 1, 1, 0, 20));
  Write(root / "FILES" / "NOT.GIF", "PK\3\4 not a picture");
  Write(root / "FILES" / "TINY.GIF", "GI");
  fs::create_directories(root / "FILES" / "DIR.GIF");
  EXPECT_TRUE(IsGifFile("C:\\FILES\\PIC.GIF"));
  EXPECT_FALSE(IsGifFile("C:\\FILES\\NOT.GIF"));
  EXPECT_FALSE(IsGifFile("C:\\FILES\\TINY.GIF"));
  EXPECT_FALSE(IsGifFile("C:\\FILES\\NONE.GIF"));
  EXPECT_FALSE(IsGifFile("C:\\FILES\\DIR.GIF"));
}

TEST_F(GifInfoTest, ShowsTheBlock) {
  Write(root / "FILES" / "PIC.GIF", Gif("GIF89a", 640, 480, 0xF7, 1234, 784));
  // Must come after the write, which would stamp the file with the current time. The even second
  // 58 survives the halving.
  ASSERT_EQ(SetFileTime("C:\\FILES\\PIC.GIF", Packed(2000, 12, 31, 23, 59, 58)), kDosOk);
  ShowGifInfo("C:\\FILES\\PIC.GIF");
  EXPECT_EQ(line.TakeSent(),
            "\x1b[0;1;36;40m\r\x1b[KGetting GIF info . . .\r\n"
            "\x1b[0;1;33;44mFilename     Size     Date      Time        Ver      Resolution       "
            "Info  \r\n"
            "\x1b[0;1;37;40m"
            "PIC.GIF       1234  12-31-00  23:59:58    GIF89a   [640 480  256 ]  GCM/GL\r\n\r\n");
}

TEST_F(GifInfoTest, MissingFileGetsOnlyTheHeading) {
  ShowGifInfo("C:\\FILES\\NONE.GIF");
  std::string sent = line.TakeSent();
  EXPECT_NE(sent.find("Filename     Size"), std::string::npos);
  // The heading says "GIF info" without a dot, so ".GIF" could only come from a file's row.
  EXPECT_EQ(sent.find(".GIF"), std::string::npos);
}

}  // namespace
}  // namespace zm
