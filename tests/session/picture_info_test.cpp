// Today's pictures described as GIFs are: pictures made by ImageMagick's
// convert, each line held to what ImageMagick's identify says of the same
// file; headers that hide or lack their facts; the block at the file
// prompt and for a viewed member.
#include "door/session/picture_info.h"

#include <gtest/gtest.h>

#include "door/readers/reader_selection.h"
#include "door/session/archive_screens.h"
#include "tests/session/archive_test_support.h"
#include "tests/session/session_fixture.h"

namespace zm {
namespace {

using archivetest::CommandOutput;
using archivetest::Slurp;

// Checks the one-line picture description from both ends: PictureFormatOf first names the format
// from the leading bytes, then PictureInfoLine reads size, colours and interlacing out of those
// same bytes. Real files and hand-built headers are compared by the tail of the line, which leaves
// out file size and date, and a separate test pins the columns. The last test goes through
// ShowArchive and reads what was sent to the caller. The spans made here only view their string,
// so it must outlive them.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Packs a DOS timestamp, date in the upper 16 bits and time in the lower. Years count from 1980
// and seconds are stored halved, so an odd second is rounded down. 1994-03-15 12:00:00 gives date
// 0x1C6F and time 0x6000, together 0x1C6F6000.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = uint32_t(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = uint32_t((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

// Makes a picture with convert; its width, height and interlace scheme as
// identify reports them ("37 23 None").
std::string Convert(const fs::path& dir, const std::string& arguments, const std::string& out) {
  // Standard error is merged into the output, so even a warning from convert fails the check for
  // an empty string below.
  const std::string made =
      CommandOutput("cd '" + dir.string() + "' && convert " + arguments + " " + out + " 2>&1");
  EXPECT_EQ(made, "") << arguments;
  // Drops the format prefix that convert takes: "PNG8:p8.png" becomes "p8.png". Without a colon,
  // npos + 1 wraps to 0 and the whole name is kept.
  const std::string file = out.substr(out.find(':') + 1);
  return CommandOutput("identify -format '%w %h %[interlace]' '" + (dir / file).string() + "'");
}

TEST(PictureInfoLineTest, AsIdentifySeesThem) {
  TempDir dir("zm-pictures");
  struct Case {
    const char* what;
    std::string arguments, out;
    std::string version, colours, info;
  } cases[] = {
      {"PNG, 8-bit palette", "-size 37x23 gradient:red-blue -colors 200 -type Palette",
       "PNG8:p8.png", "PNG   ", "256", "---"},
      {"PNG, 24-bit", "-size 37x23 gradient:red-blue", "PNG24:p24.png", "PNG   ", "16M", "---"},
      {"PNG, 24-bit interlaced", "-size 301x7 gradient:red-blue -interlace PNG", "PNG24:pi.png",
       "PNG   ", "16M", "INT"},
      {"PNG, 16-bit grey", "-size 10x7 gradient: -type Grayscale -depth 16", "PNG:g16.png",
       "PNG   ", "64K", "---"},
      {"PNG, 4-bit palette",
       "-size 12x9 gradient:red-blue -colors 16 -type Palette -define png:bit-depth=4 "
       "-define png:color-type=3",
       "PNG:p4.png", "PNG   ", " 16", "---"},
      {"JPEG, baseline", "-size 41x29 gradient:red-blue -quality 80", "JPEG:jb.jpg", "JPEG  ",
       "16M", "---"},
      {"JPEG, progressive", "-size 1024x768 gradient:red-blue -interlace Plane", "JPEG:jp.jpg",
       "JPEG  ", "16M", "PRG"},
      {"JPEG, grey", "-size 16x16 gradient: -colorspace Gray", "JPEG:jg.jpg", "JPEG  ", "256",
       "---"},
      {"BMP, 24-bit", "-size 19x13 gradient:red-blue", "BMP3:b24.bmp", "BMP   ", "16M", "---"},
      {"BMP, 8-bit palette", "-size 3x256 gradient:red-blue -type Palette", "BMP3:b8.bmp", "BMP   ",
       "256", "---"},
      {"BMP, 4-bit palette", "-size 19x13 gradient:red-blue -colors 16 -type Palette",
       "BMP3:b4.bmp", "BMP   ", " 16", "---"},
      {"BMP, Windows V5 header", "-size 640x480 gradient:red-blue", "BMP:b5.bmp", "BMP   ", "16M",
       "---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream facts(Convert(dir.Path(), c.arguments, c.out));
    std::string width, height, interlace;
    facts >> width >> height >> interlace;
    ASSERT_FALSE(height.empty()) << "identify failed";
    // Guards the table itself: a case that expects INT or PRG must really have come out
    // interlaced, and one that expects dashes must not.
    EXPECT_EQ(interlace != "None", c.info != "---") << interlace;
    const std::string file = c.out.substr(c.out.find(':') + 1);
    const std::string bytes = Slurp(fs::path(dir.Path()) / file);
    const PictureFormat format = PictureFormatOf(Bytes(bytes));
    ASSERT_NE(format, PictureFormat::kNone);
    const std::string line = PictureInfoLine(format, UpperStr(file), int64_t(bytes.size()),
                                             Packed(2024, 5, 6, 7, 8, 10), Bytes(bytes));
    const std::string tail =
        "    " + c.version + "   [" + width + " " + height + "  " + c.colours + " ]  " + c.info;
    // Stops here when the line is too short, since the unsigned subtraction in the next check
    // would wrap.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    // The name fills a 12-character column. File names in the table must not be longer than that,
    // or the padding count would wrap.
    EXPECT_EQ(line.substr(0, 12), UpperStr(file) + std::string(12 - file.size(), ' '));
  }
}

TEST(PictureInfoLineTest, TheColumnsOfTheGifLine) {
  // The length is given because the bytes contain NULs. After the signature comes an IHDR of 13
  // bytes: width 0x280 = 640, height 0x1E0 = 480, 8 bits per sample and colour type 2 (RGB), hence
  // 24 bits and "16M".
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0\x08\x02\0\0\0", 29);
  // A five-digit and a six-digit size must leave the columns to their right in the same place.
  for (int64_t size : {12345, 123456}) {
    const std::string line = PictureInfoLine(PictureFormat::kPng, "X.PNG", size,
                                             Packed(1994, 3, 15, 12, 0, 0), Bytes(png));
    EXPECT_EQ(line.substr(22, 8), "03-15-94") << size;
    EXPECT_EQ(line.substr(32, 8), "12:00:00");
    EXPECT_EQ(line.substr(44, 6), "PNG   ");
    EXPECT_EQ(line.substr(53, 11), "[640 480  1");
    EXPECT_EQ(line.substr(70, 3), "---");
  }
}

// A baseline JPEG frame header behind `gap` bytes of APP1 segments.
std::string JpegWithAppBytes(size_t gap, uint8_t frame = 0xC0) {
  std::string j = "\xFF\xD8";
  while (gap > 0) {
    // A segment's 16-bit length counts its own two bytes, so the payload can be at most 65535 - 2.
    // A gap of 204800 therefore takes three full segments and one of 8201 bytes, and each adds
    // four bytes of marker and length on top of the gap.
    const size_t take = std::min<size_t>(gap, 65533);
    j += "\xFF\xE1";
    j += char((take + 2) >> 8);
    j += char((take + 2) & 0xFF);
    j += std::string(take, 'e');
    gap -= take;
  }
  j += "\xFF";
  j += char(frame);
  // The frame holds its height before its width: 0x012C = 300, then 0x0258 = 600, which the line
  // shows as [600 300]. Three components of 8 bits make the 24 bits behind "16M".
  j += std::string("\x00\x11\x08\x01\x2C\x02\x58\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 17);
  j += "\xFF\xD9";
  return j;
}

TEST(PictureInfoLineTest, HeadersThatHideOrLackTheirFacts) {
  const uint32_t when = Packed(2024, 1, 2, 3, 4, 6);
  // The height field is 0xFFFFFFF0, or -16 as a signed number, which is how a BMP marks rows
  // stored from the top. The line must show 16. Cut to 24 bytes, as in a case below, the header
  // ends in the middle of this field.
  std::string bmpTopDown(
      "BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x20\0\0\0\xF0\xFF\xFF\xFF\x01\0\x18\0", 30);
  // The 12-byte OS/2 header has 16-bit sizes where the Windows one has 32-bit: 0x0140 = 320,
  // 0x00C8 = 200, then one plane and 4 bits for 16 colours.
  std::string os2Bmp("BM\0\0\0\0\0\0\0\0\x1a\0\0\0\x0c\0\0\0\x40\x01\xc8\0\x01\0\x04\0", 26);
  std::string pngNoHeader("\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT", 16);
  struct Case {
    const char* what;
    std::string bytes;
    std::string tail;
  } cases[] = {
      {"JPEG frame 200 KB behind the APP segments", JpegWithAppBytes(size_t(200) * 1024),
       "JPEG     [600 300  16M ]  ---"},
      {"JPEG frame past the first 256 KB", JpegWithAppBytes(size_t(300) * 1024),
       "JPEG     [? ?    ? ]  ?"},
      {"JPEG progressive frame (SOF2)", JpegWithAppBytes(10, 0xC2),
       "JPEG     [600 300  16M ]  PRG"},
      {"JPEG that ends in its APP segment", JpegWithAppBytes(1000).substr(0, 500),
       "JPEG     [? ?    ? ]  ?"},
      {"BMP stored top-down", bmpTopDown, "BMP      [32 16  16M ]  ---"},
      {"BMP of OS/2 1.x", os2Bmp, "BMP      [320 200   16 ]  ---"},
      {"BMP cut short in its header", bmpTopDown.substr(0, 24), "BMP      [? ?    ? ]  ?"},
      {"PNG without its IHDR first", pngNoHeader, "PNG      [? ?    ? ]  ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PictureFormat format = PictureFormatOf(Bytes(c.bytes));
    ASSERT_NE(format, PictureFormat::kNone);
    const std::string line =
        PictureInfoLine(format, "P", int64_t(c.bytes.size()), when, Bytes(c.bytes));
    ASSERT_GE(line.size(), c.tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - c.tail.size()), c.tail) << line;
  }
}

// Near misses matter as much as hits here: a PNG signature cut after six bytes, a JPEG start
// without the next marker byte, and plain text that happens to begin with BM must all be refused.
// The BMP that is accepted has 18 bytes, just enough to include the header size at offset 14.
TEST(PictureFormatTest, SignaturesOnly) {
  struct Case {
    std::string bytes;
    PictureFormat format;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), PictureFormat::kPng},
      {std::string("\x89PNG\r\n", 6), PictureFormat::kNone},
      {"\xFF\xD8\xFF\xE0", PictureFormat::kJpeg},
      {"\xFF\xD8", PictureFormat::kNone},
      {std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0", 18), PictureFormat::kBmp},
      {"BMW owners' club newsletter", PictureFormat::kNone},
      {"GIF89a", PictureFormat::kNone},
      {"", PictureFormat::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(PictureFormatOf(Bytes(c.bytes)), c.format) << c.bytes;
}

// The count is two to the power of the bits, right-aligned: 9 bits give 512, 10 give 1024 as "
// 1K", 16 give 65536 as "64K". Deeper pictures stay at "16M", as 48 bits shows, and zero is
// treated like an unknown depth.
TEST(ColourCountTextTest, ThreeCharacters) {
  const std::pair<std::optional<int>, const char*> cases[] = {
      {1, "  2"},  {4, " 16"},  {8, "256"},  {9, "512"}, {10, " 1K"},
      {16, "64K"}, {24, "16M"}, {48, "16M"}, {0, "  ?"}, {std::nullopt, "  ?"}};
  for (const auto& [bits, text] : cases) EXPECT_EQ(ColourCountText(bits), text);
}

class PictureScreensTest : public ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    RegisterAllReaders();
  }
  // All keys are queued before ShowArchive runs, so they must cover every prompt on the way and
  // end the session. The result is what the caller was sent.
  std::string Run(const std::string& name, const std::string& keys) {
    SelectedFile = name;
    line.Receive(keys);
    ShowArchive();
    return line.TakeSent();
  }
};

TEST_F(PictureScreensTest, PictureAtTheFilePromptAndAsAMember) {
  const std::string convert =
      CommandOutput("cd '" + (root / "FILES").string() +
                    "' && convert -size 64x48 gradient:red-blue PNG24:SHOT.PNG && "
                    "convert -size 33x22 gradient:red-blue -interlace Plane JPEG:PHOTO.JPG 2>&1");
  ASSERT_EQ(convert, "");
  std::string sent = Run("SHOT.PNG", "");
  // The carriage return and ESC[K clear the current line before the message is written over it.
  EXPECT_NE(sent.find("\r\x1b[KGetting PNG info . . .\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Filename     Size     Date      Time        Ver      Resolution"),
            std::string::npos);
  EXPECT_NE(sent.find("PNG      [64 48  16M ]  ---\r\n\r\n"), std::string::npos) << sent;
  // A picture must not also fall through to the archive path, with its refusal or its member
  // count.
  EXPECT_EQ(sent.find("not a valid archive type"), std::string::npos);
  EXPECT_EQ(sent.find("files found"), std::string::npos);

  ASSERT_TRUE(archivetest::Pack(archivetest::Packer::Zip, root / "FILES" / "PICS.ZIP",
                                {{"PHOTO.JPG", Slurp(root / "FILES" / "PHOTO.JPG")}}));
  // The keys pick member 1, view it, answer the "Press [ENTER]" prompt, and leave the number
  // prompt with an empty entry.
  sent = Run("PICS.ZIP", "1\rV\r\r");
  // Later searches start from this offset, because PHOTO.JPG also appears earlier in the archive's
  // listing.
  const size_t info = sent.find("Getting JPEG info . . .");
  ASSERT_NE(info, std::string::npos) << sent;
  EXPECT_NE(sent.find("PHOTO.JPG", info), std::string::npos);
  EXPECT_NE(sent.find("JPEG     [33 22  16M ]  PRG", info), std::string::npos) << sent;
  EXPECT_NE(sent.find("Press [ENTER] to Continue...", info), std::string::npos);
  // The member extracted for viewing must be gone once the archive is left.
  EXPECT_TRUE(fs::is_empty(work()));
}

}  // namespace
}  // namespace zm
