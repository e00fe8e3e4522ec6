// The reader base: member texts, the header block, the listing line with its
// page pause, the walk guard and the file access of a walk step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/io/dual_output.h"
#include "door/readers/archive_reader.h"
#include "door/session/caller_listing.h"
#include "platform/dos_files.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

using test::CallerLine;
using test::DosStamp;
using test::Fg;
using test::Names;
using test::ShownStamp;

// A reader over a list of entries, for the parts of the base that do not
// depend on a format: the header at position p is list[p - ReadPos at the
// walk's start], and it points to the next one, or to `links[i]` where
// given.
class ListReader : public ArchiveReader {
 public:
  std::vector<ArchiveEntry> list;
  std::vector<int64_t> links;  // the next position each header names
  int64_t lastMemberAt = -1;   // a member whose successor is not trusted
  int scanningSteps = 0;

  std::optional<int64_t> ParseStart() override {
    start_ = ReadPos;
    return ReadPos;
  }
  Step ParseHeader(int64_t pos, bool /*first*/) override {
    if (Scanning) ++scanningSteps;
    size_t i = size_t(pos - start_);
    if (pos < start_ || i >= list.size()) return End();
    const ArchiveEntry& e = list[i];
    MemberHeader member(e.Name, e.OrigSize, e.PackSize, e.Method, Crc32(0), 0);
    if (pos == lastMemberAt) return LastMember(pos, member);
    return Member(pos, i < links.size() ? links[i] : pos + 1, member);
  }
  using ArchiveReader::ArchiveFileSize;
  using ArchiveReader::InitBase;
  using ArchiveReader::ReadAt;

 private:
  int64_t start_ = 0;
};

const std::string kBar = "\xB3";

TEST(StampTextTest, MonthDayYearBarAndTime) {
  struct Case {
    uint32_t packed;
    std::string date, time;
  } cases[] = {
      {DosStamp(1994, 7, 5, 13, 4, 58), "07-05-1994", "13:04:58"},
      {DosStamp(1980, 1, 1, 0, 0, 0), "01-01-1980", "00:00:00"},
      {DosStamp(2107, 12, 31, 23, 59, 58), "12-31-2107", "23:59:58"},
      {DosStamp(1990, 0, 0, 1, 2, 4), "?\?-00-1990", "01:02:04"},   // month 0, day 0
      {DosStamp(1990, 13, 9, 1, 2, 4), "?\?-09-1990", "01:02:04"},  // no month 13
      {DosStamp(1990, 15, 9, 1, 2, 4), "?\?-09-1990", "01:02:04"},
      {0xFFFFFFFFu, "?\?-31-2107", "31:63:62"},  // every bit set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(StampText(c.packed), ShownStamp(c.date, c.time));
    // A member's stamp kept packed gives the same texts: the listing's
    // whole stamp, and the date and time of the member table.
    ListReader r;
    r.Entry.Stamp.SetPacked(c.packed);
    EXPECT_EQ(r.EntryDate(), c.date);
    EXPECT_EQ(r.EntryTime(), c.time);
    EXPECT_EQ(r.Entry.Stamp, ShownStamp(c.date, c.time));
    ArchiveEntry copy = r.Entry;
    EXPECT_EQ(copy.Stamp, ShownStamp(c.date, c.time));
    r.Entry.Stamp = "text of its own";  // a text replaces the packed stamp
    EXPECT_EQ(r.EntryDate(), "text of it");
    EXPECT_EQ(r.EntryTime(), " its own");
  }
}

TEST(ShowNameTest, SixteenColumnDisplayForm) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"README.TXT", "    README.TXT  "},
      {"DOCS/README.TXT", "...\\README.TXT  "},
      {"DOCS\\SUB\\README.TXT", "...\\README.TXT  "},
      {"VERYLONGNAME.HTML", "    VERYLONG.HTM"},
      {"A.TAR.GZ", "    A.TAR       "},
      {"C:GAME.EXE", "...\\GAME.EXE    "},
      {"MAKEFILE_LONG", "    MAKEFILE    "},
      {"DOCS/", "...\\            "},
      {".PROFILE", "    .PRO        "},
      {"", "                "},
      {"X.Y.Z/NAME", "...\\NAME        "},  // dots of the directory do not count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowName(c.name), c.shown);
  }
  // Only the first 127 characters are looked at: a separator behind them is
  // not seen.
  std::string longName(130, 'A');
  longName[128] = '/';
  EXPECT_EQ(ShowName(longName), "    AAAAAAAA    ");
}

