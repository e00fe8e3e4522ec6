#include "door/session/external_tools.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "common/colors.h"
#include "common/paths_record.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/host_records.h"
#include "door/session/session_state.h"
#include "platform/child_programs.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/failure_report.h"
#include "platform/fossil.h"
#include "platform/machine.h"

namespace zm {

namespace {

constexpr size_t kCopyBlock = 2048;
constexpr size_t kListLineLength = 255;
const std::string kSeparator(12, '-');

std::string ListFileName() { return WorkPath() + "ARJVTEMP." + IntToStr(NodeNumber); }

// The command line of a failed run is logged in pieces of this length, so
// that each log line keeps all of its piece.
constexpr size_t kLoggedCommandPiece = 66;

const std::string kRunDirectoryPrefix = "ZOMREL-RUN-";
constexpr int kRunDirectoryTries = 100;

bool DirectoryExists(const std::string& dosPath) {
  uint8_t attributes = 0;
  return GetFileAttributes(dosPath, attributes) == kDosOk && (attributes & kAttrDirectory) != 0;
}

// An ordinary file (not a directory) of that DOS name exists.
bool PlainFileExists(const std::string& dosPath) {
  uint8_t attributes = 0;
  if (GetFileAttributes(dosPath, attributes) != kDosOk) return false;
  return (attributes & kAttrDirectory) == 0;
}

// The listing file's lines as a text file reads them: CR LF, LF or CR end a
// line, ^Z ends the file, a line keeps at most 255 characters.
std::vector<std::string> ReadTextLines(const std::string& dosPath, bool& opened) {
  std::vector<std::string> lines;
  DosFile file;
  opened = file.Open(dosPath, OpenFor::ReadShared) == kDosOk;
  if (!opened) return lines;
  std::string text;
  std::vector<uint8_t> buf(4096);
  for (;;) {
    size_t got = 0;
    if (file.Read(buf, got) != kDosOk || got == 0) break;
    text.append(reinterpret_cast<const char*>(buf.data()), got);
  }
  file.Close();
  size_t eof = text.find('\x1a');
  if (eof != std::string::npos) text.resize(eof);
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) end = text.size();
    lines.push_back(Cut(text.substr(i, end - i), kListLineLength));
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

std::string Columns(const std::string& line, size_t first, size_t count) {
  if (first - 1 >= line.size()) return {};
  return line.substr(first - 1, count);
}

int64_t DecimalOrZero(const std::string& text) {
  if (text.empty()) return 0;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (value > (INT64_MAX - 9) / 10) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// ARJ lists two-digit years; DOS dates begin in 1980, so 80-99 are the
// 1900s and 00-79 the 2000s.
std::string CenturyOf(const std::string& yy) {
  if (yy.size() == 2 && yy[0] >= '0' && yy[0] <= '7') return "20";
  return "19";
}

// A failed run leaves what ran and how it ended in the log, where the
// sysop looks when a caller reports an error: a line with the exit code,
// then the command line in pieces that each fit a log line.
void LogFailedRun(const std::string& program, const std::string& arguments,
                  const ExecResult& result) {
  const std::string command = result.arguments.empty()
                                  ? QuotedArgument(program) + " " + TrimLeft(arguments)
                                  : CommandLineText(result.arguments);
  const std::string name = program.substr(program.find_last_of("\\/") + 1);
  LogLine(result.dosError != 0
              ? "Could not run " + name + ": " + IoErrorText(result.dosError)
              : name + " failed with exit code " + IntToStr(result.exitCode) + ", command line:");
  for (size_t at = 0; at < command.size(); at += kLoggedCommandPiece)
    LogLine("  " + command.substr(at, kLoggedCommandPiece));
  ReportWarning("an archiver run failed",
                command + (result.dosError != 0 ? ": " + IoErrorText(result.dosError)
                                                : " exited with code " + IntToStr(result.exitCode)),
                "check the archiver's directory and options, or the file the caller chose");
}

void ShowExtractionError() {
  SetColor(kLightRed, kBlack);
  WriteOutLn("An error occured extracting the file!!!  Notify SysOp!");
  PressEnter();
}

constexpr int64_t kMegabyte = int64_t(1024) * 1024;
constexpr int64_t kViewLimitMegabytes = 64;
constexpr int64_t kDownloadLimitMegabytes = 256;
// A terabyte: more than any disk of a BBS lets a member take.
constexpr int64_t kLargestLimitMegabytes = int64_t(1) << 20;

void ShowTooBig(int m, MemberUse use) {
  const std::string name = ScreenSafe(MemberTable[m].MemberName);
  WriteOut("\r" + ClearEolCode());
  SetColor(kLightRed, kBlack);
  if (use == MemberUse::kView)
    WriteOutLn("Sorry! " + name + " is too big to be viewed here!");
  else
    WriteOutLn("Sorry! " + name + " is too big to be downloaded here!");
  PressEnter();
}

}  // namespace

bool IsSafeMemberName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  }
  return TrimLeft(TrimRight(name)) == name;
}

