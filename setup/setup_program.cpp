#include "setup/setup_program.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/adapter_archivers.h"
#include "common/byte_reader.h"
#include "common/multitasker.h"
#include "common/paths_record.h"
#include "common/questionnaire.h"
#include "common/util.h"
#include "platform/failure_report.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "setup/program_search.h"
#include "setup/setup_console.h"

namespace zm {

namespace {

constexpr int kArchiverSlots = kHandlerSlots;
// The fields of the editing screen: the door's directory (1), slots 0 to 7
// (2 to 9), the comment file, the file to add, the FILE_ID.DIZ switch (10
// to 12), and slots 8 and 9, 7-Zip and tar (13 and 14), which came last and
// keep the numbers of the others as sysops know them.
constexpr int kFieldCount = 14;
constexpr int kFirstLateSlotField = 13;

// The handler slot that a field edits; -1 for the other fields.
int SlotOfField(int field) {
  if (field >= 2 && field <= 9) return field - 2;
  if (field >= kFirstLateSlotField && field <= kFieldCount)
    return kFirstLateSlot + field - kFirstLateSlotField;
  return -1;
}
constexpr const char* kDoorProgram = "ZOMREL.EXE";
constexpr const char* kPathsFile = "PATHS.ZM";

std::array<std::string, kArchiverSlots> ExtractProgramName;
DosFile PathsFile;

// A file error in the steps that write: the program stops at once with the
// error's code; files already written stay as they are.
[[noreturn]] void StopOnFileError(int code, const std::string& file) {
  ReportIoError(code, file);
  ErrorLine("Setup stopped: error " + IntToStr(code) + " on " + file);
  Halt(code);
}

void CheckFile(int code, const std::string& file) {
  if (code != kDosOk) StopOnFileError(code, file);
}

void WriteWholeFile(DosFile& file, std::span<const uint8_t> data, const std::string& name) {
  if (file.Write(data) != kDosOk) StopOnFileError(kRtDiskWrite, name);
}

std::string Repeat(uint8_t character, int count) { return std::string(count, char(character)); }

std::string SysopFirstWord() {
  std::string name = ReadField(ConstantRecord, ConstantLayout::kSysopName);
  size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(0, blank + 1);
}

// The archivers' program names from CONSTANT.EZY, which tell the search
// of PATH what to look for and the field screen what to show.
void ReadArchiverNames() {
  std::string name = SystemPath + "CONSTANT.EZY";
  FileMode = kReadSharedMode;
  DosFile file;
  CheckFile(OpenWithShareRetry(file, name, OpenFor::ReadShared), name);
  std::array<uint8_t, ConstantLayout::kRecordSize> record{};
  size_t got = 0;
  if (file.Read(record, got) != kDosOk || got < record.size()) StopOnFileError(kRtDiskRead, name);
  file.Close();
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    ExtractProgramName[slot] =
        ReadField(record, ConstantLayout::kExtractProgram.Entry(size_t(slot)));
    if (TakesDeliveredArchiver(slot, ExtractProgramName[slot].c_str()))
      ExtractProgramName[slot] = kAdapterArchivers[slot].extractProgram;
  }
}

void WriteRecord(DosFile& file, const std::string& name) {
  WriteWholeFile(file, PathsRecord.bytes, name);
}

// A first run: a new PATHS.ZM in the current directory with what the
// search path and the current directory tell.
void CreateNewPathsFile() {
  ErrorLine("File (PATHS.ZM) Not Found in current directory!");
  ErrorLine("If this is a first-time setup, hit \"[ENTER], Y\"");
  AskProgramDir(kPathsFile);
  SetupColor(10);
  DosFile file;
  CheckFile(file.Open(kPathsFile, OpenFor::Rewrite), kPathsFile);
  PathsRecord = NewPathsRecord();
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    const std::string& program = ExtractProgramName[slot];
    std::string found = program.empty() ? std::string() : SearchProgram(program);
    if (found.empty()) {
      // Slots 8 and 9 stay empty, as older setups left them.
      if (slot < kFirstLateSlot) PathsRecord.SetHandlerPath(slot, kUnused);
      continue;
    }
    std::string directory = found.substr(0, found.size() - program.size());
    ErrorLine("Found " + program + " in " + directory);
    PathsRecord.SetHandlerPath(slot, directory);
  }
  PathsRecord.SetCommentFile(kUnused);
  PathsRecord.SetFileToAdd(kUnused);
  PathsRecord.SetRunCount(0);
  PathsRecord.SetShowFileIdDiz(false);
  if (ProgramFileIn("", kDoorProgram)) {
    std::string full = FullDosPath(kDoorProgram);
    PathsRecord.SetDoorPath(full.substr(0, full.size() - 10));
    ErrorLine("Zomrel 1.08 directory is " + PathsRecord.DoorPath());
  } else {
    ErrorLine("Zomrel 1.08 not found in current directory");
    PathsRecord.SetDoorPath(kUnknown);
  }
  PathsRecord.SetEzycomPath(SystemPath);
  for (int slot = 0; slot < kFirstLateSlot; ++slot)
    PathsRecord.SetHandlerExt(slot, kDefaultHandlerExt[slot]);
  WriteRecord(file, kPathsFile);
  file.Close();
}

