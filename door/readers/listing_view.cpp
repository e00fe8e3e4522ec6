// The header block and the listing line with its page pause, drawn in the
// code page 437 frame characters and the caller's colours.
#include "door/readers/listing_view.h"

#include <cstdint>
#include <limits>
#include <string>

#include "common/ansi_codes.h"
#include "common/colors.h"
#include "common/shown_text.h"
#include "common/util.h"

namespace zm {
namespace {

constexpr char kBar = '\xB3';       // vertical bar of code page 437
constexpr char kBranch = '\xC3';    // tree branch
constexpr char kCorner = '\xC0';    // tree corner
constexpr char kTopLeft = '\xD5';   // double-bar top-left corner
constexpr char kTopTee = '\xD1';    // double-bar top tee
constexpr char kTopRight = '\xB8';  // double-bar top-right corner
constexpr char kDoubleBar = '\xCD';
// The listing pauses when the page counter reaches this value; ShowHeader
// starts it at 2, so a page holds 21 entries.
constexpr uint8_t kPauseLine = 23;

std::string DoubleBars(int n) { return std::string(size_t(n), kDoubleBar); }

void SetColor(ListingLine& line, uint8_t fg, uint8_t bg) { line.Write(ColorCode(fg, bg)); }

}  // namespace

void ShowHeader(ArchiveReader& reader, ListingLine& line) {
  line.WriteLine("");
  SetColor(line, kLightCyan, kBlack);
  line.WriteLine("Filename    : " + ScreenSafe(BaseName(reader.FileName)));
  line.Write(std::string(1, kBranch) + " Compressor: " + reader.Compressor);
  line.WriteLine(reader.SelfExtractor ? "  (SelfExtractor)" : "");
  line.Write(std::string(1, reader.InfoLine.empty() ? kCorner : kBranch) + " ");
  line.WriteLine("Platform  : " + PlatformName(reader.Platform));
  if (!reader.InfoLine.empty())
    line.WriteLine(std::string(1, kCorner) + " " + ScreenSafe(reader.InfoLine));
  line.WriteLine("");
  reader.EntryNumber = 1;
  reader.LineCount = 2;
  SetColor(line, kCyan, kBlack);

  const std::string cyan = ColorCode(kCyan, kBlack);
  const std::string title = ColorCode(kLightCyan, kBlack);
  std::string top = ClearEolCode();
  top += kTopLeft;
  top += title + "Number" + cyan + kTopTee;
  top += title + "Filename" + cyan + DoubleBars(8) + kTopTee;
  top += title + "Size" + cyan + DoubleBars(10) + kTopTee;
  top += title + "Date" + cyan + DoubleBars(8) + kTopTee;
  top += title + "Time" + cyan + DoubleBars(4) + kTopRight;
  line.WriteLine(top);
}

void ShowEntry(ArchiveReader& reader, ListingLine& line) {
  const ArchiveEntry& entry = reader.Entry;
  SetColor(line, kWhite, kBlack);
  if (entry.OrigSize == 0) return;  // directories and empty members

  SetColor(line, kCyan, kBlack);
  line.Write(ClearEolCode() + kBar + ColorCode(kWhite, kBlack) + IntToStr(reader.EntryNumber));
  SetColor(line, kLightBlue, kBlack);
  if (reader.EntryNumber < 10) {
    line.Write(" -   ");
  } else if (reader.EntryNumber < 100) {
    line.Write(" -  ");
  } else if (reader.EntryNumber < 1000) {
    line.Write(" - ");
  }
  ++reader.EntryNumber;

  std::string shown = ScreenSafe(TrimLeft(ShowName(entry.Name)));
  SetColor(line, kCyan, kBlack);
  line.Write(std::string(1, kBar) + ColorCode(kLightMagenta, kBlack) + shown);
  // A member that cannot be taken out carries its mark in the four blanks
  // behind the name.
  if (entry.Lock != MemberLock::None) {
    line.Write(ColorCode(kLightRed, kBlack) + " " + std::string(LockMark(entry.Lock)));
  } else {
    line.Write("    ");
  }
  SetColor(line, kCyan, kBlack);
  if (shown.size() < 12) line.Write(std::string(12 - shown.size(), ' '));

  std::string size = IntToStr(entry.OrigSize);
  line.Write(std::string(1, kBar) + ColorCode(kLightGreen, kBlack) + size);
  SetColor(line, kWhite, kBlack);
  line.Write(" bytes" + (size.size() < 8 ? std::string(8 - size.size(), ' ') : std::string()));
  SetColor(line, kCyan, kBlack);
  line.Write(std::string(1, kBar) + ColorCode(kLightBlue, kBlack) + entry.Stamp.Text());
  line.WriteLine(ColorCode(kCyan, kBlack) + kBar);

  // The counter stops at its top instead of wrapping round, so a listing
  // that the caller let run on (N or Q) never pauses again.
  if (reader.LineCount < std::numeric_limits<uint8_t>::max()) ++reader.LineCount;
  // A window with fewer rows pauses where its last row is.
  const int rows = line.WindowRows();
  const uint8_t pauseLine = rows > 3 && rows - 1 < kPauseLine ? uint8_t(rows - 1) : kPauseLine;
  if (reader.LineCount != pauseLine) return;

  SetColor(line, kLightMagenta, kBlack);
  line.Write("More (Y/n/q)? ");
  SetColor(line, kLightRed, kBlack);
  char answer = line.Choose("YNQ", 'Y');
  if (answer == ListingLine::kLineGone) return;
  if (answer == 'Y') {
    line.Write("Yes \r\x1b[K" + GotoXYCode(1, 3));
    reader.LineCount = 2;
  } else if (answer == 'N') {
    line.Write("No \r\x1b[K");
  } else {
    line.Write("Quit \r\x1b[K");
  }
}

NotListed NotListedReason(const ArchiveReader* reader, int64_t members) {
  if (reader == nullptr) return NotListed::Unreadable;
  if (members == 0 && reader->HeadersEncrypted) return NotListed::HeadersEncrypted;
  return NotListed::No;
}

std::string NotListedText(std::string_view name, NotListed reason) {
  const char* why = reason == NotListed::HeadersEncrypted
                        ? "the archive's headers are encrypted"
                        : "the archive is damaged or of a version the door does not read";
  return "Sorry! The members of " + ScreenSafe(name) + " cannot be listed (" + why + ").";
}

}  // namespace zm
