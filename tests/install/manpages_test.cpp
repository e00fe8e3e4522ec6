// The manual pages and the README agree with the programs' --help: the same
// options and the same environment variables, so that neither falls behind
// when a program learns something new.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zm {
namespace {

using Names = std::set<std::string>;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string HelpOf(const std::string& program, int& status) {
  std::string command = "'" + std::string(ZM_BIN_DIR) + "/" + program + "' --help </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  if (!pipe) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  status = pclose(pipe);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::regex kOption(R"((^|[\s\[])(--?[A-Za-z][A-Za-z0-9-]*))");
const std::regex kVariable(R"(^([A-Z][A-Z0-9_]*(<[A-Za-z]>)?)(\s|$))");

void AddOptions(const std::string& text, Names& into) {
  for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it)
    into.insert((*it)[2]);
}

// --help: the options of the usage line and of the lines that begin with an
// option; the variables named at the start of the "Environment:" block's
// entries (two blanks in).
void ParseHelp(const std::string& help, Names& options, Names& variables) {
  bool inEnvironment = false;
  for (const std::string& line : Lines(help)) {
    if (line.rfind("Usage:", 0) == 0 || line.rfind("usage:", 0) == 0)
      AddOptions(line.substr(6), options);
    if (std::regex_search(line, std::regex(R"(^\s+-)"))) {
      std::smatch m;
      std::string trimmed = line.substr(line.find('-'));
      if (std::regex_search(trimmed, m, std::regex(R"(^--?[A-Za-z][A-Za-z0-9-]*)")))
        options.insert(m[0]);
    }
    if (line == "Environment:") {
      inEnvironment = true;
      continue;
    }
    if (line.empty()) inEnvironment = false;
    if (!inEnvironment || line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ')
      continue;
    std::smatch m;
    std::string entry = line.substr(2);
    if (std::regex_search(entry, m, kVariable)) variables.insert(m[1]);
  }
}

// roff text as it reads: font changes dropped, \- and \e turned back.
std::string Plain(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
  line = std::regex_replace(line, std::regex(R"(^\.(B|BI|BR|I|IR|RB|IB)\s+)"), "");
  return line;
}

// The manual page: the tag line after each .TP of the OPTIONS and the
// ENVIRONMENT sections (the nested list of ZM_COM<n>'s forms excepted).
void ParseManPage(const std::string& page, Names& options, Names& variables) {
  std::string section;
  bool tagNext = false;
  int nesting = 0;
  for (const std::string& line : Lines(page)) {
    if (line.rfind(".SH ", 0) == 0) {
      section = line.substr(4);
      nesting = 0;
      continue;
    }
    if (line.rfind(".RS", 0) == 0) ++nesting;
    if (line.rfind(".RE", 0) == 0) --nesting;
    if (line.rfind(".TP", 0) == 0) {
      tagNext = nesting == 0;
      continue;
    }
    if (!tagNext) continue;
    tagNext = false;
    std::string tag = Plain(line);
    std::smatch m;
    if (section == "OPTIONS" &&
        std::regex_search(tag, m, std::regex(R"(^--?[A-Za-z][A-Za-z0-9-]*)")))
      options.insert(m[0]);
    if (section == "ENVIRONMENT" && std::regex_search(tag, m, kVariable)) variables.insert(m[1]);
  }
}

struct Program {
  const char* name;
  Names options;  // what --help must list, at least
  Names variables;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class ManualPage : public ::testing::TestWithParam<Program> {};

TEST_P(ManualPage, ListsTheOptionsAndVariablesOfHelp) {
  const Program& p = GetParam();
  int status = -1;
  std::string help = HelpOf(p.name, status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << help;
  Names helpOptions, helpVariables, manOptions, manVariables;
  ParseHelp(help, helpOptions, helpVariables);
  std::string page = ReadText(std::string(ZM_SOURCE_DIR) + "/man/" + p.name + ".1");
  ASSERT_FALSE(page.empty()) << "man/" << p.name << ".1";
  ParseManPage(page, manOptions, manVariables);
  // The parsers find what is known to be there, so an empty match proves nothing.
  for (const std::string& o : p.options)
    EXPECT_TRUE(helpOptions.count(o)) << p.name << " --help lacks " << o;
  for (const std::string& v : p.variables)
    EXPECT_TRUE(helpVariables.count(v)) << p.name << " --help lacks " << v;
  EXPECT_EQ(manOptions, helpOptions) << p.name;
  EXPECT_EQ(manVariables, helpVariables) << p.name;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ManualPage,
    ::testing::Values(Program{"zomrel",
                              {"-N", "-P", "--help"},
                              {"EZY", "TASK", "COMSPEC", "PATH", "PROMPT", "ZM_DRIVE_<L>",
                               "ZM_COM<n>", "ZM_CALLER_CHARSET", "ZM_SCREEN_DUMP"}},
                      Program{"zm_setup",
                              {"--help"},
                              {"EZY", "TASK", "PATH", "COMSPEC", "ZM_DRIVE_<L>", "ZM_SCREEN_DUMP"}},
                      Program{"intro", {"--help"}, {"COLORTERM", "ZM_SCREEN_DUMP"}},
                      Program{"zm_list", {"--plain", "--cp437", "--help"}, {"ZM_DRIVE_<L>"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The scripts a sysop runs first answer --help with their usage and an
// unknown argument with the usage on standard error, and start nothing.
TEST(Scripts, HelpAndUnknownArgumentsPrintTheUsage) {
  const struct {
    const char* script;
    const char* argument;
    int exitCode;
    bool onStderr;  // where the usage goes
    const char* says;
  } cases[] = {
      {"run-tests.sh", "--help", 0, false, "usage: bash scripts/run-tests.sh [--help]"},
      {"run-tests.sh", "-h", 0, false, "The test command"},
      {"run-tests.sh", "--bogus", 2, true, "run-tests: unknown argument --bogus"},
      {"run-demo.sh", "--help", 0, false, "Builds the door and a demo BBS"},
      {"run-demo.sh", "--bogus", 2, true, "usage: "},
  };
  TempDir dir("zm-scripts");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.argument);
    const std::string out = dir.Join("out"), err = dir.Join("err");
    const std::string command = "bash '" ZM_SOURCE_DIR "/scripts/" + std::string(c.script) + "' " +
                                c.argument + " </dev/null >'" + out + "' 2>'" + err + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    const std::string usage = ReadText(c.onStderr ? err : out);
    const std::string other = ReadText(c.onStderr ? out : err);
    EXPECT_NE(usage.find(c.says), std::string::npos) << usage;
    EXPECT_EQ(other, "");
    // Nothing was installed, configured or built.
    EXPECT_EQ(usage.find("-- Configuring"), std::string::npos) << usage;
  }
}

// The README names every variable that a program reads and every form of
// the caller's line, with an example of each.
TEST(Readme, NamesEveryVariableAndLineForm) {
  std::string readme = ReadText(std::string(ZM_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  for (const char* program : {"zomrel", "zm_setup", "intro", "zm_list"}) {
    int status = -1;
    Names options, variables;
    ParseHelp(HelpOf(program, status), options, variables);
    for (const std::string& v : variables)
      EXPECT_NE(readme.find(v), std::string::npos) << v << " of " << program;
  }
  for (const char* form : {"ZM_COM1=listen:", "ZM_COM1=socket:", "ZM_COM1=raw-socket:",
                           "ZM_COM1=connect:", "ZM_COM1=stdio", "ZM_COM1=tty:"})
    EXPECT_NE(readme.find(form), std::string::npos) << form;
  for (const char* command : {"bash scripts/run-demo.sh", "bash scripts/run-tests.sh",
                              "bash scripts/make-screenshots.sh", "cmake --install"})
    EXPECT_NE(readme.find(command), std::string::npos) << command;
}

// The shell lines of a manual page's EXAMPLES section (between .nf and .fi),
// as they read on the page.
std::vector<std::string> ExampleLines(const std::string& page) {
  std::vector<std::string> lines;
  bool inExamples = false, inFill = false;
  for (const std::string& line : Lines(page)) {
    if (line.rfind(".SH ", 0) == 0) inExamples = line == ".SH EXAMPLES";
    if (!inExamples) continue;
    if (line == ".nf") inFill = true;
    if (line == ".fi") inFill = false;
    if (!inFill || line.empty() || line[0] == '.') continue;
    lines.push_back(Plain(line));
  }
  return lines;
}

// A line pastes into a shell as it stands when every backslash in it is
// inside single quotes, a line continuation at its end excepted.
bool PastesAsItStands(const std::string& line) {
  std::string outside = std::regex_replace(line, std::regex("'[^']*'"), "''");
  if (outside.size() >= 2 && outside.compare(outside.size() - 2, 2, " \\") == 0)
    outside.resize(outside.size() - 2);
  return outside.find('\\') == std::string::npos;
}

// The manual pages' examples paste into a shell, map the same drive letters
// to the same directories as the README, and run the door as the README does.
TEST(ManualPageExamples, PasteAsTheyStandAndAgreeWithTheReadme) {
  std::string readme = ReadText(std::string(ZM_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  const std::regex assignment(R"((ZM_DRIVE_[A-Z]|EZY|COMSPEC)=(\S+))");
  int doorLines = 0, assignments = 0;
  for (const char* program : {"zomrel", "zm_setup", "zm_list", "intro"}) {
    std::string page = ReadText(std::string(ZM_SOURCE_DIR) + "/man/" + program + ".1");
    ASSERT_FALSE(page.empty()) << program;
    for (const std::string& line : ExampleLines(page)) {
      EXPECT_TRUE(PastesAsItStands(line)) << "man/" << program << ".1: " << line;
      for (std::sregex_iterator it(line.begin(), line.end(), assignment), end; it != end; ++it) {
        ++assignments;
        std::string set = (*it)[0];
        EXPECT_TRUE(std::regex_search(
            readme,
            std::regex("(^|\\s)" +
                       std::regex_replace(set, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
                       "(\\s|$)")))
            << "man/" << program << ".1 sets " << set << ", the README does not";
      }
      if (line.find(" zomrel ") != std::string::npos) {
        ++doorLines;
        EXPECT_NE(readme.find(line), std::string::npos)
            << "man/" << program << ".1 runs the door as the README does not: " << line;
      }
    }
  }
  // The parsers found what is there, so an empty match proves nothing.
  EXPECT_GE(doorLines, 5);
  EXPECT_GE(assignments, 6);
}

TEST(ManualPageExamples, PastingTellsQuotedBackslashesFromBareOnes) {
  EXPECT_TRUE(PastesAsItStands("ZM_COM1=stdio zomrel -N3 '-PC:\\DOOR\\'"));
  EXPECT_TRUE(PastesAsItStands("ZM_DRIVE_C=/srv/bbs/c \\"));
  EXPECT_FALSE(PastesAsItStands("ZM_COM1=stdio zomrel -N3 -PC:\\DOOR\\"));
  EXPECT_FALSE(PastesAsItStands("zm_list 'C:\\FILES\\'X\\Y"));
}

}  // namespace
}  // namespace zm