bool IsSafeStoredName(const std::string& name) {
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    if (!IsSafeMemberName(name.substr(start, slash - start))) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

std::string ArchiverMemberName(int m) {
  std::string name = MemberTable[m].StoredName;
  if (name.empty()) return MemberTable[m].MemberName;
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

std::string ExtractedFile(int m) {
  const std::string name = ArchiverMemberName(m);
  return WorkDirectory() + name.substr(name.rfind('/') + 1);
}

RunDirectory::RunDirectory() {
  // A name longer than a member name can be, so that no extracted member
  // ever meets it; one left behind by a run still going is passed over.
  for (int k = 1; k <= kRunDirectoryTries; ++k) {
    const std::string path = WorkDirectory() + kRunDirectoryPrefix + IntToStrZ(k, 4);
    error_ = MakeDosDir(path);
    if (error_ == kDosOk) {
      path_ = path + "\\";
      return;
    }
    if (error_ != kDosAccessDenied || !DirectoryExists(path)) return;
  }
}

RunDirectory::~RunDirectory() {
  if (!path_.empty()) RemoveDosTree(path_.substr(0, path_.size() - 1));
}

uint16_t RunProgramIn(const RunDirectory& directory, const std::string& program,
                      const std::string& arguments, int& exitCode, OutputBound* bound) {
  exitCode = 0;
  // No DOS memory to hand over here: what is left of the launcher's
  // preparation is the check that the program can be started at all.
  if (FindHostProgram(program).empty()) {
    ExecResult missing;
    missing.dosError = kDosFileNotFound;
    LogFailedRun(program, arguments, missing);
    return kDosFileNotFound;
  }
  if (directory.Error() != kDosOk) return uint16_t(directory.Error());
  WriteOut("Swapping...\r");
  // The caller sees what the door said before the program runs, however
  // long it takes.
  if (Comms.FossilActive && TheMachine().fossil) TheMachine().fossil->Flush(Comms.ComPort);
  ExecRequest request;
  request.program = program;
  request.commandTail = arguments;
  request.workingDirectory = directory.Path();
  // The child's console output never reaches the caller or the local
  // screen, and no child waits for keys on the door's terminal.
  request.standardInput = "NUL";
  request.standardOutput = "NUL";
  request.standardError = "NUL";
  if (Comms.FossilActive) request.watchedPort = Comms.ComPort;
  if (bound != nullptr) {
    request.maxFileBytes = bound->maxFileBytes;
    request.outputDirectory = bound->directory;
    request.maxOutputGrowth = bound->maxGrowth;
  }
  ExecResult result = TheMachine().children->Exec(request);
  exitCode = result.exitCode;
  if (result.dosError != 0 || result.exitCode != 0) LogFailedRun(program, arguments, result);
  if (bound != nullptr) bound->reached = result.outputLimitReached;
  return uint16_t(result.dosError);
}

uint16_t RunProgram(const std::string& program, const std::string& arguments) {
  RunDirectory directory;
  int exitCode = 0;
  return RunProgramIn(directory, program, arguments, exitCode);
}

void RemoveRunLeftovers() {
  // The door never makes directories of its own there but for runs, and the
  // adapters' private ones live there too: any directory is a leftover.
  const std::string dir = WorkDirectory();
  DosFind find;
  DosSearchRec rec;
  std::vector<std::string> found;
  for (int r = find.First(dir + "*.*", kAttrAnyFile, rec); r == kDosOk; r = find.Next(rec))
    if ((rec.attributes & kAttrDirectory) && rec.name != "." && rec.name != "..")
      found.push_back(rec.name);
  for (const std::string& name : found) RemoveDosTree(dir + name);
}

void ListArjArchive(const std::string& archive) {
  const std::string listFile = ListFileName();
  if (FileExists(listFile)) DeleteDosFile(listFile);
  MemberCount = 0;
  MembersFound = 0;
  std::string comspec = CommandProcessor();
  uint16_t rc = RunProgram(comspec, " /C " + QuotedArgument(AddProgram(2)) + " l " +
                                        QuotedArgument(archive) + " > " + QuotedArgument(listFile));
  if (rc != kRunStarted) {
    WriteOutLn("Error Executing ARJ!");
    return;
  }
  bool opened = false;
  std::vector<std::string> lines = ReadTextLines(listFile, opened);
  if (!opened) return;

  size_t i = 0;
  while (i < lines.size() && lines[i].compare(0, 12, kSeparator) != 0) ++i;
  int count = 0;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.compare(0, 12, kSeparator) == 0) break;
    if (i + 1 == lines.size()) break;  // the file's last line is never a member
    ++MembersFound;
    if (count == kLastMemberEntry) continue;
    ++count;
    MemberTable[count].MemberName = Cut(TrimRight(Columns(line, 1, 12)), 12);
    MemberTable[count].MemberSize = DecimalOrZero(TrimLeft(Columns(line, 14, 10)));
    MemberTable[count].MemberTime = Cut(Columns(line, 51, 8), 8);
    std::string yy = Columns(line, 42, 2);
    MemberTable[count].MemberDate =
        Cut(Columns(line, 45, 2) + "-" + Columns(line, 48, 2) + "-" + CenturyOf(yy) + yy, 10);
  }
  MemberCount = uint8_t(count);
  DeleteDosFile(listFile);
}

