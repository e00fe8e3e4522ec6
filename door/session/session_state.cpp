#include "door/session/session_state.h"

#include "common/byte_reader.h"
#include "common/util.h"

namespace zm {

std::array<std::string, kMemberTableEntries> MemberName;
std::array<int32_t, kMemberTableEntries> MemberSize{};
std::array<std::string, kMemberTableEntries> MemberDate;
std::array<std::string, kMemberTableEntries> MemberTime;
uint8_t MemberCount = 0;

std::string SelectedFile;
std::array<uint8_t, kFileAreaRecordSize> FileAreaRecord{};

// FILEPATH record: AreaPath at 0 (length-prefixed), AreaSecurity at 123,
// AreaFlags A..D at 125..128.
std::string AreaPath() { return GetPascalString(FileAreaRecord, 0, 122); }
uint16_t AreaSecurity() { return GetU16(FileAreaRecord, 123); }
uint8_t AreaFlags(int set) { return FileAreaRecord[125 + set]; }

std::string WorkDirectory() { return WorkPath() + "ARCV_" + IntToStr(NodeNumber) + "\\"; }

}  // namespace zm
