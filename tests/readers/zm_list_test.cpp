// zm_list: its bytes are the caller's bytes of the door's listing, and its
// plain form gives the archive facts and one line per member.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "door/readers/reader_selection.h"
#include "door/session/caller_listing.h"
#include "tests/readers/reader_oracles.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

using test::Bytes;
using test::RunCommand;

const std::string kList = std::string(ZM_BIN_DIR) + "/zm_list";

// Two stored members (one of 0 bytes, which the listing skips), version 20.
std::vector<uint8_t> SmallZip() {
  Bytes b;
  auto local = [&](const std::string& name, uint32_t size, uint32_t crc) {
    b.Str("PK\x03\x04").U16(20).U16(0).U16(0).U16(0x6A3D).U16(0x1CE5).U32(crc);
    b.U32(size).U32(size).U16(uint16_t(name.size())).U16(0).Str(name).Fill(size, 'x');
  };
  local("EMPTY.TXT", 0, 0);
  local("DOCS/README.TXT", 12, 0xDEADBEEF);
  size_t cd = b.size();
  b.Str("PK\x01\x02").U16(20).U16(20).U16(0).U16(0).U16(0).U16(0).U32(0).U32(0).U32(0);
  b.U16(9).U16(0).U16(0).U16(0).U16(0).U32(0).U32(0).Str("EMPTY.TXT");
  size_t cdSize = b.size() - cd;
  b.Str("PK\x05\x06").U16(0).U16(0).U16(1).U16(1).U32(uint32_t(cdSize)).U32(uint32_t(cd)).U16(0);
  return b.b;
}

TEST(ZmListTest, WritesExactlyTheCallersBytes) {
  TempDir dir{"ZMRD"};
  std::string dos = dir.Write("SMALL.ZIP", SmallZip());
  int status = 0;
  std::string listed = RunCommand("'" + kList + "' '" + dir.Join("SMALL.ZIP") + "'", &status);
  EXPECT_EQ(status, 0);

  // The same walk in the door, through a caller's line.
  auto readers = test::ReaderTableScope::AllReaders();
  test::CallerLine line;
  ArchiveReader* r = nullptr;
  ASSERT_TRUE(SelectReader(dos, r));
  r->PreScan();
  ShowHeader(*r, CallerListing());
  r->ReadFirst();
  while (!r->AtEnd) {
    ShowEntry(*r, CallerListing());
    r->ReadNext();
  }
  EXPECT_EQ(listed, line.Sent());
  EXPECT_NE(listed.find("Filename    : SMALL.ZIP\r\n"), std::string::npos);
  EXPECT_NE(listed.find("README.TXT"), std::string::npos);
  EXPECT_EQ(listed.find("EMPTY.TXT"), std::string::npos);
}