TEST(BaseNameTest, DropsPathUpToLastSeparator) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"D:\\FILES\\UPLOAD\\GAME.ZIP", "GAME.ZIP"},
      {"GAME.ZIP", "GAME.ZIP"},
      {"C:GAME.ZIP", "GAME.ZIP"},
      {"/srv/files/game.zip", "game.zip"},
      {"C:\\DIR\\", "DIR\\"},  // the last character is never taken as the separator
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(BaseName(c.in), c.out);
  }
  EXPECT_EQ(BaseName("C:\\" + std::string(100, 'N')), std::string(79, 'N'));
}

TEST(BaseTextsTest, HexCTextAndPlatform) {
  EXPECT_EQ(HexWord(0), "0000");
  EXPECT_EQ(HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(HexWord(0x0A1F), "0A1F");
  EXPECT_EQ(HexLong(0x1234ABCD), "1234ABCD");
  EXPECT_EQ(HexLong(0x0000000F), "0000000F");

  const uint8_t withNul[] = {'A', 'B', 0, 'C'};
  EXPECT_EQ(CText(withNul), "AB");
  std::vector<uint8_t> longField(300, 'x');
  EXPECT_EQ(CText(longField).size(), 254u);

  EXPECT_EQ(PlatformName(0), "IBM or compatible");
  EXPECT_EQ(PlatformName(1), "Apple MacIntosh");
  EXPECT_EQ(PlatformName(2), "Platform independend");
  EXPECT_EQ(PlatformName(3), "Unknown platform");
  EXPECT_EQ(PlatformName(255), "Unknown platform");
}

TEST(EntryTextsTest, NameSizeDateTimeOfEntry) {
  ListReader r;
  EXPECT_EQ(r.ShortName, "UNK");
  EXPECT_EQ(r.Compressor, "* Unknown *");
  r.Entry.Name = "  DOCS/README.TXT";
  r.Entry.OrigSize = 1234;
  r.Entry.Stamp = StampText(DosStamp(1995, 3, 14, 9, 26, 52));
  EXPECT_EQ(r.EntryName(), "...\\README.TXT");
  EXPECT_EQ(r.EntrySize(), 1234);
  EXPECT_EQ(r.EntryDate(), "03-14-1995");
  EXPECT_EQ(r.EntryTime(), "09:26:52");

  r.Entry.Name = "README.TXT";
  EXPECT_EQ(r.EntryName(), "README.TXT");

  ArchiveEntry e;
  e.Name = "X.DAT";
  e.Remark = "Deleted";
  r.SetEntry(e);
  EXPECT_EQ(r.Entry.Name, "X.DAT");
  EXPECT_EQ(r.Entry.Remark, "Deleted");
  EXPECT_EQ(r.Entry.OrigSize, 0);
}

// ----- header block ---------------------------------------------------------

std::string TableTop() {
  std::string d(1, '\xCD');
  auto bars = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += d;
    return s;
  };
  return "\x1b[K\xD5" + Fg(11) + "Number" + Fg(3) + "\xD1" + Fg(11) + "Filename" + Fg(3) + bars(8) +
         "\xD1" + Fg(11) + "Size" + Fg(3) + bars(10) + "\xD1" + Fg(11) + "Date" + Fg(3) + bars(8) +
         "\xD1" + Fg(11) + "Time" + Fg(3) + bars(4) + "\xB8\r\n";
}

TEST(ShowHeaderTest, PlainArchive) {
  CallerLine line;
  ListReader r;
  r.FileName = "D:\\FILES\\UPLOAD\\GAME.ZIP";
  r.Compressor = "PK(un)zip 2.0";
  r.EntryNumber = 77;
  r.LineCount = 9;
  ShowHeader(r, CallerListing());
  EXPECT_EQ(line.Sent(),
            "\r\n" + Fg(11) + "Filename    : GAME.ZIP\r\n" + "\xC3 Compressor: PK(un)zip 2.0\r\n" +
                "\xC0 Platform  : IBM or compatible\r\n" + "\r\n" + Fg(3) + TableTop());
  EXPECT_EQ(r.EntryNumber, 1);
  EXPECT_EQ(r.LineCount, 2);
}

