#include "door/session/picture_info.h"

#include <array>
#include <cstdlib>

#include "common/byte_reader.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/session/gif_info.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

// PNG (ISO/IEC 15948): the 8-byte signature, then the IHDR chunk first:
//   8  4  chunk length (big-endian, 13)
//  12  4  "IHDR"
//  16  4  width          20  4  height
//  24  1  bit depth      25  1  colour type (0 grey, 2 RGB, 3 palette,
//                                4 grey + alpha, 6 RGB + alpha)
//  26  1  compression    27  1  filter     28  1  interlace (1 = Adam7)
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<uint8_t, 4> kIhdr = {'I', 'H', 'D', 'R'};
constexpr size_t kPngHeadBytes = 29;

// JPEG (ITU T.81): FF D8, then marker segments FF xx with a big-endian
// length that counts itself. A frame header SOF0-SOF15 (all of C0h-CFh but
// DHT C4h, JPG C8h and DAC CCh) holds precision (1), height (2), width (2)
// and the number of components (1). The APP segments in front of it
// (thumbnails, ICC profiles) can be long, so up to 256 KB are searched.
constexpr size_t kJpegSearchBytes = size_t(256) * 1024;

// BMP: "BM", the 14-byte file header, then the information header whose
// first double word is its own size: 12 for OS/2 1.x (16-bit width and
// height at 18 and 20, bits per pixel at 24), 16 or 64 for OS/2 2.x and
// 40 and more for Windows (32-bit width at 18 and height at 22, negative
// for a picture stored top-down, bits per pixel at 28).
constexpr size_t kBmpHeadBytes = 30;
constexpr uint32_t kBmpHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};

bool IsBmpHeader(std::span<const uint8_t> head) {
  ByteReader in(head);
  if (in.ByteOrZero(0) != 'B' || in.ByteOrZero(1) != 'M') return false;
  const uint32_t size = in.U32At(14);
  if (!in.Ok()) return false;
  for (uint32_t known : kBmpHeaderSizes)
    if (size == known) return true;
  return false;
}

bool IsFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::string NumberOrUnknown(std::optional<uint32_t> value) {
  return value ? IntToStr(int64_t(*value)) : "?";
}

size_t HeadBytesFor(PictureFormat format) {
  switch (format) {
    case PictureFormat::kJpeg:
      return kJpegSearchBytes;
    case PictureFormat::kPng:
      return kPngHeadBytes;
    default:
      return kBmpHeadBytes;
  }
}

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The format of a file found by a directory search, from its first bytes.
PictureFormat FormatOfFile(const std::string& dosPath) {
  bool opened = false;
  const std::string head = ReadFileHead(dosPath, kBmpHeadBytes, opened);
  return PictureFormatOf(BytesOf(head));
}

}  // namespace

PictureFormat PictureFormatOf(std::span<const uint8_t> head) {
  const ByteReader in(head);
  if (in.Matches(0, kPngSignature)) return PictureFormat::kPng;
  if (in.ByteOrZero(0) == 0xFF && in.ByteOrZero(1) == 0xD8 && in.ByteOrZero(2) == 0xFF &&
      head.size() >= 3)
    return PictureFormat::kJpeg;
  if (IsBmpHeader(head)) return PictureFormat::kBmp;
  return PictureFormat::kNone;
}

std::string PictureFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng:
      return "PNG";
    case PictureFormat::kJpeg:
      return "JPEG";
    case PictureFormat::kBmp:
      return "BMP";
    default:
      return "";
  }
}

PictureFacts PngFacts(std::span<const uint8_t> head) {
  PictureFacts facts;
  ByteReader in(head);
  in.Seek(12);
  std::span<const uint8_t> type = in.Bytes(4);
  if (!in.Ok() || !ByteReader(type).Matches(0, kIhdr)) return facts;
  const uint32_t width = in.U32BE();
  const uint32_t height = in.U32BE();
  const uint8_t depth = in.U8();
  const uint8_t colourType = in.U8();
  in.Skip(2);
  const uint8_t interlace = in.U8();
  if (!in.Ok()) return facts;
  facts.width = width;
  facts.height = height;
  switch (colourType) {
    case 0:  // grey shades
    case 3:  // a palette of 2^depth entries at most
    case 4:  // grey with alpha: the alpha adds no colour
      facts.colourBits = depth;
      break;
    case 2:
    case 6:
      facts.colourBits = 3 * depth;
      break;
    default:
      break;
  }
  facts.info = interlace == 1 ? "INT" : "---";
  return facts;
}