// Opens PATHS.ZM in the current directory, creating it on a first run.
void OpenPathsFile() {
  for (;;) {
    int result = PathsFile.Open(kPathsFile, OpenFor::ReadShared);
    if (result == kDosOk) break;
    if (result == kDosFileNotFound) {
      CreateNewPathsFile();
      continue;
    }
    // Only a door holding it is waited for, in pauses; a file that can
    // never be opened (a directory of that name, no access) or a request
    // to end stops the setup instead of retrying for ever.
    if (result != kDosAccessDenied || !PathsFile.ShareConflict() || HangupRequested())
      StopOnFileError(result, kPathsFile);
    TheMachine().clock->Delay(500);
  }
  std::string full = FullDosPath(kPathsFile);
  ErrorLine("Using PATHS.ZM in " + full.substr(0, full.size() - 8));
  ErrorLine("  Hit [Enter]");
  WaitForEnter();
  size_t got = 0;
  if (PathsFile.Read(PathsRecord.bytes, got) != kDosOk || got < kPathsRecordSize)
    StopOnFileError(kRtDiskRead, kPathsFile);
}

std::string FieldLabel(int field) {
  if (field == 1) return "Zomrel 1.08 path";
  if (int slot = SlotOfField(field); slot >= 0)
    return ExtractProgramName[slot] + " - (" + PathsRecord.HandlerExt(slot) + " handler)";
  if (field == 10) return "Comment File";
  if (field == 11) return "File to Add";
  return "Show FILE_ID.DIZ Description";
}

std::string FieldValue(int field) {
  if (field == 1) return PathsRecord.DoorPath();
  if (int slot = SlotOfField(field); slot >= 0) return PathsRecord.HandlerPath(slot);
  if (field == 10) return PathsRecord.CommentFile();
  if (field == 11) return PathsRecord.FileToAdd();
  uint8_t show = PathsRecord.bytes[PathsLayout::kShowFileIdDiz];
  if (show == 1) return "Yes";
  if (show == 0) return "No";
  return {};
}

void ClearPromptBox() {
  SetupWindow(3, 21, 77, 24);
  SetupBackground(0);
  SetupClear();
}

// Reads a number: digits echoed and appended while fewer than `maxLength`,
// Backspace edits, other keys ignored, Enter ends.
std::string ReadDigits(size_t maxLength) {
  std::string text;
  for (;;) {
    uint8_t key = SetupReadKey();
    if (key == 13) return text;
    if (key == 8) {
      if (!text.empty()) {
        text.pop_back();
        SetupWrite("\b \b");
      }
      continue;
    }
    if (key >= '0' && key <= '9' && text.size() < maxLength) {
      text.push_back(char(key));
      SetupWrite(std::string(1, char(key)));
    }
  }
}

std::string OrSentinel(const std::string& value, const char* sentinel) {
  return value.empty() ? std::string(sentinel) : value;
}

void EditCommentFile() {
  PathsRecord.SetCommentFile(OrSentinel(AskFileName("Comment File"), kUnused));
  ShowFieldValues();
  if (PathsRecord.CommentFile() == kUnused) return;
  if (!TheMachine().environment->Get("COMSPEC").empty()) return;
  ErrorAlert();
  ErrorLine("In order to use zipfile comments, you must set the COMSPEC environment");
  SetupWriteLn("  variable (ie SET COMSPEC=C:\\COMMAND.COM added to your AUTOEXEC.BAT)");
  ErrorLine("Hit [Enter] to continue");
  WaitForEnter();
}