TEST(ShowHeaderTest, SelfExtractorWithInfoLine) {
  CallerLine line;
  ListReader r;
  r.FileName = "C:\\A.EXE";
  r.Compressor = "RAR";
  r.SelfExtractor = true;
  r.InfoLine = "Solid archive";
  r.Platform = 1;
  ShowHeader(r, CallerListing());
  EXPECT_EQ(line.Sent(), "\r\n" + Fg(11) + "Filename    : A.EXE\r\n" +
                             "\xC3 Compressor: RAR  (SelfExtractor)\r\n" +
                             "\xC3 Platform  : Apple MacIntosh\r\n" + "\xC0 Solid archive\r\n" +
                             "\r\n" + Fg(3) + TableTop());
}

// ----- listing line ----------------------------------------------------------

// The line ShowEntry writes for an entry, built from its parts.
std::string Line(const std::string& number, const std::string& dash, const std::string& name,
                 const std::string& fill, const std::string& size, const std::string& sizeFill,
                 const std::string& stamp) {
  return Fg(15) + Fg(3) + "\x1b[K" + kBar + Fg(15) + number + Fg(9) + dash + Fg(3) + kBar + Fg(13) +
         name + "    " + Fg(3) + fill + kBar + Fg(10) + size + Fg(15) + " bytes" + sizeFill +
         Fg(3) + kBar + Fg(9) + stamp + Fg(3) + kBar + "\r\n";
}