TEST(ZmListTest, ListsPastTheFirstPageWithoutWaiting) {
  TempDir dir{"ZMRD"};
  Bytes b;
  for (int i = 0; i < 50; ++i) {
    std::string name = "F" + std::to_string(i) + ".TXT";
    b.Str("PK\x03\x04").U16(20).U16(0).U16(0).U16(0).U16(0x1CE5).U32(0);
    b.U32(1).U32(1).U16(uint16_t(name.size())).U16(0).Str(name).Str("x");
  }
  b.Str("PK\x05\x06").Fill(18);  // the header read of the last member needs bytes behind it
  dir.Write("MANY.ZIP", b.b);
  int status = 0;
  std::string listed =
      RunCommand("'" + kList + "' '" + dir.Join("MANY.ZIP") + "' </dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listed.find("More (Y/n/q)?"), std::string::npos);
  EXPECT_NE(listed.find("F49.TXT"), std::string::npos);
}

TEST(ZmListTest, PlainFactsAndNoReader) {
  TempDir dir{"ZMRD"};
  dir.Write("SMALL.ZIP", SmallZip());
  dir.Write("TEXT.TXT", std::string("plain text"));
  int status = 0;
  std::string out = RunCommand("'" + kList + "' --plain '" + dir.Join("SMALL.ZIP") + "' '" +
                                   dir.Join("TEXT.TXT") + "' 2>/dev/null",
                               &status);
  EXPECT_EQ(out,
            "ZIP2\tPK(un)zip 2.0\tno\t\t0\n"
            "EMPTY.TXT\t0\t0\tStored    \t00000000\t07-05-1994\t13:17:58\t\t\n"
            "DOCS/README.TXT\t12\t12\tStored    \tDEADBEEF\t07-05-1994\t13:17:58\t\t\n"
            "no reader\n");
  EXPECT_NE(status, 0);
}

// A file whose members cannot be listed is named on standard error with the
// reason, in both forms, and the exit status says that not all were listed;
// the files beside it are listed all the same.
TEST(ZmListTest, FilesWhoseMembersCannotBeListedSayWhy) {
  TempDir dir{"ZMRD"};
  dir.Write("SMALL.ZIP", SmallZip());
  dir.Write("TEXT.TXT", std::string("plain text"));
  const std::string locked = test::FixtureHostPath("rar/libarchive_rar_encryption_header.rar");
  for (const char* form : {"", "--plain "}) {
    SCOPED_TRACE(form);
    int status = 0;
    const std::string err =
        RunCommand("'" + kList + "' " + form + "'" + locked + "' '" + dir.Join("TEXT.TXT") + "' '" +
                       dir.Join("SMALL.ZIP") + "' 2>&1 >/dev/null",
                   &status);
    EXPECT_EQ(err,
              "zm_list: Sorry! The members of libarchive_rar_encryption_header.rar cannot be "
              "listed (the archive's headers are encrypted).\n"
              "zm_list: Sorry! The members of TEXT.TXT cannot be listed (the archive is damaged "
              "or of a version the door does not read).\n");
    EXPECT_NE(status, 0);
  }
}

// Member names with control bytes: "?" in the caller's bytes (whose own
// colour sequences are the only ESC left), caret notation in the plain form.
TEST(ZmListTest, ControlBytesOfNamesNeverReachTheTerminal) {
  const std::vector<std::string> names = {"A\x1b[2JB.TXT", "E\x1b]0;T\x07X.TXT", "B\bS\rC.TXT",
                                          "D\x7fL\tT.TXT"};
  TempDir dir{"ZMRD"};
  Bytes b;
  for (const std::string& name : names) {
    b.Str("PK\x03\x04").U16(20).U16(0).U16(0).U16(0).U16(0x1CE5).U32(0);
    b.U32(1).U32(1).U16(uint16_t(name.size())).U16(0).Str(name).Str("x");
  }
  b.Str("PK\x05\x06").Fill(18);
  dir.Write("EVIL.ZIP", b.b);
  int status = 0;
  std::string listed = RunCommand("'" + kList + "' '" + dir.Join("EVIL.ZIP") + "'", &status);
  EXPECT_EQ(status, 0);
  for (const char* shown : {"A?[2JB.TXT", "E?]0;T?X.TXT", "B?S?C.TXT", "D?L?T.TXT"})
    EXPECT_NE(listed.find(shown), std::string::npos) << shown;
  for (size_t i = 0; i < listed.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(listed[i]);
    if (c == '\r' || c == '\n') continue;
    if (c == 0x1b) {
      EXPECT_EQ(listed.substr(i, 2), "\x1b[") << i;  // a colour or clear code
      EXPECT_NE(listed.substr(i, 4), "\x1b[2J") << i;
      continue;
    }
    EXPECT_FALSE(c < 0x20 || c == 0x7f) << "byte " << int(c) << " at " << i;
  }

  std::string plain = RunCommand("'" + kList + "' --plain '" + dir.Join("EVIL.ZIP") + "'", &status);
  EXPECT_EQ(status, 0);
  for (const char* shown : {"A^[[2JB.TXT\t", "E^[]0;T^GX.TXT\t", "B^HS^MC.TXT\t", "D^?L^IT.TXT\t"})
    EXPECT_NE(plain.find(shown), std::string::npos) << shown;
  for (char c : plain) {
    unsigned char u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u == '\t' || u == '\n' || (u >= 0x20 && u != 0x7f)) << int(u);
  }
}

