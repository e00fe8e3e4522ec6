#include "door/session/door32_host.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "common/adapter_archivers.h"
#include "common/paths_record.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/session/area_list.h"
#include "door/session/door32_drop_file.h"
#include "door/session/file_lookup.h"
#include "door/session/host_model.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/failure_report.h"
#include "platform/fossil_linux.h"
#include "platform/host_terminal.h"
#include "platform/machine.h"

namespace zm {

namespace {

// A drop file gives no page length: that of a 25-row terminal.
constexpr uint8_t kDoor32ScreenLength = 24;

// Ends the start: what failed and what to change, on standard error and
// as error lines on the local screen.
[[noreturn]] void FailDoor32(const std::string& what, const std::string& detail,
                             const std::string& advice) {
  ReportFailure(what, detail, advice);
  ErrorLine(what + ": " + detail);
  ErrorLine(advice);
  Halt(1);
}

std::string DosFormOf(const std::string& path) {
  return !path.empty() && path[0] == '/' ? HostToDosPath(path) : path;
}

std::string HostFormOf(const std::string& dosPath) { return ResolveDosPath(dosPath).host; }

// A drop file's eleven lines fit many times over: what stands behind this
// is never read.
constexpr size_t kDropFileBytes = size_t(64) * 1024;

// The file's first `most` bytes.
bool ReadFileStart(const std::string& path, size_t most, std::string& text, int& error) {
  DosFile file;
  error = OpenWithShareRetry(file, path, OpenFor::ReadShared);
  if (error != 0) return false;
  std::array<uint8_t, 4096> buffer{};
  while (text.size() < most) {
    size_t got = 0;
    error = file.Read(
        std::span<uint8_t>(buffer.data(), std::min(buffer.size(), most - text.size())), got);
    if (error != 0) return false;
    if (got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  return true;
}

// The adapters' directory in DOS form: archivers/ beside the program in the
// build tree, libexec/zomrel/archivers/ when installed; empty when neither.
std::string AdapterDirectory() {
  const std::string program = HostProgramDirectory();
  if (program.empty()) return {};
  for (const std::string& dir :
       {program + "/archivers", program + "/../libexec/zomrel/archivers"}) {
    std::string dos = AddBackslash(HostToDosPath(dir));
    if (FileExists(dos + "PKUNZIP")) return FullDosPath(dos);
  }
  return {};
}

class Door32Host : public HostModel {
 public:
  Door32Host(Door32Session session, std::vector<ListedArea> areas, std::string doorDirectory,
             std::string downloadListFile)
      : session_(std::move(session)),
        areas_(std::move(areas)),
        doorDirectory_(std::move(doorDirectory)),
        downloadListFile_(std::move(downloadListFile)),
        adapters_(AdapterDirectory()) {}

  uint8_t PortNumber() const override {
    switch (session_.comm) {
      case Door32Comm::kLocal:
        return 0;
      case Door32Comm::kSerial:
        return uint8_t(session_.commHandle);
      case Door32Comm::kTelnet:
        return 1;
    }
    return 0;
  }
  std::string CallerName() const override { return session_.CallerName(); }
  uint16_t SecurityLevel() const override { return session_.securityLevel; }
  // The drop file carries no flags: an area that needs any refuses him.
  uint8_t UserFlags(int) const override { return 0; }
  uint8_t ScreenLength() const override { return kDoor32ScreenLength; }
  int32_t ConnectSpeed() const override { return session_.speed; }
  int32_t MinutesLeft() const override { return session_.minutesLeft; }
  std::string SystemName() const override { return session_.bbsName; }
  std::string SysopName() const override { return "Sysop"; }
  ArchiverCommands Archiver(int slot) const override {
    if (slot < 0 || slot >= kAdapterSlots) return {};
    const AdapterArchiver& adapter = kAdapterArchivers[slot];
    ArchiverCommands commands{adapter.extractProgram, adapter.extractOptions, adapter.addProgram,
                              adapter.addOptions};
    // The ARJ listing names its program without HandlerPath; PATH need not
    // lead to the adapters, so it names the adapter by its full path.
    if (slot == 2 && !adapters_.empty()) commands.addProgram = adapters_ + commands.addProgram;
    return commands;
  }

  bool DefaultPaths(PathsRecordType& paths) const override {
    paths = NewPathsRecord();
    paths.SetVersion(kZomrelVersion);
    paths.SetEzycomPath(doorDirectory_);
    paths.SetDoorPath(doorDirectory_);
    // A board of today wants its uploads' descriptions shown; a sysop who
    // does not says so with ZM_SHOW_DIZ=0.
    paths.SetShowFileIdDiz(TheMachine().environment->Get("ZM_SHOW_DIZ") != "0");
    for (int slot = 0; slot < kAdapterSlots; ++slot) {
      const std::string program = kAdapterArchivers[slot].extractProgram;
      if (adapters_.empty() || program.empty()) continue;
      std::string bare = program.substr(0, program.rfind('.'));
      if (FileExists(adapters_ + bare) || FileExists(adapters_ + program))
        paths.SetHandlerPath(slot, adapters_);
    }
    return true;
  }

  bool ReadCaller() override {
    // A ZM_COM1 that the sysop set names the line instead: a BBS that
    // bridges the caller through standard I/O still writes comm type 2.
    if (session_.comm == Door32Comm::kTelnet && TheMachine().environment->Get("ZM_COM1").empty())
      AssignHostLine(0, "socket:" + std::to_string(session_.commHandle));
    Comms.CallerColors = session_.emulation != Door32Emulation::kAscii;
    return true;
  }
  void ReadArchiverTable() override {}
  void AnnounceStart() override {}

  bool FindFile(const std::string& typed) override { return LookUpInAreaList(typed, areas_); }

  // Nothing picks the archive up unless the BBS runs a script for the -O file.
  bool SendsDownloads() const override { return false; }
  std::string LineOrigin() const override {
    const std::string handle = IntToStr(session_.commHandle);
    switch (session_.comm) {
      case Door32Comm::kLocal:
        return "DOOR32.SYS line 1 is comm type 0 (local)";
      case Door32Comm::kSerial:
        return "DOOR32.SYS line 1 is comm type 1 (serial), line 2 port " + handle;
      case Door32Comm::kTelnet:
        break;
    }
    const std::string origin =
        "DOOR32.SYS line 1 is comm type 2 (telnet), line 2 the socket's descriptor " + handle;
    return TheMachine().environment->Get("ZM_COM1").empty() ? origin
                                                            : origin + ", which ZM_COM1 replaces";
  }
  // The archive's host path, one line, for the BBS's script to send.
  void DownloadAccepted(const std::string& archive) override {
    if (downloadListFile_.empty()) return;
    const std::string line = HostFormOf(archive) + "\n";
    // A host path is kept as spelled: the BBS's script looks for that name.
    DosFile file;
    int result = downloadListFile_[0] == '/'
                     ? file.OpenHostPath(downloadListFile_, OpenFor::Rewrite)
                     : file.Open(downloadListFile_, OpenFor::Rewrite);
    if (result == 0)
      result = file.Write(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    if (result != 0) throw IoRunTimeError(result, downloadListFile_);
  }
  void SessionEnded() override {}

 private:
  Door32Session session_;
  std::vector<ListedArea> areas_;
  std::string doorDirectory_;
  std::string downloadListFile_;
  std::string adapters_;
};

}  // namespace

bool Door32Requested() { return !ParamValue("-D").empty(); }

void LoadDoor32Host() {
  PrepareHostConsole();

  std::string doorDirectory = DosFormOf(ParamValue("-P"));
  if (doorDirectory.empty()) doorDirectory = CurrentDosDir();
  doorDirectory = FullDosPath(AddBackslash(doorDirectory));

  const std::string dropFile = DosFormOf(ParamValue("-D"));
  std::string text;
  int error = 0;
  if (!ReadFileStart(dropFile, kDropFileBytes, text, error)) {
    FailDoor32("DOOR32.SYS cannot be read", DosAndHostPath(dropFile) + ": " + IoErrorText(error),
               "give -D the path of the DOOR32.SYS that the BBS writes for this node");
  }
  Door32Session session;
  std::string fault;
  if (!ParseDoor32(text, session, fault)) {
    FailDoor32("DOOR32.SYS is damaged", DosAndHostPath(dropFile) + ": " + fault,
               "let the BBS write a DOOR32.SYS for the door (eleven lines, see zomrel(1))");
  }

  // A socket on the door's standard input or output is the caller's own
  // terminal (inetd, telnetd): no local screen on it, whatever was asked.
  if (session.comm == Door32Comm::kTelnet && session.commHandle <= 1 &&
      TheMachine().environment->Get("ZM_COM1").empty())
    TurnLocalSideOff();

  NodeNumber = session.node;
  SystemPath = doorDirectory;
  OwnHostDirectories = HostDirectories{doorDirectory + "WORK\\", doorDirectory + "ZOMREL*N.LOG"};

  const std::string areaList = doorDirectory + "AREAS.ZM";
  std::vector<ListedArea> areas;
  if (!LoadAreaList(areaList, areas, fault)) {
    FailDoor32("AREAS.ZM cannot be used", DosAndHostPath(areaList) + ": " + fault,
               "write AREAS.ZM in the door's directory, one line per area: level, flags, "
               "directory, name (see zomrel(1))");
  }

  // The work directory's parent; ARCV_<n> is made at the session's start.
  const std::string work = doorDirectory + "WORK";
  uint8_t attributes = 0;
  if (GetFileAttributes(work, attributes) != kDosOk) {
    int made = MakeDosDir(work);
    // Another node starting at the same moment may have made it first.
    if (made != kDosOk && GetFileAttributes(work, attributes) == kDosOk &&
        (attributes & kAttrDirectory) != 0)
      made = kDosOk;
    if (made != kDosOk)
      FailDoor32("the work directory cannot be made",
                 DosAndHostPath(work) + ": " + IoErrorText(made),
                 "let the door write to its directory, or make WORK in it");
  }

  std::string downloadList = ParamValue("-O");
  UseHost(std::make_unique<Door32Host>(std::move(session), std::move(areas), doorDirectory,
                                       std::move(downloadList)));
}

}  // namespace zm