TEST(ShowEntryTest, ColumnsOfOneLine) {
  const std::string stamp = StampText(DosStamp(1994, 7, 5, 13, 4, 58));
  struct Case {
    const char* what;
    uint16_t number;
    std::string name;
    int32_t size;
    std::string expected;
  } cases[] = {
      {"plain name fills 16", 1, "README.TXT", 1234,
       Line("1", " -   ", "README.TXT  ", "", "1234", "    ", stamp)},
      {"directory part fills 20", 2, "DOCS/README.TXT", 5,
       Line("2", " -   ", "...\\README.TXT  ", "", "5", "       ", stamp)},
      {"long name is cut", 3, "VERYLONGNAME.HTML", 10,
       Line("3", " -   ", "VERYLONG.HTM", "", "10", "      ", stamp)},
      {"two-digit number", 10, "A.TAR.GZ", 1,
       Line("10", " -  ", "A.TAR       ", "", "1", "       ", stamp)},
      {"three-digit number", 999, "B", 12345678,
       Line("999", " - ", "B           ", "", "12345678", "", stamp)},
      {"entry 1000 has no dash", 1000, "C.C", 7,
       Line("1000", "", "C.C         ", "", "7", "       ", stamp)},
      {"nine digits, no fill", 5, "BIG.DAT", 123456789,
       Line("5", " -   ", "BIG.DAT     ", "", "123456789", "", stamp)},
      {"leading blanks are filled back", 6, "  AB", 3,
       Line("6", " -   ", "AB        ", "  ", "3", "       ", stamp)},
      {"negative size is printed", 7, "N", -1,
       Line("7", " -   ", "N           ", "", "-1", "      ", stamp)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallerLine line;
    ListReader r;
    r.EntryNumber = c.number;
    r.LineCount = 2;
    r.Entry.Name = c.name;
    r.Entry.OrigSize = c.size;
    r.Entry.Stamp = stamp;
    ShowEntry(r, CallerListing());
    EXPECT_EQ(line.Sent(), c.expected);
    EXPECT_EQ(r.EntryNumber, c.number + 1);
    EXPECT_EQ(r.LineCount, 3);
  }
}

// A member that its archiver cannot take out shows its mark in the four
// blanks behind its name, in light red.
TEST(ShowEntryTest, ALockedMemberCarriesItsMarkBehindItsName) {
  const std::string stamp = StampText(DosStamp(1994, 7, 5, 13, 4, 58));
  CallerLine line;
  ListReader r;
  r.EntryNumber = 1;
  r.LineCount = 2;
  r.Entry.Name = "SECRET.TXT";
  r.Entry.OrigSize = 5;
  r.Entry.Stamp = stamp;
  r.Entry.Lock = MemberLock::Encrypted;
  ShowEntry(r, CallerListing());
  std::string expected = Line("1", " -   ", "SECRET.TXT  ", "", "5", "       ", stamp);
  const std::string plain = "SECRET.TXT      ";
  expected.replace(expected.find(plain), plain.size(), "SECRET.TXT  " + Fg(12) + " -EN");
  EXPECT_EQ(line.Sent(), expected);
}

TEST(ShowEntryTest, EmptyMemberIsNeitherPrintedNorCounted) {
  CallerLine line;
  ListReader r;
  r.EntryNumber = 4;
  r.LineCount = 22;  // would pause if it counted
  r.Entry.Name = "DIR/";
  r.Entry.OrigSize = 0;
  ShowEntry(r, CallerListing());
  EXPECT_EQ(line.Sent(), Fg(15));
  EXPECT_EQ(r.EntryNumber, 4);
  EXPECT_EQ(r.LineCount, 22);
}

// Lists `count` one-byte entries after ShowHeader with the caller typing
// `keys`; returns what was sent after the header.
struct PauseRun {
  std::string afterHeader;
  uint8_t lineCount = 0;
  uint16_t entryNumber = 0;
  int pauses = 0;
  uint16_t comStatus = 0;
};

PauseRun ListWithKeys(int count, const std::string& keys) {
  CallerLine line(keys);
  ListReader r;
  r.Compressor = "X";
  ShowHeader(r, CallerListing());
  line.Take();
  PauseRun run;
  for (int i = 0; i < count; ++i) {
    r.Entry.Name = "F" + std::to_string(i + 1);
    r.Entry.OrigSize = 1;
    r.Entry.Stamp = "S";
    ShowEntry(r, CallerListing());
    if (Comms.ComStatus == 1) break;
  }
  run.comStatus = Comms.ComStatus;
  run.afterHeader = line.Sent();
  run.lineCount = r.LineCount;
  run.entryNumber = r.EntryNumber;
  size_t at = 0;
  while ((at = run.afterHeader.find("More (Y/n/q)? ", at)) != std::string::npos) {
    ++run.pauses;
    ++at;
  }
  return run;
}

const std::string kPrompt = Fg(13) + "More (Y/n/q)? " + Fg(12);

TEST(ShowEntryTest, PauseAfterTwentyFirstEntry) {
  // 20 entries: no pause yet.
  PauseRun twenty = ListWithKeys(20, "");
  EXPECT_EQ(twenty.pauses, 0);
  EXPECT_EQ(twenty.lineCount, 22);

  struct Case {
    std::string keys;
    std::string echo;
    uint8_t lineCountAfter;
  } cases[] = {
      {"Y", "Yes \r\x1b[K\x1b[3;1H", 2},
      {"y", "Yes \r\x1b[K\x1b[3;1H", 2},
      {"\r", "Yes \r\x1b[K\x1b[3;1H", 2},
      {"xz7y", "Yes \r\x1b[K\x1b[3;1H", 2},  // keys outside Y/N/Q are ignored
      {"n", "No \r\x1b[K", 23},
      {"Q", "Quit \r\x1b[K", 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    PauseRun run = ListWithKeys(21, c.keys);
    EXPECT_EQ(run.pauses, 1);
    ASSERT_GE(run.afterHeader.size(), kPrompt.size() + c.echo.size());
    EXPECT_EQ(run.afterHeader.substr(run.afterHeader.size() - kPrompt.size() - c.echo.size()),
              kPrompt + c.echo);
    EXPECT_EQ(run.lineCount, c.lineCountAfter);
  }
}

// A caller's line whose client reported a window of `rows` rows.
class WindowedLine final : public ListingLine {
 public:
  explicit WindowedLine(int rows) : rows_(rows) {}
  void Write(std::string_view text) override { CallerListing().Write(text); }
  void WriteLine(std::string_view text) override { CallerListing().WriteLine(text); }
  char Choose(std::string_view valid, char defaultChoice) override {
    return CallerListing().Choose(valid, defaultChoice);
  }
  int WindowRows() const override { return rows_; }

 private:
  int rows_;
};

TEST(ShowEntryTest, AWindowWithFewerRowsPausesAtItsLastRow) {
  const struct {
    int rows;
    int entriesOnThePage;
  } cases[] = {{0, 21}, {25, 21}, {24, 21}, {23, 20}, {20, 17}, {4, 1}, {3, 21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    CallerLine line("y");
    WindowedLine windowed(c.rows);
    ListReader r;
    r.Compressor = "X";
    ShowHeader(r, windowed);
    int listed = 0;
    for (; listed < 30 && line.Sent().find("More (Y/n/q)? ") == std::string::npos; ++listed) {
      r.Entry.Name = "F" + std::to_string(listed + 1);
      r.Entry.OrigSize = 1;
      r.Entry.Stamp = "S";
      ShowEntry(r, windowed);
    }
    EXPECT_EQ(listed, c.entriesOnThePage) << line.Sent();
  }
}

TEST(ShowEntryTest, AnswersDecideFurtherPauses) {
  // Y: the next page pauses again after 21 more entries.
  PauseRun yes = ListWithKeys(42, "yy");
  EXPECT_EQ(yes.pauses, 2);
  // N and Q: the rest goes through without stopping, even a long rest that
  // would take the page counter past its byte range.
  PauseRun no = ListWithKeys(21 + 300, "n");
  EXPECT_EQ(no.pauses, 1);
  EXPECT_EQ(no.entryNumber, 322);
  PauseRun quit = ListWithKeys(21 + 300, "q");
  EXPECT_EQ(quit.pauses, 1);
}

TEST(ShowEntryTest, LostCarrierDuringPauseReturnsWithoutEcho) {
  PauseRun run = ListWithKeys(21, "");  // the caller hangs up at the prompt
  EXPECT_EQ(run.pauses, 1);
  EXPECT_EQ(run.afterHeader.substr(run.afterHeader.size() - kPrompt.size()), kPrompt);
  EXPECT_EQ(run.comStatus, 1);
}

// ----- walk -----------------------------------------------------------------

TEST(PreScanTest, WalksWithScanningAndRestoresPosition) {
  ListReader r;
  r.list.resize(3);
  r.list[0].Name = "ONE";
  r.Entry.Name = "BEFORE";
  r.ReadPos = 100;
  r.PreScan();
  EXPECT_EQ(r.scanningSteps, 4);  // three members, then the step that ends
  EXPECT_FALSE(r.Scanning);
  EXPECT_FALSE(r.AtEnd);
  EXPECT_EQ(r.ReadPos, 100);
  EXPECT_EQ(r.Entry.Name, "BEFORE");  // entries are not filled while scanning
  r.ReadFirst();
  EXPECT_EQ(r.Entry.Name, "ONE");
}

// The walk lists a member only when it moves forward behind it.
TEST(WalkTest, EndsWalksThatDoNotMoveForward) {
  constexpr int64_t kFar = int64_t(1) << 33;  // past 4 GiB
  struct Case {
    const char* what;
    std::vector<int64_t> links;
    int64_t lastMemberAt;
    std::vector<std::string> listed;
  } cases[] = {
      {"each header points to the next", {}, -1, {"A", "B", "C"}},
      {"a size of 0", {100}, -1, {}},
      {"a pointer back", {101, 100}, -1, {"A"}},
      {"a pointer before the file", {-5}, -1, {}},
      {"a pointer beyond the file", {kFar}, -1, {"A"}},
      {"a member listed last", {101, 90}, 101, {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListReader r;
    r.list.resize(3);
    r.list[0].Name = "A";
    r.list[1].Name = "B";
    r.list[2].Name = "C";
    r.links = c.links;
    r.lastMemberAt = c.lastMemberAt;
    r.ReadPos = 100;
    EXPECT_EQ(Names(test::WalkEntries(r)), c.listed);
    EXPECT_TRUE(r.AtEnd);
  }
}

TEST(ReadAtTest, ReadsSharedAndRestoresFileMode) {
  TempDir dir{"ZMRD"};
  ListReader r;
  r.FileName = dir.Write("DATA.BIN", std::string("0123456789"));
  FileMode = 2;
  std::array<uint8_t, 4> out{};
  EXPECT_EQ(r.ReadAt(3, out), 4);
  EXPECT_EQ(std::string(out.begin(), out.end()), "3456");
  EXPECT_EQ(FileMode, 2);
  EXPECT_EQ(r.SavedFileMode, 2);
  EXPECT_EQ(r.ReadAt(8, out), 2);   // a short read at the end
  EXPECT_EQ(r.ReadAt(50, out), 0);  // behind the end
  EXPECT_EQ(r.ArchiveFileSize(), 10);

  r.FileName = dir.DosPath("MISSING.BIN");
  EXPECT_EQ(r.ReadAt(0, out), -1);
  EXPECT_EQ(r.ArchiveFileSize(), -1);
  EXPECT_EQ(FileMode, 2);
}

}  // namespace
}  // namespace zm
