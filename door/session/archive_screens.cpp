#include "door/session/archive_screens.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/colors.h"
#include "common/paths_record.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/readers/archive_reader.h"
#include "door/readers/listing_view.h"
#include "door/readers/reader_selection.h"
#include "door/session/caller_listing.h"
#include "door/session/custom_archive.h"
#include "door/session/external_tools.h"
#include "door/session/file_description.h"
#include "door/session/gif_info.h"
#include "door/session/host_records.h"
#include "door/session/picture_info.h"
#include "door/session/session_state.h"
#include "door/session/text_viewer.h"
#include "platform/clock.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/machine.h"

namespace zm {

namespace {

constexpr int kArjSlot = 2, kSlotsUsed = kHandlerSlots;
constexpr char kBar = char(179);

std::string Eol() { return "\r" + ClearEolCode(); }
std::string Blanks(size_t n) { return std::string(n, ' '); }
// Blanks that bring a text of `length` to `width` columns (none past it).
std::string FillTo(size_t length, size_t width) {
  return length < width ? Blanks(width - length) : "";
}

// The characters after the dot of a name; empty without one.
std::string ExtensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The archive file's directory entry, as the listing's first line shows it.
struct ArchiveFacts {
  std::string storedName;
  int64_t size = 0;
  uint32_t packedTime = 0;
};

ArchiveFacts LookUpArchive(const std::string& fileName) {
  ArchiveFacts facts;
  facts.storedName = SelectedFile;
  DosFind find;
  DosSearchRec rec;
  if (find.First(fileName, kAttrArchive, rec) == kDosOk) {
    facts.storedName = rec.name;
    facts.size = rec.size;
    facts.packedTime = rec.packedTime;
  }
  return facts;
}

std::string DateText(uint32_t packed) {
  const DosDateTime stamp = UnpackDosTime(packed);
  return IntToStrZ(stamp.month, 2) + "-" + IntToStrZ(stamp.day, 2) + "-" + IntToStrZ(stamp.year, 4);
}

std::string TimeText(uint32_t packed) {
  const DosDateTime stamp = UnpackDosTime(packed);
  return IntToStrZ(stamp.hour, 2) + ":" + IntToStrZ(stamp.minute, 2) + ":" +
         IntToStrZ(stamp.second, 2);
}

[[noreturn]] void CarrierLost() { Halt(0); }

void CheckCarrier(char choice) {
  if (Comms.ComStatus == 1 || choice == 0) CarrierLost();
}

void ShowArchiveLine(const ArchiveFacts& facts) {
  SetColor(kLightRed, kBlue);
  WriteOut("Zomrel: ");
  SetColor(kLightCyan, kBlue);
  std::string size = IntToStr(facts.size);
  WriteOutLn(ScreenSafe(facts.storedName) + FillTo(facts.storedName.size(), 12) + "     " + size +
             " bytes" + FillTo(size.size(), 8) + " " + DateText(facts.packedTime) + "   " +
             TimeText(facts.packedTime) + " ");
}

// The digits the Size column holds: 8, or the longest listed size, so that
// every row and the head widen together.
size_t SizeDigits() {
  constexpr size_t kUsualDigits = 8;
  size_t digits = kUsualDigits;
  for (int j = 1; j <= MemberCount; ++j) {
    if (MemberTable[j].MemberName.empty() || MemberTable[j].MemberSize == 0) continue;
    digits = std::max(digits, IntToStr(MemberTable[j].MemberSize).size());
  }
  return digits;
}

void ShowTableHead(size_t sizeDigits) {
  const std::string bars8(8, char(205)), bars4(4, char(205));
  const std::string sizeBars(sizeDigits + 2, char(205));
  const char top = char(209);
  SetColor(kCyan, kBlack);
  WriteOut(ClearEolCode() + char(213));
  const std::pair<const char*, std::string> columns[] = {
      {"Number", ""}, {"Filename", bars8}, {"Size", sizeBars}, {"Date", bars8}, {"Time", bars4}};
  for (size_t i = 0; i < std::size(columns); ++i) {
    SetColor(kLightCyan, kBlack);
    WriteOut(columns[i].first);
    SetColor(kCyan, kBlack);
    WriteOut(columns[i].second + (i + 1 < std::size(columns) ? top : char(184)));
  }
  WriteOutLn("");
}

// The answer a locked member's View or Download gets.
std::string LockAnswer(const MemberRow& row) {
  const std::string name = ScreenSafe(row.MemberName);
  switch (row.Lock) {
    case MemberLock::Encrypted:
      return "Sorry! " + name + " is encrypted and cannot be viewed or downloaded!";
    case MemberLock::InOtherPart:
      return "Sorry! " + name + " is stored in another part of this split archive!";
    case MemberLock::None:
      break;
  }
  return {};
}

void ShowRow(int j, size_t sizeDigits) {
  SetColor(kCyan, kBlack);
  WriteOut(ClearEolCode() + kBar);
  SetColor(kWhite, kBlack);
  WriteOut(IntToStr(j));
  SetColor(kLightBlue, kBlack);
  WriteOut(j < 10 ? " -   " : j < 100 ? " -  " : " - ");
  SetColor(kCyan, kBlack);
  WriteOut(std::string(1, kBar));
  SetColor(kLightMagenta, kBlack);
  const std::string fill = FillTo(MemberTable[j].MemberName.size(), 12);
  if (MemberTable[j].Lock == MemberLock::None) {
    WriteOut(ScreenSafe(MemberTable[j].MemberName) + "    " + fill);
  } else {
    // The mark stands in the blanks behind the name.
    WriteOut(ScreenSafe(MemberTable[j].MemberName));
    SetColor(kLightRed, kBlack);
    WriteOut(" " + std::string(LockMark(MemberTable[j].Lock)) + fill);
  }
  SetColor(kCyan, kBlack);
  WriteOut(std::string(1, kBar));
  SetColor(kLightGreen, kBlack);
  std::string size = IntToStr(MemberTable[j].MemberSize);
  WriteOut(size);
  SetColor(kWhite, kBlack);
  WriteOut(" bytes" + FillTo(size.size(), sizeDigits));
  SetColor(kCyan, kBlack);
  WriteOut(std::string(1, kBar));
  SetColor(kLightBlue, kBlack);
  WriteOut(MemberTable[j].MemberDate);
  SetColor(kCyan, kBlack);
  WriteOut("  " + std::string(1, kBar));
  SetColor(kLightMagenta, kBlack);
  WriteOut(MemberTable[j].MemberTime);
  SetColor(kCyan, kBlack);
  WriteOutLn(std::string(1, kBar));
}

enum class ListingEnd { Prompt, Leave };

// The line below the last row of an archive with more members than the
// table holds.
void ShowLeftOutNote() {
  SetColor(kLightRed, kBlack);
  WriteOutLn(ClearEolCode() + "Only the first " + IntToStr(MemberCount) + " of " +
             IntToStr(MembersFound) + " files are shown.");
}

// The description lines that fit on the first page above the table head
// with room left for a few rows.
size_t DescriptionRoom() {
  constexpr int kRowsKept = 4;
  if (ScreenLength() == 0) return kDescriptionLines;  // no pages, no pause
  const int room = int(ScreenLength()) - 2 - kRowsKept;
  return room > 0 ? size_t(room) : 0;
}

// The framed listing with its page pause; Q at the pause leaves. The
// archive's description, when there is one to show, stands between the
// archive line and the table head on the first page.
ListingEnd ShowListing(const ArchiveFacts& facts, const std::vector<std::string>& description) {
  WriteOut(ClearScreenCode());
  ShowArchiveLine(facts);
  const size_t shown = std::min(description.size(), DescriptionRoom());
  ShowFileDescription({description.begin(), description.begin() + ptrdiff_t(shown)});
  const size_t sizeDigits = SizeDigits();
  ShowTableHead(sizeDigits);
  const int pauseAt = int(ScreenLength()) - 1;
  int k = 2 + int(shown);
  bool listedAll = true;
  for (int j = 1; j <= MemberCount; ++j) {
    if (MemberTable[j].MemberName.empty() || MemberTable[j].MemberSize == 0) continue;
    ShowRow(j, sizeDigits);
    ++k;
    if (k != pauseAt) continue;
    SetColor(kLightMagenta, kBlack);
    WriteOut("More (Y/n/q)? ");
    SetColor(kLightRed, kBlack);
    char choice = GetChoice("YNQ", 'Y');
    CheckCarrier(choice);
    if (choice == 'Y') {
      WriteOut("Yes " + Eol() + GotoXYCode(1, 3));
      k = 2;
      continue;
    }
    if (choice == 'N') {
      WriteOut("No " + Eol());
      listedAll = false;
      break;
    }
    WriteOut("Quit " + Eol());
    return ListingEnd::Leave;
  }
  if (listedAll && MembersFound > MemberCount) {
    ShowLeftOutNote();
    ++k;
  }
  SetColor(kLightBlue, kBlack);
  for (int r = k + 1; r <= int(ScreenLength()); ++r)
    WriteOut(GotoXYCode(1, uint16_t(r)) + ClearEolCode());
  WriteOut(GotoXYCode(1, uint16_t(k + 1)));
  return ListingEnd::Prompt;
}

// The member number prompt; 0 leaves the archive.
int AskMemberNumber() {
  for (;;) {
    SetColor(kLightBlue, kBlack);
    WriteOut(ScreenSafe(SelectedFile));
    SetColor(kLightCyan, kBlack);
    WriteOut(" - File number to View / Download");
    SetColor(kLightRed, kBlack);
    WriteOut(" [Enter] to Quit");
    SetColor(kLightCyan, kBlack);
    WriteOut(":  ");
    InputField(kWhite, kBlue, 4);
    int m = ReadNumber(4);
    SetColor(kLightCyan, kBlack);
    if (Comms.ComStatus == 1) CarrierLost();
    if (m <= 0) return 0;
    if (m <= MemberCount) return m;
    SetColor(kLightRed, kBlack);
    WriteOut(Eol() + "Only numbers 1 through " + IntToStr(MemberCount) + " are valid!\r");
    TheMachine().clock->Delay(1000);
    WriteOut(ClearEolCode());
  }
}

// A viewed member that is itself an archive: the reader's own listing, or
// the line that says why it has none.
void ListInnerArchive(ArchiveReader& reader, const std::string& name) {
  reader.PreScan();
  ShowHeader(reader, CallerListing());
  reader.ReadFirst();
  int64_t members = 0;
  for (; !reader.AtEnd; reader.ReadNext(), ++members) ShowEntry(reader, CallerListing());
  if (const NotListed reason = NotListedReason(&reader, members); reason != NotListed::No) {
    SetColor(kLightRed, kBlack);
    WriteOutLn(NotListedText(name, reason));
  }
  PressEnter();
}

void ViewMember(int m, int slot) {
  if (!ExtractMember(m, slot, MemberUse::kView)) return;
  const std::string extracted = ExtractedFile(m);
  ArchiveReader* reader = nullptr;
  if (SelectReader(extracted, reader) && reader != nullptr) {
    ListInnerArchive(*reader, MemberTable[m].MemberName);
    return;
  }
  const bool gif = IsGifFile(extracted);
  if (gif || IsPictureFile(extracted)) {
    if (gif) {
      ShowGifInfo(extracted);
    } else {
      ShowPictureInfo(extracted);
    }
    // The listing that follows clears the screen: without a wait the
    // information line would be gone before anyone could read it.
    PressEnter();
    return;
  }
  if (IsExecutable(extracted)) {
    SetColor(kLightRed, kBlack);
    WriteOutLn("\n\rEXEcutable files cannot be viewed!");
    PressEnter();
    return;
  }
  ViewTextFile(m);
}

// The log's form of NotListedText, within the log line's 68 characters.
std::string NotListedLogText(const std::string& name, NotListed reason) {
  return "Members of " + name + " cannot be listed: " +
         (reason == NotListed::HeadersEncrypted ? "headers encrypted" : "damaged or newer version");
}

void ChooseAction(int m, int slot) {
  WriteOutLn("");
  SetColor(kLightCyan, kBlack);
  WriteOut("File: ");
  SetColor(kYellow, kBlack);
  WriteOut(ScreenSafe(MemberTable[m].MemberName));
  SetColor(kLightCyan, kBlack);
  WriteOutLn(" has Been selected");
  WriteOut("Do you want to View / Download / Quit?");
  SetColor(kYellow, kBlack);
  WriteOut(" [V/d/q]:  ");
  SetColor(kLightRed, kBlack);
  char choice = GetChoice("VDQ", 'V');
  CheckCarrier(choice);
  if (MemberTable[m].Lock != MemberLock::None && choice != 'Q') {
    // No archiver is run for it: none could unpack it.
    WriteOut((choice == 'V' ? "View" : "Download") + Eol());
    SetColor(kLightRed, kBlack);
    WriteOutLn(LockAnswer(MemberTable[m]));
    PressEnter();
    return;
  }
  if (slot == kListOnly && choice != 'Q') {
    // No archiver of the BBS's can take a member out of this format.
    WriteOut((choice == 'V' ? "View" : "Download") + Eol());
    SetColor(kLightRed, kBlack);
    WriteOutLn("Sorry! Members of ." + UpperStr(ExtensionOf(SelectedFile)) +
               " archives can be listed but not viewed or downloaded!");
    PressEnter();
    return;
  }
  if (choice == 'V') {
    ViewMember(m, slot);
  } else if (choice == 'D') {
    WriteOut("Download" + Eol());
    AddToCustomArchive(m, slot);
  } else {
    WriteOut("Quit" + Eol());
  }
}

// The last slot whose HandlerExt is `kind`, or kNoSlot.
int SlotOfKind(const std::string& kind) {
  int slot = kNoSlot;
  for (int s = 0; s < kSlotsUsed; ++s)
    if (kind == PathsRecord.HandlerExt(s)) slot = s;
  return slot;
}

bool SlotNamesKind(const std::string& kind) { return SlotOfKind(kind) != kNoSlot; }

// The last part of a stored name, after its folders.
std::string FilePartOf(const std::string& stored) {
  size_t cut = stored.find_last_of("/\\");
  return cut == std::string::npos ? stored : stored.substr(cut + 1);
}

// The ARJ program lists a member by its file name alone, cut to 12, so a
// member in a folder could only be asked for by that name. The ARJ reader
// walks the same members in the same order with their whole stored names:
// a row takes the name of the next member whose file name and size agree
// with it. A row that finds none keeps the listed name.
void TakeArjStoredNames(const std::string& fileName) {
  ArchiveReader* reader = nullptr;
  if (MemberCount == 0 || !SelectReader(fileName, reader) || reader == nullptr) return;
  reader->ReadFirst();
  for (int j = 1; j <= MemberCount && !reader->AtEnd; ++j) {
    const MemberRow& row = MemberTable[j];
    for (; !reader->AtEnd; reader->ReadNext()) {
      const std::string listed = TrimRight(Cut(FilePartOf(reader->Entry.Name), 12));
      if (UpperStr(listed) != UpperStr(row.MemberName) || reader->EntrySize() != row.MemberSize)
        continue;
      MemberTable[j].StoredName = reader->Entry.Name;
      MemberTable[j].Lock = reader->Entry.Lock;
      reader->ReadNext();
      break;
    }
  }
}

void Leave() {
  SetColor(kLightBlue, kBlack);
  WriteOutLn("");
  WriteOut("Please wait while temporary files are cleared" + Eol());
  ClearWorkDirectory();
}

}  // namespace

bool IsExecutable(const std::string& name) {
  DosFile file;
  if (file.Open(name, OpenFor::ReadShared) != kDosOk) return false;
  std::array<uint8_t, 2> head{};
  size_t got = 0;
  bool isProgram =
      file.Read(head, got) == kDosOk && got == head.size() && head[0] == 'M' && head[1] == 'Z';
  file.Close();
  return isProgram;
}

int ArchiveSlotOf(const std::string& fileName, const std::string& selected) {
  const std::string kind = ArchiveKindOf(fileName);
  int slot = kNoSlot;
  for (int s = 0; s < kSlotsUsed; ++s)
    if (kind == PathsRecord.HandlerExt(s)) slot = s;
  if (slot != kNoSlot || ExtensionOf(selected) != "EXE") return slot;
  // A self-extractor is its archive's format behind a program: "LZHSFX"
  // takes the slot whose HandlerExt is "LZH".
  const std::string sfx = SfxKindOf(fileName);
  for (int s = 0; s < kSlotsUsed; ++s)
    if (sfx == PathsRecord.HandlerExt(s) + "SFX") slot = s;
  return slot;
}

NotListed FillMemberTable(const std::string& fileName, int slot) {
  if (slot == kArjSlot) {
    ListArjArchive(fileName);
    TakeArjStoredNames(fileName);
    if (MembersFound > 0) return NotListed::No;
    ArchiveReader* reader = nullptr;
    if (!SelectReader(fileName, reader)) reader = nullptr;
    return NotListedReason(reader, 0);
  }
  MemberCount = 0;
  MembersFound = 0;
  ArchiveReader* reader = nullptr;
  if (!SelectReader(fileName, reader) || reader == nullptr) return NotListed::Unreadable;
  reader->PreScan();
  reader->ReadFirst();
  int count = 0;
  // MemberCount is a byte: the first 255 members are kept; the rest are
  // only counted.
  for (; !reader->AtEnd; reader->ReadNext()) {
    ++MembersFound;
    if (count == kLastMemberEntry) continue;
    ++count;
    MemberTable[count].MemberName = Cut(reader->EntryName(), 12);
    MemberTable[count].StoredName =
        reader->Entry.StoredName.empty() ? reader->Entry.Name : reader->Entry.StoredName;
    MemberTable[count].MemberSize = reader->EntrySize();
    MemberTable[count].MemberDate = Cut(reader->EntryDate(), 10);
    MemberTable[count].MemberTime = Cut(reader->EntryTime(), 8);
    MemberTable[count].Lock = reader->Entry.Lock;
  }
  MemberCount = uint8_t(count);
  return NotListedReason(reader, MembersFound);
}

void ClearWorkDirectory() {
  const std::string dir = WorkDirectory();
  DosFind find;
  DosSearchRec rec;
  std::vector<DosSearchRec> found;
  for (int r = find.First(dir + "*.*", kAttrArchive, rec); r == kDosOk; r = find.Next(rec))
    if ((rec.attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0) found.push_back(rec);
  for (const DosSearchRec& file : found) {
    const std::string path = dir + file.name;
    if (file.attributes & kAttrReadOnly)
      SetFileAttributes(path, uint8_t(file.attributes & ~kAttrReadOnly));
    DeleteDosFile(path);
  }
}

void ShowArchive() {
  const std::string fileName = AreaPath() + SelectedFile;
  WriteOut(Eol() + "Please wait while the file is processed . . . ");
  FlushOutput();  // on both screens while the archive is read
  if (IsGifFile(fileName)) {
    ShowGifInfo(fileName);
    Leave();
    return;
  }
  if (IsPictureFile(fileName)) {
    ShowPictureInfo(fileName);
    Leave();
    return;
  }
  int slot = ArchiveSlotOf(fileName, SelectedFile);
  // A format that a reader knows but no slot names is listed all the same.
  // One that a slot names but the content did not choose (a program of
  // another name with an archive behind it) stays refused.
  ArchiveReader* reader = nullptr;
  if (SelectReader(fileName, reader) && reader != nullptr) {
    const std::string kind = ReaderKindOf(*reader);
    if (!reader->SelfExtractor && reader->ReadPos > 0 && SlotNamesKind(kind)) {
      // The archive does not start at the file's start, and no program
      // stands in front (a ZIP behind bytes of junk, the last part of a
      // split ZIP, which starts inside a member's data): the first bytes
      // tell nothing of the format, the reader's finding does.
      slot = SlotOfKind(kind);
    } else if (slot == kNoSlot && !SlotNamesKind(kind)) {
      slot = kListOnly;
    }
  }
  if (slot == kNoSlot) {
    WriteOut(Eol() + "Sorry! " + ScreenSafe(SelectedFile) + " is not a valid archive type!");
    LogLine("User attempted to view a " + ExtensionOf(SelectedFile) + " file!");
    Leave();
    return;
  }
  if (slot != kListOnly && PathsRecord.HandlerPath(slot) == kUnused) {
    WriteOut(Eol() + "Sorry, " + SystemName() + " does not support the ." +
             PathsRecord.HandlerExt(slot) + " format!");
    Leave();
    return;
  }

  const ArchiveFacts facts = LookUpArchive(fileName);
  ClearMemberTable();
  if (const NotListed reason = FillMemberTable(fileName, slot); reason != NotListed::No) {
    // Nothing to list: one line that says why, instead of an empty table.
    SetColor(kLightRed, kBlack);
    WriteOut(Eol() + NotListedText(SelectedFile, reason));
    LogLine(NotListedLogText(SelectedFile, reason));
    Leave();
    return;
  }
  SetColor(kCyan, kBlack);
  WriteOut("Scanning files: ");
  std::string found = IntToStr(MembersFound) + " files found";
  if (MembersFound > MemberCount) found += ", first " + IntToStr(MemberCount) + " shown";
  WriteOutLn(Eol() + found);

  // The description is shown once, when the file is picked; the listings
  // that the caller comes back to after an action go without it.
  std::vector<std::string> description;
  if (PathsRecord.ShowFileIdDiz() && MemberCount > 0)
    description = ReadFileDescription(fileName, slot == kListOnly ? kNoSlot : slot);
  for (;;) {
    if (ShowListing(facts, description) == ListingEnd::Leave) break;
    description.clear();
    int m = AskMemberNumber();
    if (m == 0) break;
    ChooseAction(m, slot);
  }
  Leave();
}

}  // namespace zm