TEST(ZmListTest, UsageAndExitCodes) {
  int status = 0;
  std::string help = RunCommand("'" + kList + "' --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("--plain"), std::string::npos);
  EXPECT_NE(help.find("ZM_DRIVE_"), std::string::npos);
  EXPECT_NE(help.find("Exit codes"), std::string::npos);
  RunCommand("'" + kList + "' 2>/dev/null", &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  RunCommand("'" + kList + "' --plain /nonexistent/X.ZIP 2>/dev/null", &status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A file that cannot be listed is named with the system's reason.
TEST(ZmListTest, UnreadableFilesAreNamedWithTheReason) {
  TempDir dir{"ZMRD"};
  dir.Write("SMALL.ZIP", SmallZip());
  const struct {
    std::string path, says;
  } cases[] = {
      {dir.Join("NOSUCH.ZIP"),
       "zm_list: cannot read " + dir.Join("NOSUCH.ZIP") + ": No such file or directory\n"},
      {dir.Path(), "zm_list: cannot read " + dir.Path() + ": Is a directory\n"},
      {dir.Join("SMALL.ZIP/X"),
       "zm_list: cannot read " + dir.Join("SMALL.ZIP/X") + ": Not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int status = 0;
    EXPECT_EQ(RunCommand("'" + kList + "' '" + c.path + "' 2>&1 >/dev/null", &status), c.says);
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
}

// On a terminal the listing is in the locale's character set and the
// terminal's attributes are reset at the end: tmux shows the frame, and the
// shell's next line has no colour of the listing's.
TEST(ZmListTest, OnATerminalTheLocalesCharacterSetAndAttributesResetAtTheEnd) {
  if (RunCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir{"ZMRD"};
  dir.Write("SMALL.ZIP", SmallZip());
  const struct {
    const char* locale;
    const char* option;
    const char* frame;  // the frame's first row as the pane shows it; empty: not shown
  } cases[] = {
      {"C.UTF-8", "",
       "\xE2\x95\x92Number\xE2\x95\xA4"
       "Filename\xE2\x95\x90"},
      {"C", "", "?Number?Filename?"},
      // The door's bytes, which a UTF-8 terminal cannot show.
      {"C.UTF-8", "--cp437", ""},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.option);
    // A server of its own for each case: the last one may still be going
    // away when the next starts.
    const std::string tmux =
        "tmux -u -L zm_list_" + std::to_string(getpid()) + "_" + std::to_string(++run) + " ";
    const std::string command = "env LANG=" + std::string(c.locale) + " LC_ALL=" + c.locale + " '" +
                                kList + "' " + c.option + " '" + dir.Join("SMALL.ZIP") +
                                "'; echo LISTED; sleep 30";
    ASSERT_EQ(
        std::system(
            (tmux + "-f /dev/null new-session -d -x 80 -y 25 -s list \"" + command + "\"").c_str()),
        0);
    std::string text, styled;
    for (int i = 0; i < 200 && text.find("LISTED") == std::string::npos; ++i) {
      usleep(25000);
      text = RunCommand(tmux + "capture-pane -p -t list");
    }
    styled = RunCommand(tmux + "capture-pane -p -e -t list");
    std::system((tmux + "kill-server").c_str());
    ASSERT_NE(text.find("LISTED"), std::string::npos) << text;
    EXPECT_NE(text.find("README.TXT"), std::string::npos) << text;
    if (*c.frame) {
      EXPECT_NE(text.find(c.frame), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("Number\xE2\x95\xA4"), std::string::npos) << text;
    }
    // The row of the shell's echo: only sequences back to the defaults.
    size_t row = styled.rfind('\n', styled.find("LISTED")) + 1;
    std::string before = styled.substr(row, styled.find("LISTED") - row);
    for (const char* reset : {"\x1b[0m", "\x1b[39m", "\x1b[49m"})
      for (size_t at; (at = before.find(reset)) != std::string::npos;)
        before.erase(at, std::strlen(reset));
    EXPECT_EQ(before, "") << styled;
  }
}

}  // namespace
}  // namespace zm