std::string ExtractArguments(int m, int s) {
  return ExtractArgumentsFor(ArchiverMemberName(m), WorkDirectory(), s);
}

std::string ExtractArgumentsFor(const std::string& storedName, const std::string& targetDirectory,
                                int s) {
  return ExtractOptions(s) + " " + QuotedArgument(AreaPath() + SelectedFile) + " " +
         QuotedArgument(storedName) + " " + QuotedArgument(targetDirectory);
}

int64_t SizeLimitSetting(const std::string& name, int64_t defaultMegabytes) {
  const Environment* environment = TheMachine().environment;
  const std::string text = environment != nullptr ? environment->Get(name) : std::string();
  int64_t megabytes = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || megabytes > kLargestLimitMegabytes) {
      megabytes = 0;
      break;
    }
    megabytes = megabytes * 10 + (c - '0');
  }
  if (megabytes <= 0 || megabytes > kLargestLimitMegabytes) megabytes = defaultMegabytes;
  return megabytes * kMegabyte;
}

int64_t MemberLimit(MemberUse use, int m) {
  int64_t limit = SizeLimitSetting(
      "ZM_MAX_MEMBER_MB", use == MemberUse::kView ? kViewLimitMegabytes : kDownloadLimitMegabytes);
  int64_t free = FreeDiskBytes(WorkDirectory());
  if (free < 0) return limit;
  if (IsSafeStoredName(ArchiverMemberName(m)) && PlainFileExists(ExtractedFile(m)))
    free += std::max<int64_t>(StampOf(ExtractedFile(m)).size, 0);
  return std::min(limit, free);
}

