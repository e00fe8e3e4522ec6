// The archiver adapters: DOS archiver names (PKUNZIP, ARJ, LHA, ...) that
// take the door's command shapes and run Debian's archivers directly, never
// through a shell. See README.md in this folder for the shapes and names.
#pragma once
#include <string>
#include <vector>

namespace zm::adapter {

enum class Tool { Zip, Arj, Lha, Arc, Zoo, Rar, SevenZip, Tar };

struct AdapterInfo {
  const char* name;  // the DOS name, "PKUNZIP"
  Tool tool;
  bool takesCommand;    // a one-letter command comes first (ARJ e, LHA e)
  char defaultCommand;  // 'e' extract, 'a' add
};

// Every adapter, one per DOS name, in the order of the formats' table.
const std::vector<AdapterInfo>& Adapters();

// The adapter built under `name` (case-insensitive), or nullptr.
const AdapterInfo* FindAdapter(const std::string& name);

// The adapter's command line taken apart.
struct Invocation {
  char command = 0;                   // 'e', 'x', 'a', 'l'; 0 = the default
  std::vector<std::string> switches;  // accepted, ignored
  std::vector<std::string> operands;
  bool zipComment = false;  // PKZIP ... -z
};
Invocation ParseArguments(const AdapterInfo& info, const std::vector<std::string>& args);

// The member name of an extract command: the operands between the archive
// and the target directory joined by single blanks.
std::string MemberOperand(const Invocation& inv);

// The 8.3 form that the door's readers show for a long name ("verylongname.text"
// -> "verylong.tex"), as used to find a member whose name was shortened.
std::string ShortDosName(const std::string& name);

// Runs a program found on PATH (absolute entries only) with standard input
// from /dev/null and standard output to `outputFd` (-1: /dev/null), in
// `workDir` when not empty. Returns its exit code, 127 when it cannot be
// started.
int RunTool(const std::vector<std::string>& argv, const std::string& workDir = {},
            int outputFd = -1, const std::vector<std::string>& extraEnv = {});

// DOS ARJ 2.x listing from arj 3.10's `arj l` output: long names, printed on
// a line of their own, are joined with their numbers and cut to 12.
std::string JoinArjListing(const std::string& arjOutput);

// Strips CR and a trailing ^Z from a DOS text comment.
std::string CleanComment(const std::string& text);

// The adapter's main: returns the exit code.
int AdapterMain(const AdapterInfo& info, const std::vector<std::string>& args);

}  // namespace zm::adapter