void EditShowFileIdDiz() {
  SetupColor(14);
  SetupWriteLn("Should the FILE_ID.DIZ contents be shown when a file is picked? (Y/N)");
  bool yes = ReadChoice("YN") == 'Y';
  PathsRecord.SetShowFileIdDiz(yes);
  SetupWriteLn(yes ? "Yes!" : "No!");
  ShowFieldValues();
}

// The leave checks; true when the sysop may leave the edit loop.
bool MayLeave() {
  if (PathsRecord.HandlerPath(0) == kUnused) {
    ErrorLine("Zomrel will not function properly if PKZIP path is not defined");
    ErrorLine("Custom archive creation is disabled.  Hit [ENTER]");
    WaitForEnter();
  }
  if (PathsRecord.DoorPath() != kUnknown) return true;
  ErrorLine("You cannot leave the Zomrel 1.08 path field blank!");
  ErrorLine(" Press [ENTER]");
  WaitForEnter();
  return false;
}

// A field number as typed: one or two digits without a leading zero; 0 for
// anything else.
int FieldNumber(const std::string& text) {
  if (text.empty() || text.size() > 2 || text[0] == '0') return 0;
  return std::stoi(text);
}

// The field screen: the sysop changes fields by number until Enter alone
// leaves it.
void EditLoop() {
  for (;;) {
    SetupClear();
    SetupColor(14);
    SetupWriteLn("Hit Number of field to change [Enter] quits: ");
    SetupColor(13);
    SetupWrite("> ");
    SetupColor(15);
    std::string text = ReadDigits(255);
    SetupClear();
    if (text.empty()) {
      if (MayLeave()) return;
      continue;
    }
    if (text == "1") {
      PathsRecord.SetDoorPath(OrSentinel(AskProgramDir(kDoorProgram), kUnknown));
      ShowFieldValues();
    } else if (int slot = SlotOfField(FieldNumber(text)); slot >= 0) {
      if (slot == 0 && ExtractProgramName[0] == "PKUNZIP.EXE")
        ErrorLine("PKZIP.EXE and PKUNZIP.EXE should be in the same directory");
      PathsRecord.SetHandlerPath(slot,
                                 OrSentinel(AskProgramDir(ExtractProgramName[slot]), kUnused));
      ShowFieldValues();
    } else if (text == "10") {
      EditCommentFile();
    } else if (text == "11") {
      PathsRecord.SetFileToAdd(OrSentinel(AskFileName("File to Add"), kUnused));
      ShowFieldValues();
    } else if (text == "12") {
      EditShowFileIdDiz();
    } else {
      SetupColor(12);
      SetupWrite("Invalid Command Entered!  Press [ENTER]");
      WaitForEnter();
    }
  }
}

// The number of nodes that get a questionnaire file (Enter alone is 1).
int AskNodeCount() {
  SetupColor(14);
  SetupWrite("How many nodes will this be used on? ");
  SetupColor(13);
  SetupWrite("[Default = 1]  ");
  SetupColor(15);
  std::string text = ReadDigits(3);
  if (text.empty()) {
    text = "1";
    SetupWrite(text);
  }
  SetupWriteLn();
  return std::stoi(text);
}

// The record goes to the door's directory that the sysop set, and the
// copy in the current directory is removed.
void SavePathsFile() {
  PathsFile.Close();
  CheckFile(DeleteDosFile(kPathsFile), kPathsFile);
  std::string name = PathsRecord.DoorPath() + kPathsFile;
  DosFile file;
  CheckFile(file.Open(name, OpenFor::Rewrite), name);
  WriteRecord(file, name);
  file.Close();
  SetupColor(15);
}

// One questionnaire file per node in Ezycom's system directory.
void WriteQuestionnaireFiles(int nodeCount) {
  for (int node = 1; node <= nodeCount; ++node) {
    std::string name = SystemPath + "ZOMREL" + IntToStr(node) + ".Q-A";
    CheckFile(WriteQuestionnaireStartFor(SystemPath, node, PathsRecord.DoorPath()), name);
  }
}

