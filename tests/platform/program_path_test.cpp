#include "platform/program_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace zm {
namespace {

// A program is found on PATH's absolute entries, and on the system's
// default path where PATH is unset or empty, as a door started by inetd
// has it.
TEST(ProgramPathTest, FindsProgramsOnPathOrTheSystemDefault) {
  TempDir dir("zm_program_path");
  const std::string bin = dir.Path() + "/bin";
  const std::string binSlash = bin + "/";
  mkdir(bin.c_str(), 0755);
  std::ofstream(bin + "/tool") << "#!/bin/sh\n";
  chmod((bin + "/tool").c_str(), 0755);
  std::ofstream(bin + "/plain") << "not a program\n";
  const std::string sh = FindProgramOnPath("sh", "/usr/bin:/bin");
  ASSERT_FALSE(sh.empty());
  const struct {
    const char* name;
    const char* path;  // null: unset
    std::string found;
  } cases[] = {
      {"tool", bin.c_str(), bin + "/tool"},
      {"tool", binSlash.c_str(), bin + "/tool"},
      {"plain", bin.c_str(), ""},  // not executable
      {"tool", "/nonexistent", ""},
      {"tool", ".", ""},  // relative entries never count
      {"sh", nullptr, "default"},
      {"sh", "", "default"},
      {"sh", ":", ""},  // set, but with no usable entry
      {"bin/tool", dir.Path().c_str(), ""},
      {"", "/usr/bin:/bin", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + (c.path ? c.path : "(unset)"));
    const std::string found = FindProgramOnPath(c.name, c.path);
    if (c.found == "default") {
      EXPECT_FALSE(found.empty());
      EXPECT_EQ(found.rfind('/'), found.size() - 3);
    } else {
      EXPECT_EQ(found, c.found);
    }
  }
}

}  // namespace
}  // namespace zm