bool RefuseTooBigMember(int m, MemberUse use) {
  if (MemberTable[m].MemberSize <= MemberLimit(use, m)) return false;
  ShowTooBig(m, use);
  return true;
}

bool ExtractMember(int m, int s, MemberUse use) {
  if (RefuseTooBigMember(m, use)) return false;
  const int64_t limit = MemberLimit(use, m);
  WriteOutLn("\r" + ClearEolCode() + "Extracting using " + ExtractProgram(s) + ". . .");
  // A name that would leave the work directory, or name it, is never given
  // to an archiver: it ends as any failed extraction ends.
  if (!IsSafeStoredName(ArchiverMemberName(m))) {
    ShowExtractionError();
    return false;
  }
  const std::string target = ExtractedFile(m);
  const std::string member = target.substr(WorkDirectory().size());
  const FileStamp before = StampOf(target);
  int exitCode = 0;
  bool ran = false;
  // One byte past the limit is let through, so that a member of exactly the
  // limit extracts and one that lies about its size is seen to be larger.
  OutputBound bound;
  bound.maxFileBytes = limit + 1;
  bound.directory = WorkDirectory();
  bound.maxGrowth = limit + 1;
  {
    RunDirectory run;
    ran = RunProgramIn(run, PathsRecord.HandlerPath(s) + ExtractProgram(s), ExtractArguments(m, s),
                       exitCode, &bound) == kRunStarted;
    // Some archivers ignore the target directory and write where they run.
    // They run in a directory of their own, so a file there is theirs.
    const std::string stray = run.Path() + member;
    if (ran && exitCode == 0 && !PlainFileExists(target) && PlainFileExists(stray)) {
      if (RenameDosFile(stray, target) != kDosOk && CopyPlainFile(stray, target) != kCopyDone)
        DeleteDosFile(target);
    }
  }
  const bool tooLarge = bound.reached || (PlainFileExists(target) && StampOf(target).size > limit);
  if (tooLarge) {
    // Whatever the stopped archiver wrote goes: its private directories and
    // the member, unless it is an earlier copy that the run never touched.
    RemoveRunLeftovers();
    if (PlainFileExists(target) && StampOf(target) != before) DeleteDosFile(target);
    ShowTooBig(m, use);
    return false;
  }
  // An archiver that reports failure may have left its file half written;
  // an earlier copy that the run did not touch still counts.
  if (ran && exitCode != 0 && PlainFileExists(target) && StampOf(target) != before)
    DeleteDosFile(target);
  // A file shorter than the listing says is what a full disk leaves.
  if (MemberTable[m].MemberSize > 0 && PlainFileExists(target) &&
      StampOf(target).size < MemberTable[m].MemberSize)
    DeleteDosFile(target);
  if (!PlainFileExists(target)) {
    ShowExtractionError();
    return false;
  }
  return true;
}

uint8_t CopyPlainFile(const std::string& source, const std::string& destination) {
  if (source == destination || UpperStr(FullDosPath(source)) == UpperStr(FullDosPath(destination)))
    return kCopySameName;
  DosFile in;
  if (in.Open(source, OpenFor::ReadShared) != kDosOk) return kCopyNoSource;
  DosFile out;
  if (out.Open(destination, OpenFor::Rewrite) != kDosOk) return kCopyNoDestination;
  std::vector<uint8_t> block(kCopyBlock);
  bool complete = true;
  for (;;) {
    size_t got = 0;
    if (in.Read(block, got) != kDosOk || got == 0) break;
    if (out.Write(std::span<const uint8_t>(block.data(), got)) != kDosOk) {
      complete = false;
      break;
    }
  }
  in.Close();
  out.Close();
  return complete ? kCopyDone : kCopyDiskFull;
}

}  // namespace zm
