/*
 * Holds the state and helpers the programs share: the host's directories, node number and two
 * configuration records, and the text, file and logging functions built on them. LoadHostConfig
 * fills that state in a fixed order, since the name of the configuration file depends on the
 * system path and the node number. Until it has run, the records are all zeros and the fields read
 * from them mean nothing. Failures at start-up are reported and go through Halt, which runs the
 * exit procedure before the process ends; log failures are dropped silently.
 */
#include "common/util.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "common/byte_reader.h"
#include "common/shown_text.h"
#include "common/tar_header.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/failure_report.h"
#include "platform/machine.h"

namespace zm {

std::string SystemPath;
uint8_t NodeNumber = 1;
std::array<uint8_t, kConfigRecordSize> ConfigRecord{};
std::array<uint8_t, kConstantRecordSize> ConstantRecord{};
int ExitCode = 0;
std::optional<HostDirectories> OwnHostDirectories;

namespace {

constexpr uint8_t kErrorMark = 254;
// Counted in bytes after caret notation, so a control byte uses up two. A longer text keeps its
// first 67 bytes and gets the ellipsis.
constexpr size_t kLogTextLength = 68;
// A log line waits this long at most for another node's append.
constexpr int kLogOpenTries = 10;
// With ten tries, a log line can hold up the session for about one second.
constexpr uint32_t kLogRetryMs = 100;

ExitProcedure exitProcedure = nullptr;

constexpr std::array<bool, 256> MakeValidPathChars() {
  std::array<bool, 256> valid{};
  // Colon and backslash are in the table because ValidDosName tests directories with it too.
  // Blanks, "*" and "?" are not, so a name with wildcards is refused, as is any byte from 80h up.
  for (char c : std::string_view("!#$%&'()-.:@\\_`{}~")) valid[uint8_t(c)] = true;
  for (int c = '0'; c <= '9'; ++c) valid[size_t(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) valid[size_t(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) valid[size_t(c)] = true;
  return valid;
}

std::array<bool, 256> ValidPathChars = MakeValidPathChars();

// The node number from TASK or -N: text that is no number, 0 and negative
// values give 1; values above 250 give 250.
uint8_t NodeFromText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return 1;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 1;
    // Growth stops above 1000, so the value can't pass 10009 however many digits follow. The loop
    // still runs on to the end, because a later character that is no digit makes the whole text
    // count as 1.
    if (value <= 1000) value = value * 10 + (text[i] - '0');
  }
  if (negative || value == 0) return 1;
  if (value > 250) return 250;
  return uint8_t(value);
}

[[noreturn]] void FailStartup(const char* first, const char* second) {
  ErrorLine(first);
  ErrorLine(second);
  Halt(1);
}

// What to change when Ezycom's files are not where SystemPath says.
std::string SystemPathAdvice() {
  const std::string ezy = TheMachine().environment->Get("EZY");
  std::string advice = ezy.empty() ? "EZY is not set, so the current directory was tried: set EZY"
                                   : "set EZY (now " + ezy + ")";
  return advice + " to Ezycom's system directory, or " + DriveVariableOf(SystemPath) +
         " to the host directory of drive " + SystemPath.substr(0, 2);
}

// Reads record 0 of a shared host file; the door ends on any error.
template <size_t N>
void ReadHostRecord(const std::string& name, std::array<uint8_t, N>& record) {
  DosFile file;
  int error = OpenWithShareRetry(file, name, OpenFor::ReadShared);
  if (error) throw IoRunTimeError(error, name);
  size_t got = 0;
  error = file.Read(record, got);
  // Closed before either check, so both a read error and a short record leave with the file
  // closed.
  file.Close();
  if (error) throw IoRunTimeError(error, name);
  // A file shorter than the record is an error too, since the fields at its end would otherwise
  // silently stay as they were.
  if (got < N) throw IoRunTimeError(kRtDiskRead, name);
}

int OpenLogForAppend(DosFile& file, const std::string& name) {
  int error = kDosOk;
  for (int attempt = 0; attempt < kLogOpenTries; ++attempt) {
    error = file.Open(name, OpenFor::Append);
    // Only a sharing conflict is worth waiting for. Success, a missing file or any other refusal
    // goes back to the caller at once.
    if (error != kDosAccessDenied || !file.ShareConflict()) return error;
    TheMachine().clock->Delay(kLogRetryMs);
  }
  return error;
}

}  // namespace

// ----- host configuration ----------------------------------------------------

std::string EzycomVersion() { return ReadField(ConfigRecord, ConfigLayout::kEzycomVersion); }
std::string LogNamePattern() {
  // The host's own directories win over ConfigRecord, which a start without Ezycom's CONFIG leaves
  // unfilled.
  return OwnHostDirectories ? OwnHostDirectories->LogNamePattern
                            : ReadField(ConfigRecord, ConfigLayout::kLogNamePattern);
}
std::string WorkPath() {
  return OwnHostDirectories ? OwnHostDirectories->WorkPath
                            : ReadField(ConfigRecord, ConfigLayout::kWorkPath);
}
std::string FileBasePath() { return ReadField(ConfigRecord, ConfigLayout::kFileBasePath); }
bool SnowCheck() { return ConfigRecord[ConfigLayout::kSnowCheck] != 0; }

void SetUpValidPathChars() { ValidPathChars = MakeValidPathChars(); }
bool IsValidPathChar(uint8_t c) { return ValidPathChars[c]; }

void PrepareHostConsole() {
  Console& console = *TheMachine().console;
  int mode = console.LastMode();
  // An 80-column mode that is already set is kept, which also leaves a monochrome screen in its
  // own mode.
  if (mode != kBw80 && mode != kCo80 && mode != kMono) console.TextMode(kCo80);
  console.DirectVideo = false;
  console.TextAttr = 7;
}

void LoadHostConfig(std::string_view otherHost) {
  Machine& machine = TheMachine();
  Console& console = *machine.console;
  PrepareHostConsole();

  std::string ezy = HostToDosPath(machine.environment->Get("EZY"));
  // Without EZY the current directory serves as the system directory. The later steps turn it into
  // an upper-case full path with a trailing backslash, so file names can be added to it directly.
  if (ezy.empty()) ezy = CurrentDosDir();
  SystemPath = Cut(AddBackslash(FullDosPath(AddBackslash(UpperStr(ezy)))), 255);

  NodeNumber = 1;
  std::string task = machine.environment->Get("TASK");
  if (!task.empty()) NodeNumber = NodeFromText(task);
  // Read after TASK so that -N on the command line wins: TASK=2 with -N5 gives node 5. A bare -N
  // counts as not given and leaves TASK's number.
  std::string node = ParamValue("-N");
  if (!node.empty()) NodeNumber = NodeFromText(node);

  // SystemPath and NodeNumber must both be final here, because HostFileName builds the name from
  // them.
  std::string config = HostFileName("CONFIG");
  if (!FindsFile(config)) {
    std::string other;
    if (!otherHost.empty() && machine.environment->Get("EZY").empty())
      other = "; " + std::string(otherHost);
    // Uses the error left by the failed FindsFile above to tell a wrong directory from a missing
    // file. Another file operation placed between the two could replace it.
    if (LastDosError == kDosPathNotFound) {
      ReportFailure("System Path Invalid",
                    "Ezycom's system directory " + DosAndHostPath(SystemPath),
                    SystemPathAdvice() + other);
      FailStartup("System Path Invalid.", "Please Change EZY Environment Variable.");
    }
    ReportFailure("CONFIG.EZY not found", DosAndHostPath(config),
                  SystemPathAdvice() + "; Ezycom's CONFIG.EXE creates the file" + other);
    FailStartup("CONFIG.EZY not found Make sure EZY Environment Variable is correct",
                "Use CONFIG.EXE to Create it");
  }
  std::string constant = SystemPath + "CONSTANT.EZY";
  if (!FindsFile(constant)) {
    ReportFailure("CONSTANT.EZY not found", DosAndHostPath(constant),
                  SystemPathAdvice() + "; Ezycom's CONFIG.EXE creates the file");
    FailStartup("CONSTANT.EZY not found", "Use CONFIG.EXE to Create it");
  }

  // Both files have been found before either is read, so a missing one gets its own advice and not
  // a bare run-time I/O error.
  ReadHostRecord(constant, ConstantRecord);
  ReadHostRecord(config, ConfigRecord);
  // SnowCheck looks into ConfigRecord, so this has to follow the read.
  console.CheckSnow = SnowCheck();
}

// Tries a file for this node first, then one in the current directory, then falls back to the
// system directory: for CONFIG on node 3 that is CONFIG.3, CONFIG.EZY here, CONFIG.EZY there. The
// last name is returned without a test, so the caller must check that it exists.
std::string HostFileName(const std::string& name) {
  std::string perNode = SystemPath + name + "." + IntToStr(NodeNumber);
  if (FindsFile(perNode)) return perNode;
  std::string here = name + ".EZY";
  if (FindsFile(here)) return here;
  return SystemPath + name + ".EZY";
}

std::string CommandProcessor() {
  std::string comspec = TheMachine().environment->Get("COMSPEC");
  // Under Ezycom an unset COMSPEC means no command processor, as on DOS.
  if (!comspec.empty() || !OwnHostDirectories) return comspec;
  const std::string program = HostProgramDirectory();
  if (program.empty()) return {};
  for (const std::string& candidate :
       {program + "/zm_command", program + "/../libexec/zomrel/zm_command"}) {
    // The candidate is a host path and FileExists takes a DOS name, so it is converted for the
    // test only; the caller gets the host path.
    if (FileExists(HostToDosPath(candidate))) return candidate;
  }
  return {};
}

std::string ParamValue(const std::string& key) {
  const Environment& env = *TheMachine().environment;
  for (int i = 1; i <= env.ParamCount(); ++i) {
    std::string param = env.ParamStr(i);
    // Only the parameter is put in upper case, so the key must be given in upper case. The value
    // keeps its own case: "-pc:\Door" with key "-P" gives "c:\Door". The first match wins, and an
    // empty result means either no such parameter or one without a value.
    if (UpperStr(param).compare(0, key.size(), key) == 0) return param.substr(key.size());
  }
  return {};
}

// ----- texts -------------------------------------------------------------------

std::string IntToStr(int64_t n) { return std::to_string(n); }

std::string IntToStrZ(int32_t n, int width) {
  std::string text = IntToStr(n);
  // Pads on the left with blanks that the loop below turns into zeros, so 7 with width 2 gives
  // "07". A number wider than the width is not cut.
  if (width > 0 && text.size() < size_t(width)) text.insert(0, size_t(width) - text.size(), ' ');
  for (char& c : text)
    if (c == ' ') c = '0';
  return text;
}

std::string UpperStr(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string TrimRight(std::string_view s) {
  // Blanks only; tabs and line ends stay.
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return std::string(s.substr(0, end));
}

std::string TrimLeft(std::string_view s) {
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return std::string(s.substr(start));
}

std::string AddBackslash(std::string_view s) {
  std::string out = TrimRight(s);
  // An empty text stays empty, because a lone backslash would turn "no directory" into the root
  // directory.
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

bool CharInStr(char c, std::string_view s) { return s.find(c) != std::string_view::npos; }

bool BitSet(int bit, uint16_t value) {
  // Bit 0 is the lowest. Shifting by a negative count is undefined in C++, so numbers outside 0 to
  // 15 are answered here.
  if (bit < 0 || bit > 15) return false;
  return (value >> bit) & 1;
}

// ----- reports -------------------------------------------------------------------

void ErrorLine(const std::string& msg) {
  Console& console = *TheMachine().console;
  console.TextBackground(0);
  console.TextColor(12);
  console.Write(kErrorMark);
  console.Write(' ');
  console.TextColor(15);
  console.WriteLn(msg);
  console.Present();
}

void LogLine(const std::string& msg) {
  std::string pattern = LogNamePattern();
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '*') {
      name += pattern[i];
      continue;
    }
    // "*N" becomes the node number and any other "*" pair vanishes: "LOG*N.TXT" on node 3 gives
    // LOG3.TXT.
    if (i + 1 < pattern.size() && pattern[i + 1] == 'N') name += IntToStr(NodeNumber);
    ++i;  // "*" and the character after it
  }
  if (name.empty()) return;

  // Names in a message come from archives and callers: their control
  // bytes would break the line or reach the sysop's terminal as commands.
  std::string text = CaretNotation(msg);
  // A text that is cut (most often a long path) says so at its end.
  if (text.size() > kLogTextLength) text = text.substr(0, kLogTextLength - 1) + "\u2026";

  DosFile file;
  // The append below needs an existing file, so a missing log is created empty and closed first.
  // The line itself then always goes through the open that waits for other nodes.
  if (!FileExists(name)) {
    if (file.Open(name, OpenFor::Rewrite) != kDosOk) return;
    file.Close();
  }
  if (OpenLogForAppend(file, name) != kDosOk) return;
  // Taken after the open, which may have waited, so the time is that of the write.
  DosDateTime now = TheMachine().clock->Now();
  std::string line = "> " + IntToStrZ(now.hour, 2) + ":" + IntToStrZ(now.minute, 2) + ":" +
                     IntToStrZ(now.second, 2) + "  " + text + "\r\n";
  // The result is dropped on purpose of the rule that logging never ends the session.
  file.Write(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  file.Close();
}

// ----- file tests ------------------------------------------------------------------

bool FindsFile(const std::string& name) {
  DosFind find;
  DosSearchRec rec;
  return find.First(name, kAttrAnyFile, rec) == kDosOk;
}

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  uint8_t attributes = 0;
  return GetFileAttributes(name, attributes) == kDosOk;
}

int64_t FileSizeOf(const std::string& name) {
  // Checked before the search so that a name with wildcards can't return the size of some other
  // file. An invalid name and a failed search both give -1, which keeps them apart from an empty
  // file's 0.
  if (!ValidDosName(name)) return -1;
  DosFind find;
  DosSearchRec rec;
  if (find.First(name, kAttrReadOnly | kAttrHidden | kAttrVolumeLabel | kAttrArchive, rec) !=
      kDosOk)
    return -1;
  return rec.size;
}

bool ValidDosName(const std::string& name) {
  // Splits at the last backslash or colon, then at the last dot: "C:\DL\A.B.ZIP" becomes "C:\DL\",
  // "A.B" and ".ZIP".
  size_t dirEnd = name.find_last_of("\\:");
  std::string dir = dirEnd == std::string::npos ? std::string() : name.substr(0, dirEnd + 1);
  std::string rest = dirEnd == std::string::npos ? name : name.substr(dirEnd + 1);
  size_t dot = rest.rfind('.');
  std::string base = dot == std::string::npos ? rest : rest.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot);

