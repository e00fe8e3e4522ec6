// An in-process door session for the tools, the viewer and the GIF block:
// the door-line fixture (local screen in memory, a fake caller's line) plus
// drive C: in a scratch directory with the work directory C:\WORK\ARCV_1\,
// the host records set up as Ezycom would, and real child programs.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/paths_record.h"
#include "common/util.h"
#include "door/session/host_records.h"
#include "door/session/session_state.h"
#include "hostsim/host_files.h"
#include "platform/child_programs.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "tests/io/door_line_fixture.h"
#include "tests/support/temp_dir.h"

namespace zm {

namespace fs = std::filesystem;

class ToolSessionTest : public DoorLineTest {
 protected:
  void SetUp() override {
    DoorLineTest::SetUp();
    root = scratch_.Path();
    fs::create_directories(root / "WORK" / "ARCV_1");
    fs::create_directories(root / "FILES");
    fs::create_directories(root / "CWD");
    savedCwd_ = fs::current_path();
    fs::current_path(root / "CWD");

    environment.entries = {"COMSPEC=" + std::string(ZM_BIN_DIR) + "/zm_command",
                           "PATH=" + std::string(ZM_BIN_DIR) + "/archivers:/usr/bin:/bin"};
    scope.Install(Machine{.environment = &environment, .children = &children});
    // The drive map follows the machine's environment: map C: after it.
    MapDrive('C', root.string());

    NodeNumber = 1;
    hostsim::ConfigFields config;
    config.workPath = "C:\\WORK\\";
    hostsim::Bytes cfg = hostsim::BuildConfig(config);
    std::copy_n(cfg.begin(), std::min(cfg.size(), ConfigRecord.size()), ConfigRecord.begin());
    hostsim::ConstantFields constant;
    constant.archivers = hostsim::AdapterArchivers();
    SetConstant(constant);
    SetScreenLength(24);
    hostsim::PathsFields paths;
    paths.handlerPath = AddBackslash(HostToDosPath(std::string(ZM_BIN_DIR) + "/archivers"));
    PathsRecord = hostsim::BuildPaths(paths);

    FileAreaRecord.fill(0);
    std::string area = "C:\\FILES\\";
    FileAreaRecord[0] = uint8_t(area.size());
    std::copy(area.begin(), area.end(), FileAreaRecord.begin() + 1);
    ClearMemberTable();
    GoRemote();
  }

  void TearDown() override {
    fs::current_path(savedCwd_);
    MapDrive('C', "");
  }

  void SetConstant(const hostsim::ConstantFields& constant) {
    hostsim::Bytes c = hostsim::BuildConstant(constant);
    std::copy_n(c.begin(), std::min(c.size(), ArchiverRecord.size()), ArchiverRecord.begin());
  }
  void SetScreenLength(uint8_t rows) {
    hostsim::ExitInfoFields caller;
    caller.screenLength = rows;
    hostsim::Bytes e = hostsim::BuildExitInfo(caller);
    std::copy_n(e.begin(), std::min(e.size(), ExitInfoRecord.size()), ExitInfoRecord.begin());
  }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // An executable shell script (a stand-in archiver) at `p`.
  static void WriteScript(const fs::path& p, const std::string& body) {
    Write(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
  }
  // Every file below the scratch root, as paths relative to it.
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir scratch_{"zm-session"};
  fs::path root;
  fs::path work() const { return root / "WORK" / "ARCV_1"; }
  ScriptedEnvironment environment;
  HostChildPrograms children;

 private:
  fs::path savedCwd_;
};

}  // namespace zm
