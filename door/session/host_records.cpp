/*
 * Answers the session's questions about the caller and the BBS from raw record blocks, decoded at
 * their offsets on every call. EzycomHost fills ExitInfoRecord in ReadCaller and ArchiverRecord in
 * ReadArchiverTable; both are all zero until then, so start-up has to run these before the values
 * are used. The free functions after the class ask Host() and not the records, so they answer for
 * whichever host is installed. DrawStatusLine puts some of these values on the last row of the
 * local screen.
 */
#include "door/session/host_records.h"

#include <span>

#include "common/adapter_archivers.h"
#include "common/byte_reader.h"
#include "common/colors.h"
#include "common/questionnaire.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/session/file_lookup.h"
#include "door/session/host_model.h"
#include "platform/console.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/failure_report.h"
#include "platform/fossil.h"
#include "platform/machine.h"

namespace zm {

std::array<uint8_t, kExitInfoRecordSize> ExitInfoRecord{};
std::array<uint8_t, kConstantArchiverRecordSize> ArchiverRecord{};

namespace {

// A slot outside the table gives an empty string, so callers may pass a number they have not
// checked.
std::string ArchiverField(const StringArrayField& table, int slot) {
  if (slot < 0 || size_t(slot) >= table.count) return {};
  return ReadField(ArchiverRecord, table.Entry(size_t(slot)));
}

const std::string kSquare(1, char(254));

// Record 0 of a host file as one block: a shorter file is a read error.
void ReadBlock(DosFile& file, const std::string& path, std::span<uint8_t> out) {
  size_t got = 0;
  int result = file.Read(out, got);
  if (result == 0 && got != out.size()) result = kRtDiskRead;
  if (result != 0) throw IoRunTimeError(result, path);
}

class EzycomHost : public HostModel {
 public:
  uint8_t PortNumber() const override { return ExitInfoRecord[ExitInfoLayout::kPortNumber]; }
  std::string CallerName() const override {
    return ReadField(ExitInfoRecord, ExitInfoLayout::kCallerName);
  }
  uint16_t SecurityLevel() const override {
    return GetU16(ExitInfoRecord, ExitInfoLayout::kSecurityLevel);
  }
  uint8_t UserFlags(int set) const override {
    // The test for a negative set comes before the cast to size_t, which would turn -1 into a huge
    // number.
    if (set < 0 || size_t(set) >= kFlagSets) return 0;
    return ExitInfoRecord[ExitInfoLayout::kUserFlags + size_t(set)];
  }
  uint8_t ScreenLength() const override { return ExitInfoRecord[ExitInfoLayout::kScreenLength]; }
  int32_t ConnectSpeed() const override {
    return int32_t(GetU32(ExitInfoRecord, ExitInfoLayout::kConnectSpeed));
  }
  std::string SystemName() const override {
    return ReadField(ConstantRecord, ConstantLayout::kSystemName);
  }
  std::string SysopName() const override {
    return ReadField(ConstantRecord, ConstantLayout::kSysopName);
  }
  ArchiverCommands Archiver(int slot) const override {
    const std::string extract = ArchiverField(ConstantLayout::kExtractProgram, slot);
    // The extract program named in CONSTANT decides for the whole slot: all four strings come
    // either from the adapter table or from the record, never mixed. A true answer must also mean
    // that `slot` is a valid index of kAdapterArchivers, as it is used as one straight away.
    if (TakesDeliveredArchiver(slot, extract.c_str())) {
      const AdapterArchiver& adapter = kAdapterArchivers[slot];
      return {adapter.extractProgram, adapter.extractOptions, adapter.addProgram,
              adapter.addOptions};
    }
    return {extract, ArchiverField(ConstantLayout::kExtractOptions, slot),
            ArchiverField(ConstantLayout::kAddProgram, slot),
            ArchiverField(ConstantLayout::kAddOptions, slot)};
  }

  bool DefaultPaths(PathsRecordType&) const override { return false; }

  // EXITINFO.n; a missing one leaves a local session with every record zero.
  bool ReadCaller() override {
    const std::string node = IntToStr(NodeNumber);
    const std::string path = SystemPath + "exitinfo." + node;
    DosFile file;
    int result = OpenWithShareRetry(file, path, OpenFor::ReadShared);
    // Only a missing file is tolerated. Any other open error, and a record that is too short, ends
    // in a run-time error, so a half-read caller is never taken for a local one.
    if (result == kDosFileNotFound) {
      ReportWarning("EXITINFO." + node + " not found, so a local session follows",
                    DosAndHostPath(path),
                    "the BBS writes it into Ezycom's system directory (EZY) before the door runs");
      WriteOutLn(kSquare + " File (" + SystemPath + "EXITINFO." + node + ") Not Found!");
      LogLine("Exitinfo." + node + " not found");
      // Zeroing the record makes PortNumber return 0, which stands for a local session, and leaves
      // security level and flags at 0. The archiver table is cleared as well, since false ends
      // start-up before ReadArchiverTable would fill it.
      ExitInfoRecord.fill(0);
      ArchiverRecord.fill(0);
      return false;
    }
    if (result != 0) throw IoRunTimeError(result, path);
    ReadBlock(file, path, ExitInfoRecord);
    return true;
  }

