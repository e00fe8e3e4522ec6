// Child programs: DOS paths of the program and the command tail through the
// drive map, direct start without a shell, standard handles, environment.
#include "platform/child_programs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos_files.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as the program wrote them. A file that can't be opened gives an
// empty string, so a missing output file reads like an empty one.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Drive Q: is a scratch directory whose host names are in lower or mixed case. A DOS path in upper
// case therefore works only if the lookup ignores case.
class ChildProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "Arc Dir");
    fs::create_directories(root_ / "work");
    MapDrive('Q', root_.string());
    // A program with a lower-case name and no extension, as on the host.
    std::ofstream(root_ / "Arc Dir" / "pkunzip")
        << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n";
    // A stream creates files without execute permission, and the system refuses to start a script
    // that lacks it. The temporary stream above is destroyed at the end of its statement, so the
    // script is complete and closed by now.
    fs::permissions(root_ / "Arc Dir" / "pkunzip", fs::perms::owner_all);
  }
  void TearDown() override { MapDrive('Q', ""); }
  // Must stay declared before root_, whose initializer calls Path() on it.
  TempDir scratch_{"zm-child"};
  fs::path root_ = scratch_.Path();
  HostChildPrograms children_;
};

// Only the tokens with a drive letter are translated; README.TXT, the switch and a;b pass
// unchanged. The existing directory WORK comes back in its host spelling, while FOO.ZIP, which
// doesn't exist, keeps the spelling it was given.
TEST_F(ChildProgramsTest, CommandTailTokensThatAreDosPathsBecomeHostPaths) {
  std::vector<std::string> args =
      CommandTailArguments(" -o  Q:\\WORK\\FOO.ZIP  README.TXT /C a;b Q:\\WORK\\");
  // Runs of blanks separate tokens without making empty ones. The assertion stops the test here,
  // before the indexing below could run past the end.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "-o");
  EXPECT_EQ(args[1], (root_ / "work" / "FOO.ZIP").string());
  EXPECT_EQ(args[2], "README.TXT");
  EXPECT_EQ(args[3], "/C");
  EXPECT_EQ(args[4], "a;b");
  EXPECT_EQ(args[5], (root_ / "work").string() + "/");  // a directory stays one
}

TEST_F(ChildProgramsTest, QuotedArgumentsComeBackWholeWhateverTheyHold) {
  fs::create_directories(root_ / "it's \"odd\" $dir");
  const std::string arguments[] = {"plain",     "two words",
                                   "tab\there", "say \"hi\"",
                                   "\"",        "$HOME and `date` and 'x'",
                                   "",          "Q:\\IT'S \"ODD\" $DIR\\A B.ZIP",
                                   "Q:\\WORK\\"};
  std::string tail = " -o";
  for (const std::string& a : arguments) tail += " " + QuotedArgument(a);
  std::vector<std::string> args = CommandTailArguments(tail);
  // One switch and nine quoted arguments: the empty argument has to survive as a token of its own.
  ASSERT_EQ(args.size(), 10u) << tail;
  EXPECT_EQ(args[0], "-o");
  // Compares the first seven of the nine arguments, shifted by one for the switch. The last two
  // are DOS paths, which the drive map changes, so they are checked on their own below.
  for (size_t i = 0; i + 2 < std::size(arguments); ++i) EXPECT_EQ(args[i + 1], arguments[i]);
  // DOS paths in quotes still go through the drive map.
  EXPECT_EQ(args[8], (root_ / "it's \"odd\" $dir" / "A B.ZIP").string());
  EXPECT_EQ(args[9], (root_ / "work").string() + "/");
  // What needs no quotes is written as it is.
  EXPECT_EQ(QuotedArgument("Q:\\WORK\\FOO.ZIP"), "Q:\\WORK\\FOO.ZIP");
  // Blanks and quotes force an outer pair of quotes, and each inner quote is doubled. The three at
  // the end are one doubled quote and the closing one.
  EXPECT_EQ(QuotedArgument("a \"b\""), "\"a \"\"b\"\"\"");
  // Quotes may open and close inside one word.
  EXPECT_EQ(CommandTailArguments("ab\"c d\"e \"\""), (std::vector<std::string>{"abc de", ""}));
  // An unclosed quote takes the rest of the tail.
  EXPECT_EQ(CommandTailArguments("x \"y z"), (std::vector<std::string>{"x", "y z"}));
}

