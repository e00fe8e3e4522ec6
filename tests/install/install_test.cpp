// The installed system: `cmake --install` into a scratch prefix puts the
// programs, the command processor, the archiver adapters and the manual
// pages in their places, and the installed door serves a caller of a demo
// BBS whose archiver table and COMSPEC point into the prefix only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/door_process.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBuildDir = fs::path(ZM_BIN_DIR).parent_path().string();
const std::vector<std::string> kPrograms = {"intro", "zm_list", "zm_setup", "zomrel"};
const std::vector<std::string> kAdapters = {"ARC",   "ARJ",     "LHA",     "LHARC",  "PAK",
                                            "PKPAK", "PKUNPAK", "PKUNZIP", "PKXARC", "PKZIP",
                                            "RAR",   "UNRAR",   "ZOO",     "7Z",     "TAR"};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Output {
  int exitCode = -1;
  std::string text;  // standard output and error
};

// Runs argv directly (no shell); `env` replaces the environment when given.
Output RunArgv(const std::vector<std::string>& argv,
               const std::vector<std::string>* env = nullptr) {
  test::ChildOptions options;
  options.argv = argv;
  if (env)
    options.env = *env;
  else
    options.inheritEnvironment = true;
  test::ProgramResult run = test::RunProgram(options);
  return {run.exitCode, run.output};
}

// A prefix with the build installed into it.
class Installation {
 public:
  Installation() : prefix(dir.Join("prefix")) {
    result = RunArgv({ZM_CMAKE_COMMAND, "--install", kBuildDir, "--prefix", prefix});
  }
  TempDir dir;
  std::string prefix;
  Output result;
  std::string Libexec() const { return prefix + "/libexec/zomrel"; }
};

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(Install, PutsEachFileInItsPlace) {
  Installation install;
  ASSERT_EQ(install.result.exitCode, 0) << install.result.text;
  // bin/ holds the four programs and nothing else: neither the adapters
  // (ARJ, LHA would hide the real arj and lha on PATH) nor the build's tools.
  EXPECT_EQ(NamesIn(install.prefix + "/bin"),
            std::set<std::string>(kPrograms.begin(), kPrograms.end()));
  for (const std::string& program : kPrograms)
    EXPECT_TRUE(IsExecutableFile(install.prefix + "/bin/" + program)) << program;
  EXPECT_TRUE(IsExecutableFile(install.Libexec() + "/zm_command"));
  EXPECT_EQ(NamesIn(install.Libexec() + "/archivers"),
            std::set<std::string>(kAdapters.begin(), kAdapters.end()));
  for (const std::string& adapter : kAdapters)
    EXPECT_TRUE(IsExecutableFile(install.Libexec() + "/archivers/" + adapter)) << adapter;
  for (const std::string& program : kPrograms) {
    std::string page = ReadText(install.prefix + "/share/man/man1/" + program + ".1");
    EXPECT_FALSE(page.empty()) << program;
    EXPECT_EQ(page, ReadText(std::string(ZM_SOURCE_DIR) + "/man/" + program + ".1")) << program;
  }
}

// ----- the installed door on a demo BBS --------------------------------------

// The door with a caller on the other end of a socket pair (raw-socket:3).
class Caller {
 public:
  Caller(const std::string& program, const std::vector<std::string>& args,
         std::vector<std::string> env, const std::string& cwd, const std::string& log)
      : door_(Options(program, args, std::move(env), cwd, log)) {}

  bool Expect(const std::string& text, int timeoutMs = 15000) {
    return door_.Caller().Expect(text, timeoutMs);
  }
  void Send(const std::string& bytes) { door_.Caller().Send(bytes); }
  int Wait(int timeoutMs = 15000) { return door_.Wait(timeoutMs); }
  std::string Received() const { return door_.Caller().Received(); }
  // What arrived since the match before the last one.
  std::string Since(size_t from) const { return door_.Caller().Since(from); }
  size_t Matched() const { return door_.Caller().Matched(); }

 private:
  static test::ChildOptions Options(const std::string& program,
                                    const std::vector<std::string>& args,
                                    std::vector<std::string> env, const std::string& cwd,
                                    const std::string& log) {
    test::ChildOptions options;
    options.argv = {program};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = std::move(env);
    options.env.push_back("ZM_COM1=raw-socket:3");
    options.cwd = cwd;
    options.output = log;
    return options;
  }

  test::DoorProcess door_;
};

// The listing's number of a member: the row "│<white>N -   │<magenta>NAME".
int NumberOf(const std::string& listing, const std::string& name) {
  const std::string white = "\x1b[0;1;37;40m", magenta = "\x1b[0;1;35;40m";
  size_t at = listing.rfind("\xB3" + magenta + name + " ");
  if (at == std::string::npos) return 0;
  size_t row = listing.rfind("\xB3" + white, at);
  if (row == std::string::npos) return 0;
  return std::atoi(listing.c_str() + row + 1 + white.size());
}

struct DemoBbs {
  std::vector<std::string> env;
  std::vector<std::string> args;
  std::string root;
};