std::string DosVersionText() {
  Registers regs;
  regs.ax = 0x3000;
  TheMachine().interrupts->Intr(0x21, regs);
  return IntToStr(regs.al()) + "." + IntToStr(regs.ah());
}

// What the sysop reads last: the files written and how to add the door
// to Ezycom's menus.
void ShowClosingScreens() {
  SetupWriteLn();
  ErrorLine("Zomrel 1.08 Successfully Configured! Run Again If your Config Changes!");
  ErrorLine("ZOMREL*N.Q-A's written to " + SystemPath + " (Ezycom system dir)");
  ErrorLine("Hit [Enter] to exit back to DOS v" + DosVersionText());
  WaitForEnter();
  SetupWindow(1, 1, 80, 25);
  SetupClear();
  ErrorLine("To complete installation of Zomrel 1.08");
  SetupWriteLn("  1) Run EZYMENU.EXE and replace your type 34 (View Archive) option with");
  SetupWriteLn("     a type 12 (Execute Questionnaire Option)");
  SetupWriteLn("  2) On the 'Data:' line, place 'ZOMREL*N /NOLOG /NOWRITE'");
  ErrorLine("Thats it!");
}

// What the sysop typed, trimmed; a host path (one that starts with "/") is
// taken in its DOS form, as the programs take host paths from the
// environment. Then upper case.
std::string TypedPath(const std::string& line) {
  std::string text = TrimLeft(TrimRight(line));
  if (!text.empty() && text[0] == '/') text = HostToDosPath(text);
  return UpperStr(text);
}

// The file the answer names, searched in the current directory first and
// then in the answer's own directory, as a full path; empty when not found.
std::string FindNamedFile(const std::string& answer) {
  size_t slash = answer.rfind('\\');
  std::string directory = slash == std::string::npos ? std::string() : answer.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? answer : answer.substr(slash + 1);
  uint8_t attributes = 0;
  for (const std::string& candidate : {name, directory + name}) {
    if (name.empty()) break;
    if (GetFileAttributes(candidate, attributes) == kDosOk && !(attributes & kAttrDirectory))
      return FullDosPath(candidate);
  }
  return {};
}

}  // namespace

void ShowLogo() {
  static const char* const kLogo[6] = {
      "         ________  ________  ___  ___  ________  ________  __",
      "        /_____  / / ____  / /  /_/  / / ____  / / ______/ / /",
      "            / /  / /   / / / /_/ / / / /___/ / / /___    / /",
      "          / /   / /   / / / / / / / / ___  _/ / ____/   / /",
      "        / /___ / /___/ / / /   / / / /   / / / /_____  / /_____",
      "       /______/_______/ /_/   /_/ /_/   /_/ /_______/ /_______/",
  };
  SetupBackground(7);
  SetupColor(8);
  SetupWriteLn(std::string(79, ' '));
  for (const char* line : kLogo) {
    std::string text = line;
    text.resize(79, ' ');
    SetupWriteLn(text);
  }
  SetupColor(9);
  std::string spaced = "        Z          O          M          R          E          L";
  spaced.resize(79, ' ');
  SetupWriteLn(spaced);
  SetupColor(1);
  SetupWriteLn(std::string(21, ' ') + "----------Ezycom 1.10 Edition-----------" +
               std::string(18, ' '));
}

std::string AskProgramDir(const std::string& name) {
  std::string directory;
  bool offered = false;
  if (name != kDoorProgram) {
    std::string found = SearchProgram(name);
    if (!found.empty()) {
      std::string full = FullDosPath(found);
      directory = full.substr(0, full.size() - name.size());
      SetupColor(15);
      SetupWriteLn("Is \"" + directory + "\" the correct Path to " + name + "? (Y/N)");
      offered = true;
    }
  }
  for (;;) {
    if (!offered) {
      SetupBackground(0);
      SetupColor(14);
      SetupWriteLn("Enter the drive and path to " + name + " [ENTER] Skips");
      SetupColor(13);
      SetupWrite("> ");
      SetupColor(15);
      directory = AddBackslash(TypedPath(ReadConsoleLine(255)));
      SetupColor(11);
      if (!directory.empty())
        SetupWriteLn("Are you sure \"" + directory + "\" is the correct path? (Y/N)");
      else
        SetupWriteLn("Are you sure you don't have or want to use " + name + "? (Y/N)");
    }
    offered = false;
    bool yes = ReadChoice("YN") == 'Y';
    if (yes && !directory.empty() && !ProgramEntryMatches(directory, name)) {
      SetupColor(12);
      SetupWriteLn(name + " Was NOT found in " + directory + "!");
      yes = false;
    }
    if (yes) return directory;
  }
}