// The script prints each argument in brackets on its own line, so a wrong split or a lost blank
// shows in the output. The text $c must arrive as typed.
TEST_F(ChildProgramsTest, AStartedProgramGetsEachQuotedArgumentWhole) {
  ExecRequest request;
  request.program = "Q:\\ARC DIR\\PKUNZIP.EXE";
  request.commandTail = " " + QuotedArgument("a \"b\" $c") + " " + QuotedArgument("d  e");
  request.standardOutput = "Q:\\WORK\\OUT.TXT";
  ExecResult result = children_.Exec(request);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadAll(root_ / "work" / "OUT.TXT"), "[a \"b\" $c]\n[d  e]\n");
  // The arguments reported back begin with the program's host path, which needs quotes itself
  // because of the blank in "Arc Dir".
  EXPECT_EQ(
      CommandLineText(result.arguments),
      QuotedArgument((root_ / "Arc Dir" / "pkunzip").string()) + " \"a \"\"b\"\" $c\" \"d  e\"");
}

// The host file is plain pkunzip, and the names with .EXE, with .com and without an extension all
// lead to it. A path already in host form is accepted too.
TEST_F(ChildProgramsTest, ProgramFoundWithoutCaseAndExtension) {
  std::string host = (root_ / "Arc Dir" / "pkunzip").string();
  EXPECT_EQ(FindHostProgram("Q:\\ARC DIR\\PKUNZIP.EXE"), host);
  EXPECT_EQ(FindHostProgram("Q:\\arc dir\\pkunzip.com"), host);
  EXPECT_EQ(FindHostProgram("Q:\\ARC DIR\\PKUNZIP"), host);
  EXPECT_EQ(FindHostProgram(host), host);
  EXPECT_EQ(FindHostProgram("Q:\\ARC DIR\\PKZIP.EXE"), "");
  EXPECT_EQ(FindHostProgram("Q:\\NODIR\\PKUNZIP.EXE"), "");
}

TEST_F(ChildProgramsTest, RunsDirectlyWithOutputRedirected) {
  ExecRequest req;
  req.program = "Q:\\ARC DIR\\PKUNZIP.EXE";
  // Shell syntax must be plain text here. Split at blanks alone it gives three tokens: $(touch,
  // then x);`touch, then y`.
  req.commandTail = " -o Q:\\WORK\\A.ZIP $(touch x);`touch y` Q:\\WORK\\";
  req.standardOutput = "Q:\\WORK\\OUT.TXT";
  req.standardInput = "NUL";
  ExecResult r = children_.Exec(req);
  EXPECT_EQ(r.dosError, 0);
  EXPECT_EQ(r.exitCode, 0);
  std::string w = (root_ / "work").string();
  EXPECT_EQ(ReadAll(root_ / "work" / "OUT.TXT"),
            "[-o]\n[" + w + "/A.ZIP]\n[$(touch]\n[x);`touch]\n[y`]\n[" + w + "/]\n");
  // Had a shell seen the tail, touch would have made x in the directory the program ran in. Both
  // likely places are checked, the work directory and the test's own.
  EXPECT_FALSE(fs::exists(root_ / "work" / "x"));
  EXPECT_FALSE(fs::exists("x"));
}