  // Refuses a name that is only a directory, such as "C:\DL\", and one that is only an extension,
  // such as ".TXT".
  if (base.empty()) return false;
  size_t colon = dir.find(':');
  if (colon != std::string::npos) {
    // A colon may stand only second, after the drive letter, and only once.
    if (colon != 1 || dir.find(':', colon + 1) != std::string::npos) return false;
    char drive = dir[0];
    if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
  }
  for (char c : dir)
    if (!IsValidPathChar(uint8_t(c))) return false;
  for (char c : base)
    if (c == ':' || !IsValidPathChar(uint8_t(c))) return false;
  // Starts after the dot itself, so "FILE." with an empty extension passes.
  for (size_t i = 1; i < ext.size(); ++i) {
    char c = ext[i];
    if (c == '.' || c == ':' || c == '\\' || !IsValidPathChar(uint8_t(c))) return false;
  }
  return true;
}

std::string ArchiveKindOf(const std::string& name) {
  DosFile file;
  if (file.Open(name, OpenFor::ReadShared) != kDosOk) return {};
  // The first five bytes decide, but for a tar's first header.
  std::array<uint8_t, kTarBlockSize> head{};
  size_t got = 0;
  // The tests below look at bytes 0 to 4 without asking again, so this minimum must cover the
  // highest index they use.
  if (file.Read(head, got) != kDosOk || got < 5) return {};
  const std::span<const uint8_t> read(head.data(), got);
  const uint8_t* b = head.data();
  // 7-Zip's six signature bytes, and a tar header that sums to its check
  // sum, meet none of the tests below by chance; a tar's first bytes are a
  // member's name, which may well begin with "PK" or "Ra".
  constexpr uint8_t kSevenZip[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  if (got >= sizeof kSevenZip && std::equal(kSevenZip, kSevenZip + sizeof kSevenZip, b))
    return "7Z";
  // A file shorter than one tar block fails this test and goes on to the signatures.
  if (IsTarHeader(read)) return "TAR";
  if (b[0] == 'P' && b[1] == 'K') return "ZIP";
  if (b[2] == 'S' && b[3] == 'Q') return "SQZ";
  if (b[0] == 'R' && b[1] == 'a') return "RAR";
  if (b[0] == 0x60 && b[1] == 0xEA) return "ARJ";
  if (b[3] == 'l' && b[4] == 'h') return "LZH";
  if (b[0] == 'Z' && b[1] == 'O' && b[2] == 'O') return "ZOO";
  // Every member header of ARC and PAK starts with 1Ah and the member's
  // method; PAK's own methods (crushed, distilled) make a PAK file, any
  // other method an ARC file. HYP archives begin with 1Ah "HP" or 1Ah "ST".
  if (b[0] == 0x1A) {
    const bool hyp = (b[1] == 'H' && b[2] == 'P') || (b[1] == 'S' && b[2] == 'T');
    if (hyp) return "Unknown";
    return b[1] == 0x0A || b[1] == 0x0B ? "PAK" : "ARC";
  }
  // A gzip, xz or bzip2 stream is taken for the tar it usually holds; the
  // tar reader looks inside.
  if (IsCompressedStreamStart(read)) return "TAR";
  return "Unknown";
}

// ----- the end of the program ---------------------------------------------------------

void SetExitProcedure(ExitProcedure proc) { exitProcedure = proc; }

void Halt(int exitCode) {
  // Stored before the exit procedure runs, so that the procedure can read it. std::exit takes
  // ExitCode and not the parameter, so a value the procedure sets there is the one that counts.
  ExitCode = exitCode;
  // The procedure runs once; a Halt inside it ends the program at once.
  ExitProcedure proc = exitProcedure;
  exitProcedure = nullptr;
  if (proc) proc();
  std::fflush(nullptr);
  std::exit(ExitCode);
}

}  // namespace zm
