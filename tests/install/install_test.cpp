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

#include "tests/support/temp_dir.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBuildDir = fs::path(ZM_BIN_DIR).parent_path().string();
const std::vector<std::string> kPrograms = {"intro", "zm_list", "zm_setup", "zomrel"};
const std::vector<std::string> kAdapters = {"ARC",   "ARJ",     "LHA",     "LHARC",  "PAK",
                                            "PKPAK", "PKUNPAK", "PKUNZIP", "PKXARC", "PKZIP",
                                            "RAR",   "UNRAR",   "ZOO"};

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
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (env) {
      for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(args[0], args.data(), envp.data());
    } else {
      execv(args[0], args.data());
    }
    _exit(127);
  }
  close(out[1]);
  Output result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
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
         std::vector<std::string> env, const std::string& cwd, const std::string& log) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    env.push_back("ZM_COM1=raw-socket:3");
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      dup2(sv[1], 3);
      for (int fd = 4; fd < 64; ++fd) close(fd);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv, envp;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(sv[1]);
    fd_ = sv[0];
  }
  ~Caller() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  bool Expect(const std::string& text, int timeoutMs = 15000) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t at = received_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      if (Clock::now() >= deadline || !Pump(50)) return false;
    }
  }
  void Send(const std::string& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) < 0) {
    }
  }
  int Wait(int timeoutMs = 15000) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        ended_ = true;
        return -1;
      }
      Pump(10);
    }
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Received() const { return received_; }
  // What arrived since the match before the last one.
  std::string Since(size_t from) const { return received_.substr(from); }
  size_t Matched() const { return matched_; }

 private:
  // False once the line is closed.
  bool Pump(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    received_.append(buffer, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool ended_ = false;
  std::string received_;
  size_t matched_ = 0;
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
