#include "door/session/startup.h"

#include <span>
#include <vector>

#include "common/colors.h"
#include "common/multitasker.h"
#include "common/paths_record.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/io/session_limits.h"
#include "door/session/archive_screens.h"
#include "door/session/custom_archive.h"
#include "door/session/external_tools.h"
#include "door/session/file_lookup.h"
#include "door/session/host_model.h"
#include "door/session/host_records.h"
#include "door/session/session_state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/caller_charset.h"
#include "platform/failure_report.h"
#include "platform/fossil_linux.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace zm {

namespace {

const std::string kSquare(1, char(254));

std::string Node() { return IntToStr(NodeNumber); }
// The work directory without its closing backslash, as DOS names a directory.
std::string WorkDirName() {
  std::string dir = WorkDirectory();
  dir.pop_back();
  return dir;
}

// The -P value; a host path is taken in its DOS form, keeping the final
// separator that the door's own name is joined to.
std::string DoorParam() {
  std::string value = ParamValue("-P");
  if (value.empty() || value[0] != '/') return value;
  std::string dos = HostToDosPath(value);
  if (value.back() == '/' && (dos.empty() || dos.back() != '\\')) dos += '\\';
  return dos;
}

void ErrorAlert() {
  Machine& machine = TheMachine();
  machine.speaker->Sound(200);
  machine.clock->Delay(100);
  machine.speaker->NoSound();
}

// Deletes the files of a directory that a search with `attributes` finds.
// A file that an archiver left read-only is made writable first; one that
// still cannot be deleted stays, and the session goes on.
void DeleteFilesIn(const std::string& directory, uint8_t attributes, bool stopOnError) {
  DosFind find;
  DosSearchRec rec;
  std::vector<std::string> names;
  for (int r = find.First(directory + "\\*.*", attributes, rec); r == 0; r = find.Next(rec)) {
    if ((rec.attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0) names.push_back(rec.name);
  }
  for (const std::string& name : names) {
    const std::string path = directory + "\\" + name;
    int result = DeleteDosFile(path);
    if (result == kDosAccessDenied && SetFileAttributes(path, 0) == 0) result = DeleteDosFile(path);
    if (result != 0 && result != kDosAccessDenied && stopOnError)
      throw IoRunTimeError(result, path);
  }
}

bool HasFiles(const std::string& directory) {
  DosFind find;
  DosSearchRec rec;
  for (int r = find.First(directory + "\\*.*", kAttrAnyFile, rec); r == 0; r = find.Next(rec))
    if (rec.name != "." && rec.name != "..") return true;
  return false;
}

bool DirectoryExists(const std::string& path) {
  uint8_t attributes = 0;
  return GetFileAttributes(path, attributes) == 0 && (attributes & kAttrDirectory) != 0;
}

// A custom archive that the node's last session left behind is removed,
// so that the caller is never offered another caller's files.
void DeleteLeftoverCustomArchive() {
  const std::string name = "CUSTOM" + Node() + ".ZIP";
  for (const std::string& pattern : {name, WorkPath() + name}) {
    DosFind find;
    DosSearchRec rec;
    if (find.First(pattern, kAttrReadOnly | kAttrArchive, rec) != 0) continue;
    size_t cut = pattern.find_last_of("\\:");
    std::string dir = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    const std::string full = FullDosPath(dir + rec.name);
    int result = DeleteDosFile(full);
    if (result != 0) throw IoRunTimeError(result, full);
    return;
  }
}

bool exitHandlerRan = false;

const char* const kLineForms =
    " to listen:HOST:PORT, socket:FD, raw-socket:FD, connect:HOST:PORT, stdio or tty:PATH";

// The ZM_COM<n> value, or the line the drop file named, that serves the
// caller's port.
std::string LineSpec() {
  const std::string spec = TheMachine().environment->Get("ZM_COM" + IntToStr(Comms.ComPort + 1));
  return spec.empty() ? AssignedHostLine(Comms.ComPort) : spec;
}

// The caller's line that the host names could not be opened: where it was
// named, what it said and why it failed.
void ReportLineFailure() {
  const std::string name = "ZM_COM" + IntToStr(Comms.ComPort + 1);
  const std::string spec = TheMachine().environment->Get(name);
  std::string detail = Host().LineOrigin();
  std::string change = "set " + name + kLineForms;
  if (!spec.empty()) {
    detail += ", " + name + "=" + spec + ": ";
  } else if (!AssignedHostLine(Comms.ComPort).empty()) {
    detail += ": ";
    change = "start the door from the BBS so that it inherits the caller's socket, or set " + name +
             kLineForms;
  } else {
    detail += ", and ";
  }
  ReportFailure("Fossil Init Error", detail + Comms.ComOpenFailure, change);
}

// A character set the line cannot speak is told as what it is, before the
// line is opened.
void CheckCallerCharset() {
  const std::string value = TheMachine().environment->Get("ZM_CALLER_CHARSET");
  if (ParseCharsetChoice(value)) return;
  ReportFailure("Unknown character set", "ZM_CALLER_CHARSET is " + QuotedField(value),
                "set ZM_CALLER_CHARSET to cp437, utf8 or auto, or leave it unset for auto");
  ErrorLine("Unknown character set \"" + ScreenSafe(value) + "\" in ZM_CALLER_CHARSET;");
  ErrorLine("it takes cp437, utf8 or auto.");
  Halt(1);
}

// A listen: line waits for its caller before the door goes on: the sysop
// sees for how long.
void AnnounceListeningWait() {
  const std::string spec = LineSpec();
  if (spec.rfind("listen:", 0) != 0) return;
  Console& console = *TheMachine().console;
  console.TextColor(kLightGrey);
  console.WriteLn("Waiting up to " + IntToStr(kListenWaitSeconds) +
                  " seconds for a telnet caller on " + ScreenSafe(spec.substr(7)) + " ...");
  FlushOutput(0);
}

// The log's last line: a normal end keeps its plain words, any other end
// says how the door ended and why.
std::string ExitLogText() {
  if (HangupSignal() != 0)
    return std::string(kZomrelVersion) + " ended by signal " + IntToStr(HangupSignal());
  if (ExitCode == 0 && FailureReason().empty())
    return std::string(kZomrelVersion) + " exited successfully";
  std::string text = std::string(kZomrelVersion) + " exited with code " + IntToStr(ExitCode);
  if (!FailureReason().empty()) text += ": " + FailureReason();
  return text;
}

// The caller's idle limit and the time the host gives him.
void StartLimits() {
  uint64_t idleLimitMs = 0;
  std::string bad;
  if (!IdleLimitFromEnvironment(idleLimitMs, bad)) {
    ReportFailure(bad, "",
                  "set ZM_IDLE_MINUTES to the minutes a caller may send nothing (0: no limit)");
    ErrorLine(bad);
    Halt(1);
  }
  StartSessionLimits(idleLimitMs, Host().MinutesLeft());
}

}  // namespace

void StartUp() {
  TheMachine().console->ClrScr();

  const std::string doorParam = DoorParam();
  PathsRecordType ownPaths;
  const bool hostHasPaths = Host().DefaultPaths(ownPaths);
  if (doorParam.empty() && !FileExists("PATHS.ZM") && !hostHasPaths) {
    ReportFailure(
        "PATHS.ZM not found",
        "no -P given, and not in the current directory " + DosAndHostPath(CurrentDosDir()),
        "give the door's directory with -P, ending in a backslash ('-PC:\\DOOR\\')");
    ErrorLine("You must specify a path to the PATHS.ZM file if it isn't in");
    ErrorLine("the current directory! (use ZOMREL -Pc:\\pathtozomrel\\)<-with '\\' at end");
    Halt(0);
  }

  VersionText = kZomrelVersion;
  DoorWindow = TextWindow{1, 80, 1, 24};

  DeleteLeftoverCustomArchive();
  LogLine(std::string(kZomrelVersion) + " started Node: " + Node());

  // PATHS.ZM is read, counted and written back
  // under one lock, so that nodes starting together neither tear it nor
  // lose a count.
  // A host with its own configuration names the door directory itself and
  // needs no PATHS.ZM; one that is there is used all the same.
  const std::string pathsFile = (hostHasPaths ? ownPaths.DoorPath() : doorParam) + "PATHS.ZM";
  const int pathsResult = ReadAndCountPathsFile(pathsFile, PathsRecord);
  const bool havePaths = pathsResult == 0 || pathsResult == kPathsOtherVersion;
  if (!havePaths && hostHasPaths) {
    PathsRecord = ownPaths;
  } else if (!havePaths) {
    ReportFailure("PATHS.ZM not found", DosAndHostPath(pathsFile),
                  "run zm_setup in the door's directory, or give that directory with -P (now " +
                      (doorParam.empty() ? std::string("not given") : doorParam) +
                      "), ending in a backslash");
    ErrorLine("File (PATHS.ZM) Not Found in specified directory!");
    ErrorLine("Run ZM_SETUP.EXE to fix!");
    LogLine("Error Paths.ZM not found in " + doorParam + "!");
    ErrorAlert();
    Halt(0);
  }
  // A record of another version, or no record at all, was left as it was:
  // the start fails, as its configuration cannot be used.
  if (PathsRecord.Version() != kZomrelVersion) {
    ReportFailure("PATHS.ZM is from " + QuotedField(PathsRecord.Version()),
                  DosAndHostPath(pathsFile) + ", left as it was",
                  std::string("run zm_setup of ") + kZomrelVersion + " in the door's directory",
                  "PATHS.ZM of another version");
    ErrorLine("Configuration file from " + ScreenSafe(PathsRecord.Version()) +
              " is incompatible with");
    ErrorLine("Zomrel 1.08!  Please run ZM_SETUP.EXE for Zomrel 1.08 to correct.");
    ErrorAlert();
    Halt(1);
  }

  SetColor(kWhite, kBlack);

  if (!Host().ReadCaller()) return;

  SysopName = ConstSysopName();
  UserName = CallerName();

  Comms.RemoteOut = PortNumber() != 0;
  Comms.RemoteIn = Comms.RemoteOut;
  Comms.ComPort = Comms.RemoteOut ? uint16_t(PortNumber() - 1) : 0;

  DrawStatusLine();

  if (Comms.RemoteOut) {
    CheckCallerCharset();
    AnnounceListeningWait();
  }
  if (Comms.RemoteOut && !ComOpen()) {
    // Told to stop while the line was being opened: no fault of the line.
    if (HangupSignal() != 0) {
      ReportFailure("Ended by signal " + IntToStr(HangupSignal()), Comms.ComOpenFailure, "");
      Halt(0);
    }
    ReportLineFailure();
    ErrorLine("Fossil Init Error");
    Halt(1);
  }
  StartLimits();

  FileMode = kReadSharedMode;
  Host().ReadArchiverTable();
  Host().AnnounceStart();
}

void ShowBanner() {
  SetColor(kLightBlue, kBlack);
  WriteOutLn(kZomrelVersion);
  std::string multitasker;
  MultitaskerName(multitasker);
  SetColor(kLightMagenta, kBlack);
  WriteOutLn(" Running under " + multitasker);
  SetColor(kLightBlue, kBlack);
  WriteOutLn("Supported archive methods on " + SystemName() + ":  ");
  SetColor(kLightGreen, kBlack);
  WriteOut("      *.GIF  ");
  for (int slot = 0; slot < kHandlerSlots; ++slot) {
    if (PathsRecord.HandlerPath(slot) == kUnused) continue;
    WriteOut(" *." + PathsRecord.HandlerExt(slot) + "  ");
  }
  WriteOutLn("");
  // The screens are drawn for 80 columns; a narrower window wraps them.
  const CallerWindowSize window = CallerWindow();
  if (window.columns > 0 && window.columns < 80) {
    SetColor(kYellow, kBlack);
    WriteOutLn("Your window is " + IntToStr(window.columns) +
               " columns wide; the door's screens need 80.");
  }
}

void PrepareWorkDir() {
  const std::string dir = WorkDirName();
  RemoveRunLeftovers();
  DeleteFilesIn(dir, kAttrReadOnly | kAttrArchive, true);
  if (DirectoryExists(dir)) return;
  int result = MakeDosDir(dir);
  if (result != 0) throw IoRunTimeError(result, dir);
}

bool AskAnotherArchive() {
  WriteOutLn("");
  SetColor(kLightMagenta, kBlack);
  WriteOut("Do you want to select another archive file?");
  SetColor(kYellow, kBlack);
  WriteOut(" (y/N)  ");
  SetColor(kLightRed, kBlack);
  char choice = GetChoice("YN", 'N');
  if (Comms.ComStatus > 0) Halt(0);
  if (choice == 'Y') {
    WriteOut("Yes\r" + ClearEolCode());
    return true;
  }
  WriteOut("No\r" + ClearEolCode());
  return false;
}

void SessionLoop() {
  do {
    if (LookUpFile()) ShowArchive();
  } while (AskAnotherArchive());
}

void EndSession() {
  if (FileExists(WorkPath() + "custom" + Node() + ".zip")) OfferCustomArchive();
  const std::string dir = WorkDirName();
  if (DirectoryExists(dir)) {
    // A file that could not be deleted keeps the directory; the node's next
    // start empties it.
    int result = RemoveDosDir(dir);
    if (result != 0 && !HasFiles(dir)) throw IoRunTimeError(result, dir);
  }
  Halt(0);
}

void ExitHandler() {
  // The handler runs during termination: nothing in it may end the program
  // again or stop the remaining clean-up.
  if (exitHandlerRan) return;
  exitHandlerRan = true;
  auto attempt = [](auto&& step) {
    try {
      step();
    } catch (const IoRunTimeError&) {
    }
  };
  attempt([] { LogLine(ExitLogText()); });
  attempt([] {
    const std::string dir = WorkDirName();
    if (!DirectoryExists(dir)) return;
    RemoveRunLeftovers();
    DeleteFilesIn(dir, kAttrReadOnly | kAttrHidden | kAttrArchive, false);
    // However the session ended, its work directory goes with it; one that
    // still holds a file that would not go is emptied at the next start.
    RemoveDosDir(dir);
  });
  attempt([] {
    SetColor(kLightGreen, kBlack);
    WriteOutLn("Thank-you for using Zomrel 1.08");
    SetColor(kLightCyan, kBlack);
    PressEnter();
    SetColor(kLightRed, kBlack);
    SetColor(kLightBlue, kBlack);
    WriteOutLn("Now returning to " + SystemName() + "!");
  });
  attempt([] {
    if (Comms.RemoteIn && Comms.RemoteOut) ComClose();
  });
  attempt([] { Host().SessionEnded(); });
}

void RunTimeIoHalt(int code, const std::string& file) {
  ReportIoError(code, file);
  // The file can be a member that an archive named.
  ErrorLine("Runtime error " + IntToStr(code) + ": I/O error on " + ScreenSafe(file));
  Halt(code);
}

void RunDoor() {
  SetExitProcedure(ExitHandler);
  StartUp();
  ShowBanner();
  PrepareWorkDir();
  SessionLoop();
  EndSession();
}

}  // namespace zm
