// A telnet caller on a UTF-8 terminal as his client describes it (terminal
// type and window size): the first screen rendered with pyte is black in
// every cell, and a window smaller than the host's page gets pages that fit
// it and one line about its width.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

using archivetest::Pack;
using archivetest::Packer;

const char* const kPython = "/usr/bin/python3";

bool HavePyte() {
  std::string command = std::string(kPython) + " -c 'import pyte' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// The caller's bytes as pyte shows them on a terminal of that size.
std::string Rendered(const std::string& bytes, int columns, int rows, const fs::path& scratch) {
  WriteText(scratch, bytes);
  std::string command = std::string(kPython) + " " ZM_SOURCE_DIR "/tests/support/pyte_screen.py " +
                        std::to_string(columns) + " " + std::to_string(rows) + " < '" +
                        scratch.string() + "'";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// What a telnet client inside xterm tells at once: its type and window.
std::string ClientHello(int columns, int rows) {
  const char iac = '\xff', sb = '\xfa', se = '\xf0', will = '\xfb';
  std::string hello = {iac, will, '\x18', iac, sb, '\x18', '\0'};
  hello += "XTERM-256COLOR";
  hello += {iac, se, iac, will, '\x1f', iac, sb, '\x1f'};
  hello += {char(columns >> 8), char(columns & 0xFF), char(rows >> 8), char(rows & 0xFF)};
  hello += {iac, se};
  return hello;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Window {
  int columns, rows;
  int lineEndsBeforePause;  // from the listing's clear to its first pause, on the page's last row
  bool toldWidth;
};

class CallerWindow : public ::testing::TestWithParam<Window> {};

TEST_P(CallerWindow, FirstScreenIsBlackAndPagesFitTheWindow) {
  if (!HavePyte()) GTEST_SKIP() << "python3-pyte is not installed";
  const Window& w = GetParam();
  Bbs bbs("window" + std::to_string(w.columns));
  archivetest::Members members;
  for (int i = 1; i <= 40; ++i)
    members.push_back({"FILE" + std::to_string(i) + ".TXT", "text\r\n"});
  bbs.index.push_back({"BIG.ZIP", 1});
  bbs.Build();
  ASSERT_TRUE(Pack(Packer::Zip, bbs.drive / "FILES" / "ONE" / "BIG.ZIP", members));

  DoorOptions options;
  options.telnet = true;
  Door door(bbs, options);
  door.Send(ClientHello(w.columns, w.rows));
  ASSERT_TRUE(door.Expect("Enter Filename: ")) << door.Rest();
  // The screen as it stands when the prompt is written, before its field.
  std::string first = door.Received();
  first.resize(first.find("Enter Filename: ") + 16);

  // Every cell of the first screen is black, also where nothing was drawn.
  const std::string screen = Rendered(first, 80, 25, bbs.root / "first.bin");
  EXPECT_NE(screen.find("Zomrel 1.08"), std::string::npos) << screen;
  EXPECT_NE(screen.find("backgrounds: black\n"), std::string::npos) << screen;
  EXPECT_EQ(Count(first, "Your window is " + std::to_string(w.columns) +
                             " columns wide; the door's screens need 80.\r\n"),
            w.toldWidth ? 1u : 0u)
      << first;

  door.Send("BIG.ZIP\r");
  ASSERT_TRUE(door.Expect("More (Y/n/q)? ")) << door.Rest();
  const std::string all = door.Received();
  const size_t pause = all.rfind("More (Y/n/q)? ");
  const size_t clear = all.rfind("\x1b[2J", pause);
  ASSERT_NE(clear, std::string::npos);
  EXPECT_EQ(Count(all.substr(clear, pause - clear), "\r\n"), size_t(w.lineEndsBeforePause));
  door.Send("Q");
  ASSERT_TRUE(door.Expect(" (y/N)  ")) << door.Rest();
  door.Send("N");
  ASSERT_TRUE(door.Expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
  // The width is told once, on the first screen only.
  EXPECT_EQ(Count(door.Received(), "columns wide;"), w.toldWidth ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CallerWindow,
                         ::testing::Values(
                             // The host's page of 24 rows.
                             Window{80, 25, 23, false},
                             // A 60 x 20 window: pages of 20 rows.
                             Window{60, 20, 19, true}),
                         [](const auto& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows);
                         });

}  // namespace
}  // namespace zm::doortest
