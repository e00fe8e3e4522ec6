#include "door/session/host_records.h"

#include "common/byte_reader.h"
#include "common/util.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace zm {

std::array<uint8_t, kExitInfoRecordSize> ExitInfoRecord{};
std::array<uint8_t, kConstantArchiverRecordSize> ArchiverRecord{};

namespace {

std::string ArchiverField(const StringArrayField& table, int slot) {
  if (slot < 0 || size_t(slot) >= table.count) return {};
  return ReadField(ArchiverRecord, table.Entry(size_t(slot)));
}

}  // namespace

uint8_t PortNumber() { return ExitInfoRecord[ExitInfoLayout::kPortNumber]; }
std::string CallerName() { return ReadField(ExitInfoRecord, ExitInfoLayout::kCallerName); }
uint16_t SecurityLevel() { return GetU16(ExitInfoRecord, ExitInfoLayout::kSecurityLevel); }
uint8_t UserFlags(int set) {
  if (set < 0 || size_t(set) >= kFlagSets) return 0;
  return ExitInfoRecord[ExitInfoLayout::kUserFlags + size_t(set)];
}
uint8_t ScreenLength() { return ExitInfoRecord[ExitInfoLayout::kScreenLength]; }
int32_t ConnectSpeed() { return int32_t(GetU32(ExitInfoRecord, ExitInfoLayout::kConnectSpeed)); }

std::string SystemName() { return ReadField(ConstantRecord, ConstantLayout::kSystemName); }
std::string ConstSysopName() { return ReadField(ConstantRecord, ConstantLayout::kSysopName); }
std::string ExtractProgram(int slot) {
  return ArchiverField(ConstantLayout::kExtractProgram, slot);
}
std::string ExtractOptions(int slot) {
  return ArchiverField(ConstantLayout::kExtractOptions, slot);
}
std::string AddProgram(int slot) { return ArchiverField(ConstantLayout::kAddProgram, slot); }
std::string AddOptions(int slot) { return ArchiverField(ConstantLayout::kAddOptions, slot); }

std::string StatusLineText() {
  return "User: " + CallerName() + " [" + IntToStr(SecurityLevel()) + "] Node " +
         IntToStr(NodeNumber) + " - " + IntToStr(ConnectSpeed()) + "BPS - " + SystemName();
}

void DrawStatusLine() {
  Console& console = *TheMachine().console;
  console.TextBackground(1);
  console.TextColor(14);
  console.Window(1, kScreenRows, kScreenColumns, kScreenRows);
  console.ClrScr();
  // The one-row window ends the text at column 80. The last column is put
  // into video memory directly: writing it through the console would wrap
  // the cursor and scroll the only row of the window away.
  const std::string text = Cut(StatusLineText(), kScreenColumns);
  console.Write(std::string_view(text).substr(0, kScreenColumns - 1));
  if (text.size() == size_t(kScreenColumns)) {
    ScreenCell& last = console.Cell(kScreenColumns, kScreenRows);
    last.character = uint8_t(text.back());
    last.attribute = console.TextAttr;
  }
  console.Window(1, 1, kScreenColumns, kScreenRows - 1);
  console.TextBackground(0);
  console.Present();
}

}  // namespace zm
