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

TEST(FailureReportTest, ControlBytesOfAPathAreWrittenInCaretNotationAndC1AsHex) {
  char name[] = "/tmp/zm-report-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  ReportWarning("cannot open Z:\\WORK\\A\x1b[2JB\x07.TXT",
                "\x9b"
                "6n\x85\xa0",
                "");
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  std::ifstream in(name, std::ios::binary);
  std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  unlink(name);
  EXPECT_NE(written.find("cannot open Z:\\WORK\\A^[[2JB^G.TXT: \\x9B6n\\x85\xa0\n"),
            std::string::npos)
      << written;
  for (char c : written) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_FALSE((u < 0x20 && c != '\n') || u == 0x7F || (u >= 0x80 && u <= 0x9F)) << int(u);
  }
}

}  // namespace
}  // namespace zm