// The output bounds: a program that writes one file past the file size
// limit (and ends by SIGXFSZ), and one that writes many files each below
// it until the watched directory has grown past its bound, are both
// stopped and reported; one that stays within both is not.
TEST_F(ChildProgramsTest, OutputBoundsStopTheProgramAndAreReported) {
  fs::create_directories(root_ / "work" / "out");
  // In the first script, exec replaces the shell, so the signal ends the started program itself
  // and not a child of it. In the second, each file of 500000 bytes is below the file limit of
  // 1048576, and the seventh brings the total to 3500000, past the growth bound of 3145728. The
  // third writes 1800000 bytes in two files and passes both.
  struct Case {
    const char* what;
    std::string script;
    bool stopped;
    uintmax_t mostWritten;
  } cases[] = {
      {"one file past the limit", "exec head -c 5000000 /dev/zero > big\n", true, 1 << 20},
      // The directory is looked at every few milliseconds: the program is
      // stopped soon after the bound, not at it.
      {"files past the growth",
       "i=0\nwhile :; do i=$((i+1)); head -c 500000 /dev/zero > f$i; done\n", true, 32 << 20},
      {"within both", "head -c 900000 /dev/zero > one\nhead -c 900000 /dev/zero > two\n", false,
       2 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Files left by the case before would count towards this one. The script itself lies outside
    // the watched directory, so it adds nothing.
    fs::remove_all(root_ / "work" / "out");
    fs::create_directories(root_ / "work" / "out");
    // The first argument arrives as the host path of OUT, so the relative names in the scripts
    // land in the watched directory.
    std::ofstream(root_ / "work" / "prog") << "#!/bin/sh\ncd \"$1\"\n" << c.script;
    fs::permissions(root_ / "work" / "prog", fs::perms::owner_all);
    ExecRequest req;
    req.program = "Q:\\WORK\\PROG.EXE";
    req.commandTail = "Q:\\WORK\\OUT\\";
    req.standardInput = "NUL";
    req.standardError = "NUL";
    req.maxFileBytes = 1 << 20;
    req.outputDirectory = "Q:\\WORK\\OUT";
    req.maxOutputGrowth = 3 << 20;
    ExecResult r = children_.Exec(req);
    EXPECT_EQ(r.dosError, 0);
    EXPECT_EQ(r.outputLimitReached, c.stopped);
    uintmax_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "work" / "out"))
      if (e.is_regular_file()) {
        EXPECT_LE(e.file_size(), uintmax_t(1) << 20) << e.path();
        written += e.file_size();
      }
    EXPECT_LE(written, c.mostWritten);
  }
}

// The last case also prints HOME, which must come out blank: the program gets the given
// environment in place of the test's own, not added to it.
TEST_F(ChildProgramsTest, StandardHandlesExitCodeAndEnvironment) {
  std::ofstream(root_ / "work" / "IN.TXT") << "from input\n";
  struct Case {
    const char* what;
    std::string script;
    std::string input;
    std::vector<std::string> env;
    int exitCode;
    std::string out;
  } cases[] = {
      {"input file", "cat\n", "Q:\\WORK\\IN.TXT", {}, 0, "from input\n"},
      {"NUL input", "cat\n", "NUL", {}, 0, ""},
      {"exit code", "exit 7\n", "NUL", {}, 7, ""},
      {"environment as given", "echo \"$ZM_X|$HOME\"\n", "NUL", {"ZM_X=given"}, 0, "given|\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening the stream again empties the file, so each case replaces the script of the one
    // before under the same name.
    std::ofstream(root_ / "work" / "prog") << "#!/bin/sh\n" << c.script;
    fs::permissions(root_ / "work" / "prog", fs::perms::owner_all);
    ExecRequest req;
    req.program = "Q:\\WORK\\PROG.EXE";
    req.standardInput = c.input;
    // The same output file serves all cases. The second expects nothing after the first wrote a
    // line, so redirection has to empty the file first.
    req.standardOutput = "Q:\\WORK\\OUT.TXT";
    req.environment = c.env;
    ExecResult r = children_.Exec(req);
    EXPECT_EQ(r.dosError, 0);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(ReadAll(root_ / "work" / "OUT.TXT"), c.out);
  }
}

TEST_F(ChildProgramsTest, NulOutputAndFailuresToStart) {
  ExecRequest req;
  req.program = "Q:\\ARC DIR\\PKUNZIP.EXE";
  req.commandTail = " x";
  req.standardOutput = "NUL";
  req.standardError = "NUL";
  EXPECT_EQ(children_.Exec(req).dosError, 0);

  req.program = "Q:\\ARC DIR\\MISSING.EXE";
  // 2 is the DOS code for a file not found.
  EXPECT_EQ(children_.Exec(req).dosError, 2);

  // The program is valid again, so the missing input file is the only thing left that can stop the
  // start.
  req.program = "Q:\\ARC DIR\\PKUNZIP.EXE";
  req.standardInput = "Q:\\WORK\\NONE.TXT";
  EXPECT_NE(children_.Exec(req).dosError, 0);
}

}  // namespace
}  // namespace zm
