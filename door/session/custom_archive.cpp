#include "door/session/custom_archive.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/colors.h"
#include "common/paths_record.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/external_tools.h"
#include "door/session/host_model.h"
#include "door/session/host_records.h"
#include "door/session/session_state.h"
#include "door/session/zmodem_send.h"
#include "platform/child_programs.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

std::string Node() { return IntToStr(NodeNumber); }

constexpr int64_t kCustomLimitMegabytes = 512;
constexpr int64_t kMegabyte = int64_t(1024) * 1024;
// Room beyond the limit for what the add program puts around the members
// (headers, a directory, stored blocks of data that does not pack).
constexpr int64_t kArchiveOverhead = kMegabyte;

int64_t CustomArchiveLimit() { return SizeLimitSetting("ZM_MAX_CUSTOM_MB", kCustomLimitMegabytes); }

// True when member m would take the custom archive past its limit; the
// caller is told so.
bool RefusePastCustomLimit(int m) {
  const int64_t limit = CustomArchiveLimit();
  const int64_t already = std::max<int64_t>(FileSizeOf(CustomArchiveName()), 0);
  if (already + MemberTable[m].MemberSize <= limit) return false;
  SetColor(kLightRed, kBlack);
  WriteOutLn("Sorry! " + ScreenSafe(MemberTable[m].MemberName) +
             " would make your custom download larger than " + IntToStr(limit / kMegabyte) +
             " MB!");
  PressEnter();
  return true;
}

// The archive as the add program is told to build it: slot 0's extension.
std::string ArchiveForAdd() {
  return WorkPath() + "CUSTOM" + Node() + "." + PathsRecord.HandlerExt(0);
}

// The host sends the archive after the door: the caller knows it is coming.
void TellHostSends() {
  if (!Host().SendsDownloads()) return;
  SetColor(kLightCyan, kBlack);
  WriteOutLn(SystemName() + " will send you CUSTOM" + Node() + ".ZIP when the door ends.");
}

void ShowAddFailure() {
  SetColor(kLightRed, kBlack);
  WriteOutLn("Error creating custom download file!");
  LogLine("Error encountered creating custom file");
}

// The programs run in a directory of their own: a name relative to the
// door's current directory is given to them in full.
std::string NamedFromAnywhere(const std::string& name) {
  bool relative =
      !(name.size() >= 2 && name[1] == ':') && !name.starts_with('\\') && !name.starts_with('/');
  return relative ? FullDosPath(name) : name;
}

}  // namespace

std::string CustomArchiveName() { return WorkPath() + "CUSTOM" + Node() + ".ZIP"; }

void AddToCustomArchive(int m, int s) {
  if (PathsRecord.HandlerPath(0) == kUnused) {
    SetColor(kLightRed, kBlack);
    WriteOutLn("Because " + SystemName() + " does not have a ZIP handler configured,");
    WriteOutLn("you are unable to create a custom file to download.");
    SetColor(kLightGreen, kBlack);
    PressEnter();
    return;
  }
  SetColor(kLightGreen, kBlack);
  const std::string& member = MemberTable[m].MemberName;
  const std::string extracted = ExtractedFile(m);
  if (RefuseTooBigMember(m, MemberUse::kDownload) || RefusePastCustomLimit(m)) return;
  if (!ExtractMember(m, s, MemberUse::kDownload)) return;
  LogLine("File: " + member + " added to " + CustomArchiveName());
  WriteOutLn("Adding selected file to archive via " + AddProgram(0));
  RunDirectory run;
  int exitCode = 0;
  // The add program writes the new archive beside the old one and keeps the
  // old one when it cannot finish.
  OutputBound bound;
  bound.maxFileBytes = CustomArchiveLimit() + kArchiveOverhead;
  uint16_t result = RunProgramIn(
      run, PathsRecord.HandlerPath(0) + AddProgram(0),
      AddOptions(0) + " " + QuotedArgument(ArchiveForAdd()) + " " + QuotedArgument(extracted),
      exitCode, &bound);
  // An add that failed leaves an earlier archive as it was, without the
  // member: the caller is told as when there is no archive at all.
  if (!FileExists(CustomArchiveName()) || (result == kRunStarted && exitCode != 0))
    ShowAddFailure();
}

FinishingCommand CustomArchiveFinishing() {
  std::string fileToAdd = PathsRecord.FileToAdd();
  std::string extra =
      fileToAdd == kUnused ? std::string() : " " + QuotedArgument(NamedFromAnywhere(fileToAdd));
  std::string adder = PathsRecord.HandlerPath(0) + AddProgram(0);
  std::string commentFile = PathsRecord.CommentFile();
  if (commentFile != kUnused) {
    return {CommandProcessor(), " /C " + QuotedArgument(adder) + " " + AddOptions(0) + " " +
                                    QuotedArgument(ArchiveForAdd()) + extra + " -z < " +
                                    QuotedArgument(NamedFromAnywhere(commentFile))};
  }
  return {adder, " " + AddOptions(0) + " " + QuotedArgument(ArchiveForAdd()) + extra};
}

void OfferCustomArchive() {
  SetColor(kLightMagenta, kBlack);
  WriteOut("Custom .ZIP file created! ");
  SetColor(kLightCyan, kBlack);
  // A vanished archive counts as -1 bytes, which rounds to 0 kilobytes.
  int64_t size = FileSizeOf(CustomArchiveName());
  long kilobytes = std::lround(double(size) / 1024.0);
  WriteOutLn("Approx. Size: " + IntToStr(int64_t(kilobytes)) + " kilobytes");
  SetColor(kLightGreen, kBlack);
  WriteOut("Would you like to download your selected files?");
  SetColor(kYellow, kBlack);
  WriteOut("  (Y/n) ");
  SetColor(kLightRed, kBlack);
  char choice = GetChoice("YN", 'Y');
  if (Comms.ComStatus == 1 || choice == 0) Halt(0);
  if (choice == 'N') {
    WriteOut("No\r" + ClearEolCode());
    return;
  }
  WriteOut("Yes\r" + ClearEolCode());
  FinishingCommand finishing = CustomArchiveFinishing();
  // Without a caller's line there is no one to send to: the archive stays.
  if (ChosenDownloadSending() != DownloadSending::kZmodem || !Comms.RemoteOut) {
    Host().DownloadAccepted(CustomArchiveName());
    RunProgram(finishing.program, finishing.arguments);
    ShareFileWithGroup(CustomArchiveName());
    TellHostSends();
    return;
  }
  // The finishing touch comes first: the caller gets the archive as the
  // host would have sent it.
  RunProgram(finishing.program, finishing.arguments);
  if (SendByZmodem(CustomArchiveName())) {
    DeleteDosFile(CustomArchiveName());
    return;
  }
  ShareFileWithGroup(CustomArchiveName());
  Host().DownloadAccepted(CustomArchiveName());
  TellHostSends();
}

}  // namespace zm
