// Runs the built tools directly (argument vectors, no shell) for the tests
// of the command processor and the archiver adapters.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/temp_dir.h"

namespace zm::test {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode = -1;
  std::string out;
};

// Runs argv[0] with the arguments as given, in `cwd`, standard input from
// `input` (empty: /dev/null), extra "NAME=value" entries in the environment.
// Standard output is captured; standard error stays the test's.
inline ToolRun RunArgv(const std::vector<std::string>& argv, const std::string& cwd = {},
                       const std::string& input = {}, const std::vector<std::string>& env = {}) {
  TempDir scratch("zm-tool-in");
  ChildOptions options;
  options.argv = argv;
  options.cwd = cwd;
  options.env = env;
  options.inheritEnvironment = true;
  options.errorsToTest = true;
  if (!input.empty()) {
    scratch.WriteFile("input", input);
    options.input = scratch.Join("input");
  }
  ProgramResult run = RunProgram(options);
  return {run.exitCode < 0 ? 128 : run.exitCode, run.output};
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

inline std::vector<std::string> DirNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string AdapterPath(const std::string& name) {
  return std::string(ZM_BIN_DIR) + "/archivers/" + name;
}

// Member names that break naive command lines: blanks, shell characters,
// wildcards and a leading '-'. Each is paired with a decoy that a wildcard
// or option reading of the name would pick instead.
inline const std::vector<std::string>& HostileNames() {
  static const std::vector<std::string> names = {
      "my file.txt",        "-dash.txt",     "a[1].txt", "st*r.txt",  "q?.txt",
      "$(touch pwned).txt", "a;touch pwned", "`id`.txt", "x&y|z.txt", "!list.txt",
  };
  return names;
}
inline const std::vector<std::string>& DecoyNames() {
  static const std::vector<std::string> names = {"dash.txt", "a1.txt", "stXr.txt", "qX.txt",
                                                 "file.txt"};
  return names;
}

// Outcome of one extraction through an adapter into a fresh target
// directory, run from a fresh current directory.
struct ExtractOutcome {
  int exitCode = -1;
  std::vector<std::string> targetNames;  // what the target holds afterwards
  std::string content;                   // of target/member, when present
  std::vector<std::string> cwdNames;     // the current directory must stay empty
};

inline ExtractOutcome ExtractThrough(const std::vector<std::string>& programAndOptions,
                                     const std::string& archive,
                                     const std::vector<std::string>& memberWords,
                                     const std::string& member) {
  TempDir dir;
  fs::create_directory(dir / "target dir");
  fs::create_directory(dir / "cwd");
  std::vector<std::string> argv = programAndOptions;
  argv.push_back(archive);
  argv.insert(argv.end(), memberWords.begin(), memberWords.end());
  argv.push_back((dir / "target dir").string() + "/");
  ExtractOutcome o;
  o.exitCode = RunArgv(argv, (dir / "cwd").string()).exitCode;
  o.targetNames = DirNames(dir / "target dir");
  if (fs::exists(dir / "target dir" / member)) o.content = ReadText(dir / "target dir" / member);
  o.cwdNames = DirNames(dir / "cwd");
  return o;
}

// Writes each name as a file holding its own name, in `dir`.
inline void WriteNamedFiles(const fs::path& dir, const std::vector<std::string>& names) {
  fs::create_directories(dir);
  for (const auto& n : names) WriteText(dir / n, n);
}

}  // namespace zm::test