  void ReadArchiverTable() override {
    const std::string path = HostFileName("CONSTANT");
    DosFile file;
    int result = file.Open(path, OpenFor::ReadShared);
    if (result != 0) throw IoRunTimeError(result, path);
    // Unlike EXITINFO, a missing CONSTANT is an error here. The block goes into ArchiverRecord,
    // which ArchiverField reads; SystemName and SysopName use the separate ConstantRecord and are
    // not affected.
    ReadBlock(file, path, ArchiverRecord);
  }

  void AnnounceStart() override { WriteQuestionnaireStart(SystemPath); }

  bool FindFile(const std::string& typed) override { return LookUpInFileBase(typed); }

  bool SendsDownloads() const override { return true; }
  std::string LineOrigin() const override {
    return "EXITINFO names port " + IntToStr(PortNumber());
  }
  void DownloadAccepted(const std::string& archive) override {
    // The command is only written to the questionnaire file here; the transfer itself is left to
    // the BBS, as SendsDownloads tells the session.
    AppendQuestionnaireLine("MenuCmnd 48 " + archive);
  }
  void SessionEnded() override { AppendQuestionnaireLine("Return"); }
};

}  // namespace

std::unique_ptr<HostModel> MakeEzycomHost() { return std::make_unique<EzycomHost>(); }

uint8_t PortNumber() { return Host().PortNumber(); }
std::string CallerName() { return Host().CallerName(); }
uint16_t SecurityLevel() { return Host().SecurityLevel(); }
uint8_t UserFlags(int set) { return Host().UserFlags(set); }
uint8_t ScreenLength() {
  const uint8_t host = Host().ScreenLength();
  // A window smaller than the host thinks takes pages that fit it.
  const uint16_t rows = CallerWindow().rows;
  // With a host length of 25, a window of 20 rows gives 20, while 50 rows or an unknown 0 gives
  // 25. The cast loses nothing, because `rows` is below an 8-bit value when it is taken.
  return rows > 0 && rows < host ? uint8_t(rows) : host;
}

CallerWindowSize CallerWindow() {
  CallerWindowSize window;
  FossilDriver* fossil = TheMachine().fossil;
  // Without an active driver and remote output the size stays 0 by 0, which ScreenLength reads as
  // not known.
  if (Comms.FossilActive && Comms.RemoteOut && fossil != nullptr)
    fossil->WindowSize(Comms.ComPort, window.columns, window.rows);
  return window;
}
int32_t ConnectSpeed() { return Host().ConnectSpeed(); }

std::string SystemName() { return Host().SystemName(); }
std::string ConstSysopName() { return Host().SysopName(); }
// Each of these four calls builds the complete command set for the slot and keeps one string of
// it.
std::string ExtractProgram(int slot) { return Host().Archiver(slot).extractProgram; }
std::string ExtractOptions(int slot) { return Host().Archiver(slot).extractOptions; }
std::string AddProgram(int slot) { return Host().Archiver(slot).addProgram; }
std::string AddOptions(int slot) { return Host().Archiver(slot).addOptions; }

std::string StatusLineText() {
  return "User: " + CallerName() + " [" + IntToStr(SecurityLevel()) + "] Node " +
         IntToStr(NodeNumber) + " - " + IntToStr(ConnectSpeed()) + "BPS - " + SystemName();
}

void DrawStatusLine() {
  Console& console = *TheMachine().console;
  console.TextBackground(kBlue);
  console.TextColor(kYellow);
  // Limiting the window to the bottom row makes ClrScr paint that row alone in the status colours
  // and leaves the session's text above it.
  console.Window(1, kScreenRows, kScreenColumns, kScreenRows);
  console.ClrScr();
  // The one-row window ends the text at column 80. The last column is put
  // into video memory directly: writing it through the console would wrap
  // the cursor and scroll the only row of the window away.
  const std::string text = Cut(StatusLineText(), kScreenColumns);
  // At most 79 characters go through the console. A text of exactly 80 has its last one stored in
  // the cell below; a shorter one is already complete.
  console.Write(std::string_view(text).substr(0, kScreenColumns - 1));
  if (text.size() == size_t(kScreenColumns)) {
    ScreenCell& last = console.Cell(kScreenColumns, kScreenRows);
    last.character = uint8_t(text.back());
    last.attribute = console.TextAttr;
  }
  // The window goes back to rows 1 up to the one above the status line, so scrolling session
  // output cannot carry the line away. This has to follow the drawing, which needs the one-row
  // window.
  console.Window(1, 1, kScreenColumns, kScreenRows - 1);
  console.TextBackground(kBlack);
  console.Present();
}

}  // namespace zm