PictureFacts JpegFacts(std::span<const uint8_t> head) {
  PictureFacts facts;
  ByteReader in(head.first(std::min(head.size(), kJpegSearchBytes)));
  in.Skip(2);  // FF D8
  while (in.Ok() && in.Remaining() > 0) {
    if (in.U8() != 0xFF) return facts;  // not at a marker: the stream is damaged
    uint8_t marker = in.U8();
    while (marker == 0xFF && in.Ok()) marker = in.U8();                  // fill bytes
    if (!in.Ok() || marker == 0xD9 || marker == 0xDA) return facts;      // EOI, SOS: no frame
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    const uint16_t length = in.U16BE();
    if (!in.Ok() || length < 2) return facts;
    if (!IsFrameHeader(marker)) {
      in.Skip(length - 2u);
      continue;
    }
    const uint8_t precision = in.U8();
    const uint16_t height = in.U16BE();
    const uint16_t width = in.U16BE();
    const uint8_t components = in.U8();
    if (!in.Ok()) return facts;
    facts.width = width;
    // A height of 0 is given later, by a DNL segment behind the first scan.
    if (height != 0) facts.height = height;
    if (components > 0) facts.colourBits = precision * std::min<int>(components, 3);
    const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    facts.info = progressive ? "PRG" : "---";
    return facts;
  }
  return facts;
}

PictureFacts BmpFacts(std::span<const uint8_t> head) {
  PictureFacts facts;
  ByteReader in(head);
  const uint32_t headerSize = in.U32At(14);
  if (!in.Ok()) return facts;
  uint16_t bitsPerPixel = 0;
  if (headerSize == 12) {
    const uint16_t width = in.U16At(18);
    const uint16_t height = in.U16At(20);
    bitsPerPixel = in.U16At(24);
    if (!in.Ok()) return facts;
    facts.width = width;
    facts.height = height;
  } else {
    const int32_t width = int32_t(in.U32At(18));
    const int32_t height = int32_t(in.U32At(22));
    bitsPerPixel = in.U16At(28);
    if (!in.Ok()) return facts;
    facts.width = uint32_t(std::abs(int64_t(width)));
    facts.height = uint32_t(std::abs(int64_t(height)));
  }
  if (bitsPerPixel > 0 && bitsPerPixel <= 32) facts.colourBits = bitsPerPixel;
  facts.info = "---";
  return facts;
}

std::string ColourCountText(std::optional<int> bits) {
  if (!bits || *bits <= 0) return "  ?";
  const int b = *bits;
  if (b >= 24) return "16M";
  if (b <= 9) {
    std::string count = IntToStr(int64_t(1) << b);
    return std::string(3 - count.size(), ' ') + count;
  }
  if (b <= 16) {
    std::string count = IntToStr(int64_t(1) << (b - 10)) + "K";
    return std::string(3 - count.size(), ' ') + count;
  }
  if (b >= 20) return " " + IntToStr(int64_t(1) << (b - 20)) + "M";
  return "  ?";  // 128K to 512K colours fit no three characters; no format here has them
}

std::string PictureInfoLine(PictureFormat format, const std::string& storedName, int64_t size,
                            uint32_t packedTime, std::span<const uint8_t> head) {
  PictureFacts facts;
  if (format == PictureFormat::kPng) facts = PngFacts(head);
  if (format == PictureFormat::kJpeg) facts = JpegFacts(head);
  if (format == PictureFormat::kBmp) facts = BmpFacts(head);
  std::string version = PictureFormatName(format);
  version.resize(6, ' ');  // the width of "GIF89a" under "Ver"
  std::string line = PictureFileColumns(storedName, size, packedTime);
  line += "    " + version + "   [";
  line += NumberOrUnknown(facts.width) + " " + NumberOrUnknown(facts.height) + "  ";
  line += ColourCountText(facts.colourBits);
  line += " ]  " + facts.info.value_or("?");
  return line;
}

bool IsPictureFile(const std::string& name) {
  const std::string full = FullDosPath(name);
  DosFind find;
  DosSearchRec rec;
  if (find.First(full, kAttrArchive, rec) != kDosOk) return false;
  return FormatOfFile(DirectoryOf(full) + rec.name) != PictureFormat::kNone;
}

void ShowPictureInfo(const std::string& name) {
  const std::string full = FullDosPath(name);
  const std::string dir = DirectoryOf(full);
  DosFind find;
  DosSearchRec rec;
  bool headingShown = false;
  for (int rc = find.First(full, kAttrArchive, rec); rc == kDosOk; rc = find.Next(rec)) {
    const PictureFormat format = FormatOfFile(dir + rec.name);
    if (format == PictureFormat::kNone) continue;
    if (!headingShown) ShowPictureHeading(PictureFormatName(format));
    headingShown = true;
    bool opened = false;
    const std::string head = ReadFileHead(dir + rec.name, HeadBytesFor(format), opened);
    // The file was just found; one that vanished since gets no line.
    if (!opened) continue;
    WriteOutLn(
        ScreenSafe(PictureInfoLine(format, rec.name, rec.size, rec.packedTime, BytesOf(head))));
    WriteOutLn("");
  }
}

}  // namespace zm
