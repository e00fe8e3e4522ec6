// The utility unit: command-line parameters, number and string texts, the
// local error line, the host's log file, file tests, archive-kind sniffers,
// and the host configuration found at start-up.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/host_layouts.h"

namespace zm {

// Cuts a text to a string of N, as assignment to a length-prefixed string does.
inline std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

// ----- host configuration, set by LoadHostConfig ---------------------------
extern std::string SystemPath;  // upper case, full path with drive, ending in "\"
extern uint8_t NodeNumber;      // 1-250
constexpr size_t kConfigRecordSize = ConfigLayout::kRecordSize;
constexpr size_t kConstantRecordSize = ConstantLayout::kNamesCopySize;
extern std::array<uint8_t, kConfigRecordSize> ConfigRecord;
extern std::array<uint8_t, kConstantRecordSize> ConstantRecord;

// A host without Ezycom's CONFIG (a DOOR32.SYS start) names the work path
// and the log file itself; WorkPath and LogNamePattern then give these.
struct HostDirectories {
  std::string WorkPath;        // with trailing backslash
  std::string LogNamePattern;  // "*N" stands for the node number
};
extern std::optional<HostDirectories> OwnHostDirectories;

// ConfigRecord fields used by the programs.
std::string EzycomVersion();
std::string LogNamePattern();
std::string WorkPath();
std::string FileBasePath();
bool SnowCheck();

// Characters allowed in DOS names; set up once at start-up.
void SetUpValidPathChars();
bool IsValidPathChar(uint8_t c);

// The local screen in 80-column colour text mode, as every start needs it.
void PrepareHostConsole();

// Finds Ezycom's configuration; shows the error lines and exits with code 1
// when CONFIG or CONSTANT.EZY is missing. `otherHost`, when given, is added
// to what to change when EZY is unset and no CONFIG is found: how the
// program is started on a board that is not Ezycom.
void LoadHostConfig(std::string_view otherHost = {});

std::string HostFileName(const std::string& name);
// The host path of the command processor: COMSPEC, or when it is unset and
// the door runs on its own directories (OwnHostDirectories) the
// zm_command delivered with the door (beside the program in the build tree,
// in libexec/zomrel when installed); empty when neither is there.
std::string CommandProcessor();
std::string ParamValue(const std::string& key);
std::string IntToStr(int64_t n);
std::string IntToStrZ(int32_t n, int width);
std::string UpperStr(std::string_view s);
std::string TrimRight(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string AddBackslash(std::string_view s);
bool CharInStr(char c, std::string_view s);
bool BitSet(int bit, uint16_t value);

void ErrorLine(const std::string& msg);  // local screen only
void LogLine(const std::string& msg);    // never ends the session

bool FindsFile(const std::string& name);
bool FileExists(const std::string& name);
int64_t FileSizeOf(const std::string& name);
bool ValidDosName(const std::string& name);
// The handler type of a file by its first bytes: "ZIP", "SQZ", "RAR",
// "ARJ", "LZH", "ZOO", "ARC", "PAK", "7Z", "TAR" (also a gzip, xz or bzip2
// stream), else "Unknown"; empty for a file that cannot be read or has
// fewer than five bytes.
std::string ArchiveKindOf(const std::string& name);

// Ends the program: runs the installed exit procedure (the door's
// ExitHandler), restores the terminal, writes the screen dump, exits.
using ExitProcedure = void (*)();
void SetExitProcedure(ExitProcedure proc);
[[noreturn]] void Halt(int exitCode);
extern int ExitCode;

}  // namespace zm
