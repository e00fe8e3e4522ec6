// zm_command, the command processor stand-in: /C with PATH search and
// redirection, programs started directly (no shell), and the shell itself.
#include <gtest/gtest.h>

#include "tests/tools/tool_runner.h"

namespace zm::test {
namespace {

const std::string kCommand = std::string(ZM_BIN_DIR) + "/zm_command";

// A directory on PATH holding an executable script under `name`.
void MakeProgram(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::create_directories(dir);
  WriteText(dir / name, "#!/bin/sh\n" + body);
  // This replaces the mode WriteText left with 0700; without the execute bit the script could not
  // be started.
  fs::permissions(dir / name, fs::perms::owner_all);
}

TEST(ZmCommandTest, FindsProgramOnPathWithoutCaseOrExtension) {
  TempDir dir;
  MakeProgram(dir / "first", "other", "exit 0\n");
  // The script prints its argument count and the first two arguments, so "x y" arriving as one
  // word shows as "2: l|x y", and an absent second argument leaves nothing after the bar.
  MakeProgram(dir / "bin dir", "ARJ", "echo \"ran ARJ with $#: $1|$2\"\n");
  // This file matches "ARJ.EXE" more closely than "ARJ" does, but its directory comes later on
  // PATH, and the order of directories must decide.
  MakeProgram(dir / "late", "arj.exe", "echo wrong one\n");
  std::string path = "PATH=" + (dir / "first").string() + ":" + (dir / "bin dir").string() + ":" +
                     (dir / "late").string() + ":/usr/bin:/bin";
  // The cases cover an extension that the file lacks, a lower-case switch and name, and a program
  // name joined to /C.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"/C", "ARJ.EXE", "l", "x y"}, "ran ARJ with 2: l|x y\n"},
      {{"/c", "arj", "-a"}, "ran ARJ with 1: -a|\n"},
      {{"/CArj.Com", "a;b"}, "ran ARJ with 1: a;b|\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kCommand};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ToolRun r = RunArgv(argv, dir.Path(), {}, {path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(ZmCommandTest, RedirectsInputAndOutput) {
  TempDir dir;
  WriteText(dir / "in put.txt", "hello\n");
  std::string list = (dir / "ARJVTEMP.1").string();
  // The redirection words and their file names must not reach tr, which would fail on the extra
  // operands.
  ToolRun r =
      RunArgv({kCommand, "/C", "tr", "a-z", "A-Z", "<", (dir / "in put.txt").string(), ">", list},
              {}, {}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadText(list), "HELLO\n");
  // Attached forms, and append.
  r = RunArgv({kCommand, "/C", "echo", "more", ">>" + list}, {}, {}, {"PATH=/usr/bin:/bin"});
  // The first line must survive, which tells >> from >.
  EXPECT_EQ(ReadText(list), "HELLO\nmore\n");
  r = RunArgv({kCommand, "/C", "cat", "<" + list}, {}, {}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.out, "HELLO\nmore\n");
}

TEST(ZmCommandTest, NothingReachesAShell) {
  TempDir dir;
  std::string path = "PATH=/usr/bin:/bin";
  // In the first case "a;touch" is looked up whole as a program name and not found, hence 1. In
  // the others the special characters reach echo as plain text and are printed back.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  } cases[] = {
      {{"/C", "a;touch", "x"}, 1, ""},
      {{"/C", "echo", "hi;touch", "x"}, 0, "hi;touch x\n"},
      {{"/C", "echo", "$(touch", "x)", "`touch x`", "a|touch x", "b&&touch x"},
       0,
       "$(touch x) `touch x` a|touch x b&&touch x\n"},
      {{"/C", "echo", "a>x"}, 0, "a>x\n"},  // > inside a word is part of it
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kCommand};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ToolRun r = RunArgv(argv, dir.Path(), {}, {path});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1];
    EXPECT_EQ(r.out, c.out);
  }
  // A shell would have left a file "x" here, through one of the touch commands or through "a>x".
  EXPECT_TRUE(DirNames(fs::path(dir.Path())).empty());
}

TEST(ZmCommandTest, ErrorsAndTheCurrentDirectoryIsNotSearched) {
  TempDir dir;
  // If this script ran it would leave "ran" in the current directory, so the exit code is not the
  // only evidence.
  MakeProgram(fs::path(dir.Path()), "LOCAL", "touch ran\n");
  std::string path = "PATH=/usr/bin:/bin";
  // Nor through a PATH that names it relatively, as a DOS habit may.
  for (const char* searched :
       {"PATH=/usr/bin:/bin", "PATH=.:/usr/bin:/bin", "PATH=/bin::./", "PATH=/bin:"}) {
    // An empty PATH entry traditionally means the current directory: "/bin::./" has one in the
    // middle, besides "./", and "/bin:" has one at the end.
    SCOPED_TRACE(searched);
    EXPECT_EQ(RunArgv({kCommand, "/C", "LOCAL"}, dir.Path(), {}, {searched}).exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "ran"));
  }
  // Three failures that must give 1: an input file that does not exist, a ">" with no file name
  // after it, and /C with no command.
  EXPECT_EQ(RunArgv({kCommand, "/C", "cat", "<", (dir / "none").string()}, {}, {}, {path}).exitCode,
            1);
  EXPECT_EQ(RunArgv({kCommand, "/C", "echo", ">"}, {}, {}, {path}).exitCode, 1);
  EXPECT_EQ(RunArgv({kCommand, "/C"}, {}, {}, {path}).exitCode, 1);
  // A program named with its directory needs no PATH.
  EXPECT_EQ(
      RunArgv({kCommand, "/C", (dir / "local.exe").string()}, dir.Path(), {}, {path}).exitCode, 0);
  // The request was for "local.exe" and the file is "LOCAL", so case and extension are also
  // ignored when a directory is given. The file "ran" proves that the script really ran, in the
  // current directory.
  EXPECT_TRUE(fs::exists(dir / "ran"));
}

TEST(ZmCommandTest, WithoutSlashCStartsTheShell) {
  TempDir dir;
  // Printing the argument count shows that the shell named by SHELL is started with no arguments.
  MakeProgram(fs::path(dir.Path()), "myshell", "echo \"shell $# args\"\n");
  // PROMPT carries DOS codes with "$" and ">" in them; the exact output check below shows that
  // they add nothing to what is printed.
  ToolRun r = RunArgv({kCommand}, dir.Path(), {},
                      {"SHELL=" + (dir / "myshell").string(), "PROMPT=Back to$_[$P$G]"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "shell 0 args\n");
  EXPECT_EQ(RunArgv({kCommand, "--help"}).exitCode, 0);
}

}  // namespace
}  // namespace zm::test