// zm_hostsim's demo with the installed adapters and command processor;
// the environment it prints (NAME=value lines, then ARGS=) is the door's.
DemoBbs BuildDemo(const Installation& install) {
  DemoBbs demo;
  demo.root = install.dir.Join("demo");
  Output built = RunArgv({std::string(ZM_BIN_DIR) + "/zm_hostsim", "demo", demo.root, "--archivers",
                          install.Libexec() + "/archivers", "--comspec",
                          install.Libexec() + "/zm_command", "--port", "1"});
  EXPECT_EQ(built.exitCode, 0) << built.text;
  std::istringstream lines(built.text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, 11, "zm_hostsim:") == 0) continue;
    if (line.compare(0, 5, "ARGS=") == 0) {
      std::istringstream words(line.substr(5));
      for (std::string w; words >> w;) demo.args.push_back(w);
    } else {
      demo.env.push_back(line);
    }
  }
  return demo;
}

struct ViewCase {
  const char* archive;
  const char* extractor;  // the adapter that the archiver table names
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.archive; }

class InstalledDoor : public ::testing::TestWithParam<ViewCase> {};

// A caller lists the archive, views README.TXT (extracted by the installed
// adapter), leaves, answers N at "another archive" and the door ends with 0.
TEST_P(InstalledDoor, ViewsAMemberWithTheInstalledAdapters) {
  const ViewCase& c = GetParam();
  Installation install;
  ASSERT_EQ(install.result.exitCode, 0) << install.result.text;
  DemoBbs demo = BuildDemo(install);
  ASSERT_FALSE(demo.args.empty());
  // Nothing of the build tree on the door's way: PATH and COMSPEC name the prefix.
  for (const std::string& e : demo.env) EXPECT_EQ(e.find(kBuildDir), std::string::npos) << e;

  Caller door(install.prefix + "/bin/zomrel", demo.args, demo.env, demo.root,
              install.dir.Join("door.log"));
  ASSERT_TRUE(door.Expect("Enter Filename: ")) << door.Received();
  door.Send(std::string(c.archive) + "\r");
  size_t listingFrom = door.Matched();
  ASSERT_TRUE(door.Expect("[Enter] to Quit")) << door.Received();
  int number = NumberOf(door.Since(listingFrom), "README.TXT");
  ASSERT_GT(number, 0) << door.Since(listingFrom);
  door.Send(std::to_string(number) + "\r");
  ASSERT_TRUE(door.Expect(" [V/d/q]:  ")) << door.Received();
  door.Send("V");
  ASSERT_TRUE(door.Expect(std::string("Extracting using ") + c.extractor)) << door.Received();
  ASSERT_TRUE(door.Expect("Welcome to the Demo BBS file areas.")) << door.Received();
  ASSERT_TRUE(door.Expect("Press [ENTER] to Continue...")) << door.Received();
  door.Send("\r");
  ASSERT_TRUE(door.Expect("[Enter] to Quit")) << door.Received();
  door.Send("\r");
  ASSERT_TRUE(door.Expect("Do you want to select another archive file?")) << door.Received();
  door.Send("N");
  ASSERT_TRUE(door.Expect("Thank-you for using Zomrel 1.08")) << door.Received();
  ASSERT_TRUE(door.Expect("Press [ENTER] to Continue...")) << door.Received();
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0) << ReadText(install.dir.Join("door.log"));
  std::string questionnaire = ReadText(demo.root + "/c/EZY/ZOMREL1.Q-A");
  ASSERT_GE(questionnaire.size(), 8u);
  EXPECT_EQ(questionnaire.substr(questionnaire.size() - 8), "Return\r\n");
}

INSTANTIATE_TEST_SUITE_P(Archivers, InstalledDoor,
                         ::testing::Values(ViewCase{"DEMO.ZIP", "PKUNZIP.EXE"},
                                           ViewCase{"TOOLS.ARJ", "ARJ.EXE"},
                                           ViewCase{"OLDIES.LZH", "LHA.EXE"},
                                           ViewCase{"CLASSIC.ARC", "ARC.EXE"}),
                         [](const auto& info) {
                           std::string name = info.param.archive;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// A caller whose file is not in the index gets the refusal and the door
// still ends normally: the installed door reaches its banner on its own.
TEST(InstalledDoorRefusal, UnknownFileAndNoAtAnotherArchive) {
  Installation install;
  ASSERT_EQ(install.result.exitCode, 0) << install.result.text;
  DemoBbs demo = BuildDemo(install);
  Caller door(install.prefix + "/bin/zomrel", demo.args, demo.env, demo.root,
              install.dir.Join("door.log"));
  ASSERT_TRUE(door.Expect("Zomrel 1.08")) << door.Received();
  ASSERT_TRUE(door.Expect("Enter Filename: ")) << door.Received();
  door.Send("NOSUCH.ZIP\r");
  ASSERT_TRUE(door.Expect("Do you want to select another archive file?")) << door.Received();
  door.Send("N");
  ASSERT_TRUE(door.Expect("Press [ENTER] to Continue...")) << door.Received();
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0) << ReadText(install.dir.Join("door.log"));
}

}  // namespace
}  // namespace zm
