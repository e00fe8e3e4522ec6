#include "door/session/host_records.h"

#include "common/byte_reader.h"
#include "common/util.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace zm {

std::array<uint8_t, kExitInfoRecordSize> ExitInfoRecord{};
std::array<uint8_t, kConstantArchiverRecordSize> ArchiverRecord{};

namespace {

// EXITINFO offsets.
constexpr size_t kPortNumberOffset = 4;
constexpr size_t kCallerNameOffset = 9;
constexpr size_t kSecurityLevelOffset = 97;
constexpr size_t kUserFlagsOffset = 103;
constexpr size_t kScreenLengthOffset = 924;
constexpr size_t kConnectSpeedOffset = 934;

// CONSTANT offsets.
constexpr size_t kSystemNameOffset = 9;
constexpr size_t kSystemNameCapacity = 40;
constexpr size_t kConstSysopNameOffset = 50;
constexpr size_t kExtractProgramOffset = 2048;
constexpr size_t kExtractOptionsOffset = 2178;
constexpr size_t kAddProgramOffset = 2368;
constexpr size_t kAddOptionsOffset = 2498;
constexpr size_t kProgramCapacity = 12;
constexpr size_t kOptionsCapacity = 18;
constexpr int kArchiverSlots = 10;

// A length byte and that many characters, kept inside the record.
std::string LengthPrefixed(std::span<const uint8_t> record, size_t offset) {
  return GetPascalString(record, offset, record.size() - offset - 1);
}

std::string ArchiverField(size_t base, size_t capacity, int slot) {
  if (slot < 0 || slot >= kArchiverSlots) return {};
  return GetPascalString(ArchiverRecord, base + (capacity + 1) * size_t(slot), capacity);
}

}  // namespace

uint8_t PortNumber() { return ExitInfoRecord[kPortNumberOffset]; }
std::string CallerName() { return LengthPrefixed(ExitInfoRecord, kCallerNameOffset); }
uint16_t SecurityLevel() { return GetU16(ExitInfoRecord, kSecurityLevelOffset); }
uint8_t UserFlags(int set) {
  if (set < 0 || set > 3) return 0;
  return ExitInfoRecord[kUserFlagsOffset + size_t(set)];
}
uint8_t ScreenLength() { return ExitInfoRecord[kScreenLengthOffset]; }
int32_t ConnectSpeed() { return int32_t(GetU32(ExitInfoRecord, kConnectSpeedOffset)); }

std::string SystemName() {
  return GetPascalString(ConstantRecord, kSystemNameOffset, kSystemNameCapacity);
}
std::string ConstSysopName() { return LengthPrefixed(ConstantRecord, kConstSysopNameOffset); }
std::string ExtractProgram(int slot) {
  return ArchiverField(kExtractProgramOffset, kProgramCapacity, slot);
}
std::string ExtractOptions(int slot) {
  return ArchiverField(kExtractOptionsOffset, kOptionsCapacity, slot);
}
std::string AddProgram(int slot) {
  return ArchiverField(kAddProgramOffset, kProgramCapacity, slot);
}
std::string AddOptions(int slot) {
  return ArchiverField(kAddOptionsOffset, kOptionsCapacity, slot);
}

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