std::string AskFileName(const std::string& label) {
  for (;;) {
    SetupBackground(0);
    SetupColor(14);
    SetupWriteLn("Enter the drive, path and name of the " + label);
    SetupColor(13);
    SetupWrite("> ");
    SetupColor(15);
    std::string answer = TypedPath(ReadConsoleLine(255));
    SetupColor(11);
    if (!answer.empty())
      SetupWriteLn("Are you sure \"" + answer + "\" is the correct name? (Y/N)");
    else
      SetupWriteLn("Are you sure you don't want to use " + label + "? (Y/N)");
    if (ReadChoice("YN") == 'N') continue;
    if (answer.empty()) return answer;
    if (FindNamedFile(answer) == answer) return answer;
    SetupColor(12);
    SetupWriteLn(answer + " Was NOT found!");
  }
}

namespace {
// The last field's row fills the window's last line: a line end there
// would scroll the first field out of it.
void EndFieldRow(int field) {
  if (field < kFieldCount) SetupWriteLn();
}
}  // namespace

void ShowFieldLabels() {
  SetupWindow(1, 1, 80, 6);
  SetupBackground(0);
  SetupClear();
  SetupColor(14);
  SetupWriteLn(std::string(29, ' ') + "Zomrel 1.08 Path Setup");
  SetupWriteLn();
  SetupColor(15);
  SetupBackground(7);
  SetupWriteLn(Repeat(218, 1) + Repeat(196, 77) + Repeat(191, 1));
  SetupWrite(Repeat(179, 1));
  SetupColor(8);
  SetupWrite("Program/Files                       Drive and Directory");
  SetupColor(15);
  SetupWriteLn(std::string(22, ' ') + Repeat(179, 1));
  SetupWriteLn(Repeat(192, 1) + Repeat(196, 77) + Repeat(217, 1));
  // Fourteen fields fill the rows from just below the title box to the
  // grey band.
  SetupWindow(1, 6, 80, 19);
  SetupBackground(0);
  SetupColor(13);
  SetupClear();
  for (int field = 1; field <= kFieldCount; ++field) {
    SetupColor(14);
    SetupWrite(" " + IntToStr(field));
    SetupColor(13);
    SetupWrite(")");
    EndFieldRow(field);
  }
  SetupWindow(6, 6, 80, 19);
  SetupColor(15);
  for (int field = 1; field <= kFieldCount; ++field) {
    SetupWrite(FieldLabel(field));
    EndFieldRow(field);
  }
}

void ShowFieldValues() {
  SetupWindow(38, 6, 80, 19);
  SetupColor(11);
  SetupClear();
  for (int field = 1; field <= kFieldCount; ++field) {
    SetupWrite(FieldValue(field));
    EndFieldRow(field);
  }
  ClearPromptBox();
}

int RunSetup() {
  SetUpValidPathChars();
  DetectMultitasker();
  LoadHostConfig();

  SetupWindow(1, 1, 80, 25);
  SetupBackground(0);
  SetupClear();
  ShowLogo();
  ErrorLine("Zomrel 1.08 Path setup program");
  ErrorLine("You MUST delete the PATHS.ZM from an older version (if any)");
  ErrorLine(" Initializing . . .");
  TheMachine().clock->Delay(200);

  ErrorLine("Thankyou for making the intelligent choice, " + SysopFirstWord());
  ErrorLine("Ezycom v" + EzycomVersion() + " detected");

  ReadArchiverNames();
  OpenPathsFile();

  ShowFieldLabels();
  ShowFieldValues();
  SetupWindow(1, 20, 79, 25);
  SetupBackground(7);
  SetupClear();
  ClearPromptBox();
  PathsRecord.SetVersion(kZomrelVersion);

  EditLoop();
  int nodeCount = AskNodeCount();
  SavePathsFile();
  WriteQuestionnaireFiles(nodeCount);
  ShowClosingScreens();
  return 0;
}

}  // namespace zm
