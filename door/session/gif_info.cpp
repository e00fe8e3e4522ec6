/*
 * Turns a name, which may match several files, into one text line per file found, built from the
 * directory entry and the first bytes of the file. ShowGifInfo runs the search and hands each
 * file's head to GifInfoLine, which gets its left columns from PictureFileColumns and decodes the
 * rest itself. Image data is never decoded, so a file with a broken header still gets a line. The
 * helpers for directory, file head, columns and heading also serve picture_info.cpp, so changing
 * them changes the lines of the other formats too.
 */
#include "door/session/gif_info.h"

#include <cstdint>
#include <vector>

#include "common/byte_reader.h"
#include "common/colors.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

// GIF87a/89a header and logical screen descriptor, as far as they are shown:
//   0  6  version text "GIF87a" / "GIF89a"
//   6  2  logical screen width (little-endian)
//   8  2  logical screen height
//  10  1  packed: bit 7 global colour map, bits 2-0 = n, 2^(n+1) colours
//  11  1  background colour index (not shown)
// 784  7  "GIFLITE": the optimiser's comment right behind a 256-colour table
constexpr size_t kGifLiteOffset = 784;
constexpr size_t kGifBytesRead = kGifLiteOffset + 7;  // never more than 791

const char* const kColourCounts[8] = {"  2", "  4", "  8", " 16", " 32", " 64", "128", "256"};

std::string Two(int n) { return IntToStrZ(n, 2); }

}  // namespace

std::string DirectoryOf(const std::string& fullPath) {
  size_t cut = fullPath.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : fullPath.substr(0, cut + 1);
}

std::string ReadFileHead(const std::string& dosPath, size_t limit, bool& opened) {
  DosFile file;
  opened = file.Open(dosPath, OpenFor::ReadShared) == kDosOk;
  if (!opened) return {};
  std::vector<uint8_t> buf(limit);
  size_t total = 0;
  // One read may bring fewer bytes than asked for, so reading goes on until the limit, the end of
  // the file or an error. Bytes that came before an error are kept, and `opened` stays true.
  while (total < limit) {
    size_t got = 0;
    std::span<uint8_t> rest(buf.data() + total, limit - total);
    if (file.Read(rest, got) != kDosOk || got == 0) break;
    total += got;
  }
  file.Close();
  return std::string(reinterpret_cast<const char*>(buf.data()), total);
}

std::string PictureFileColumns(const std::string& storedName, int64_t size, uint32_t packedTime) {
  const DosDateTime stamp = UnpackDosTime(packedTime);
  std::string sizeText = IntToStr(size);
  std::string name = storedName;
  if (name.size() < 12) name.resize(12, ' ');
  std::string line = name + "  " + sizeText + "  ";
  // A 12-character name and a 5-digit size make 12+2+5+2 = 21 characters; the extra blank makes
  // 22, so the date starts in column 23. A 6-digit size reaches 22 without it.
  if (sizeText.size() == 5) line += " ";
  line += Two(stamp.month) + "-" + Two(stamp.day) + "-" + Two(stamp.year % 100) + "  " +
          Two(stamp.hour) + ":" + Two(stamp.minute) + ":" + Two(stamp.second);
  return line;
}

void ShowPictureHeading(const std::string& format) {
  SetColor(kLightCyan, kBlack);
  WriteOutLn("\r" + ClearEolCode() + "Getting " + format + " info . . .");
  SetColor(kYellow, kBlue);
  WriteOutLn("Filename     Size     Date      Time        Ver      Resolution       Info  ");
  SetColor(kWhite, kBlack);
}

bool IsGifFile(const std::string& name) {
  std::string full = FullDosPath(name);
  DosFind find;
  DosSearchRec rec;
  // Only the first match is examined. A file that cannot be opened gives an empty head, which does
  // not compare equal to "GIF".
  if (find.First(full, kAttrArchive, rec) != kDosOk) return false;
  bool opened = false;
  std::string head = ReadFileHead(DirectoryOf(full) + rec.name, 6, opened);
  return head.compare(0, 3, "GIF") == 0;
}

std::string GifInfoLine(const std::string& storedName, int64_t size, uint32_t packedTime,
                        const std::string& headerBytes) {
  // A file shorter than the header reads as zeros where its bytes are missing.
  std::string h = headerBytes;
  if (h.size() < 12) h.resize(12, '\0');
  std::string version = h.substr(0, 6);
  if (version.compare(0, 3, "GIF") != 0) version = "?_GIF?";
  const auto* bytes = reinterpret_cast<const uint8_t*>(h.data());
  ByteReader header(std::span<const uint8_t>(bytes, h.size()));
  header.Seek(6);
  const uint16_t width = header.U16();
  const uint16_t height = header.U16();
  const uint8_t packed = header.U8();

  std::string line = PictureFileColumns(storedName, size, packedTime);
  line += "    " + version + "   [";
  line += IntToStr(width) + " " + IntToStr(height) + "  ";
  // A packed byte of F7h gives index 7, "256", and its bit 7 is set, so GCM follows; 02h gives "
  // 8" and dashes.
  line += kColourCounts[packed & 7];
  line += (packed & 0x80) ? " ]  GCM/" : " ]  ---/";
  // The size test must come first: compare throws when its offset lies past the end of the string.
  bool gifLite =
      headerBytes.size() >= kGifBytesRead && headerBytes.compare(kGifLiteOffset, 7, "GIFLITE") == 0;
  line += gifLite ? "GL" : "--";
  return line;
}

void ShowGifInfo(const std::string& name) {
  ShowPictureHeading("GIF");
  std::string full = FullDosPath(name);
  std::string dir = DirectoryOf(full);
  DosFind find;
  DosSearchRec rec;
  for (int rc = find.First(full, kAttrArchive, rec); rc == kDosOk; rc = find.Next(rec)) {
    bool opened = false;
    std::string head = ReadFileHead(dir + rec.name, kGifBytesRead, opened);
    // The file was just found; one that vanished since gets no line.
    if (!opened) continue;
    WriteOutLn(ScreenSafe(GifInfoLine(rec.name, rec.size, rec.packedTime, head)));
    WriteOutLn("");
  }
}

}  // namespace zm
