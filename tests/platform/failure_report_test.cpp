// The line on standard error: a path that holds a member's name shows its
// control bytes in caret notation, never as commands to the terminal.
#include "platform/failure_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace zm {
namespace {

TEST(FailureReportTest, ControlBytesOfAPathAreWrittenInCaretNotation) {
  char name[] = "/tmp/zm-report-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  ReportWarning("cannot open Z:\\WORK\\A\x1b[2JB\x07.TXT", "", "");
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  std::ifstream in(name, std::ios::binary);
  std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  unlink(name);
  EXPECT_NE(written.find("cannot open Z:\\WORK\\A^[[2JB^G.TXT\n"), std::string::npos) << written;
  EXPECT_EQ(written.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace zm
