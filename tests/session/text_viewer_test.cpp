// The text viewer: pages of an extracted member, forward and back, as the
// caller receives them byte for byte.
#include "door/session/text_viewer.h"

#include <gtest/gtest.h>

#include "common/shown_text.h"
#include "platform/dos_errors.h"
#include "tests/session/session_fixture.h"

namespace zm {
namespace {

const std::string kCls = "\x1b[2J";
const std::string kEol = "\x1b[K";
const std::string kHeadColour = "\x1b[0;1;36;44m", kWhite = "\x1b[0;1;37;40m",
                  kLightGreen = "\x1b[0;1;32;40m", kLightRed = "\x1b[0;1;31;40m",
                  kLightBlue = "\x1b[0;1;34;40m";
const std::string kPrompt =
    kLightGreen + "N)ext page, P)revious page, or Q)uit (N/p/q)? " + kLightRed;
const std::string kEnd =
    kLightBlue + "End of file - " + kLightGreen + "Press [ENTER] to Continue...\r" + kEol;

std::string Header(int page, int position) {
  return kHeadColour + "File: NOTES.TXT  Page: " + std::to_string(page) + kEol +
         "  Position: " + std::to_string(position) + "\r\n" + kWhite;
}

// "L01\r\n" .. : five bytes a line.
std::string Numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += (i < 10 ? "L0" : "L") + std::to_string(i) + "\r\n";
  return s;
}

class TextViewerTest : public ToolSessionTest {
 protected:
  std::string View(const std::string& text, uint8_t screenLength, const std::string& keys) {
    Write(work() / "NOTES.TXT", text);
    MemberTable[3].MemberName = "NOTES.TXT";
    MemberCount = 3;
    SetScreenLength(screenLength);
    line.Receive(keys);
    ViewTextFile(3);
    return line.TakeSent();
  }
};

TEST_F(TextViewerTest, NextPreviousQuit) {
  // Screen length 6: the first page holds 4 lines, the pages after it 3.
  std::string sent = View(Numbered(1, 10), 6, "NPq\r");
  std::string expected = "View" + kCls + Header(1, 0) + Numbered(1, 4) + kPrompt + "Next \r" +
                         kEol + kWhite + kCls + Header(2, 20) + Numbered(5, 7) + kPrompt +
                         "Previous \r" + kEol + kWhite + kCls + Header(1, 0) + Numbered(1, 3) +
                         kPrompt + "Quit \r" + kEol + kEnd;
  EXPECT_EQ(sent, expected);
}

TEST_F(TextViewerTest, PagingCases) {
  struct Case {
    const char* what;
    std::string text;
    uint8_t screenLength;
    std::string keys;
    std::string shown;  // the text lines sent, in order
    int prompts;
  } cases[] = {
      {"shorter than a page: no prompt", Numbered(1, 3), 24, "\r", Numbered(1, 3), 0},
      {"P on page 1 shows page 1 again", Numbered(1, 10), 6, "PQ\r",
       Numbered(1, 4) + Numbered(1, 3), 2},
      {"Enter means Next, to the end", Numbered(1, 9), 6, "\r\r\r", Numbered(1, 9), 2},
      {"N twice then P goes back one page", Numbered(1, 20), 6, "NNPQ\r",
       Numbered(1, 4) + Numbered(5, 7) + Numbered(8, 10) + Numbered(5, 7), 4},
      {"screen length 0 never pauses", Numbered(1, 99) + Numbered(1, 99) + Numbered(1, 99), 0, "\r",
       Numbered(1, 99) + Numbered(1, 99) + Numbered(1, 99), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sent = View(c.text, c.screenLength, c.keys);
    std::string lines;
    size_t prompts = 0;
    for (size_t at = 0; (at = sent.find("N)ext page", at)) != std::string::npos; ++at) ++prompts;
    // Text lines are the "Lnn" lines of the output.
    for (size_t at = sent.find('L'); at != std::string::npos; at = sent.find('L', at + 1)) {
      if (at + 5 <= sent.size() && sent[at + 3] == '\r' && sent[at + 4] == '\n' &&
          isdigit(sent[at + 1]))
        lines += sent.substr(at, 5);
    }
    EXPECT_EQ(lines, c.shown);
    EXPECT_EQ(int(prompts), c.prompts);
    EXPECT_EQ(sent.substr(sent.size() - kEnd.size()), kEnd);
  }
}

TEST_F(TextViewerTest, LinesAsATextFileReadsThem) {
  std::string longLine(300, 'x');
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"ESC at the end is removed, elsewhere kept", "A\x1b\r\nB\x1b[1mC\r\n", "A\r\nB\x1b[1mC\r\n"},
      {"300 characters: the first 255, then the next line", longLine + "\r\nNEXT\r\n",
       std::string(255, 'x') + "\r\nNEXT\r\n"},
      {"LF and CR alone end lines too", "one\ntwo\rthree", "one\r\ntwo\r\nthree\r\n"},
      {"^Z ends the file", "shown\r\n\x1ahidden\r\n", "shown\r\n"},
      {"empty lines", "\r\n\r\nX\r\n", "\r\n\r\nX\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sent = View(c.text, 24, "\r");
    std::string head = "View" + kCls + Header(1, 0);
    ASSERT_EQ(sent.compare(0, head.size(), head), 0);
    EXPECT_EQ(sent.substr(head.size(), sent.size() - head.size() - kEnd.size()), c.shown);
  }
}

// Every sequence that ANSI art draws with stays; every one that makes the
// caller's terminal answer, or changes its modes, goes with all it holds.
TEST(ViewerSafeLine, KeepsDrawingAndRemovesWhatATerminalAnswersOrObeys) {
  const std::string E = "\x1b";
  const std::string kept[] = {
      E + "[0m", E + "[1;31;44m", E + "[m",      E + "[38;5;208m", E + "[2J",
      E + "[K",  E + "[0K",       E + "[10;20H", E + "[H",         E + "[5;1f",
      E + "[3A", E + "[B",        E + "[12C",    E + "[4D",        E + "[2E",
      E + "[F",  E + "[40G",      E + "[7d",     E + "[s",         E + "[u",
      E + "7",   E + "8",         E + "D",       E + "E",          E + "M",
  };
  for (const std::string& sequence : kept) {
    SCOPED_TRACE(CaretNotation(sequence));
    EXPECT_EQ(ViewerSafeLine("a" + sequence + "b"), "a" + sequence + "b");
  }
  const std::string removed[] = {
      E + "]52;c;ZWNobyBoaQ==" + "\x07",  // OSC 52: writes the clipboard
      E + "]0;title" + E + "\\",          // OSC ended by ST
      E + "]8;;http://x/" + "\x07",       // a hyperlink
      E + "Pq#0;2;0;0;0" + E + "\\",      // DCS (sixel)
      E + "P$qm" + E + "\\",              // DCS DECRQSS: the terminal answers
      E + "_APC body" + E + "\\",         // APC
      E + "^PM body" + E + "\\",          // PM
      E + "XSOS body" + E + "\\",         // SOS
      E + "[6n",                          // DSR: cursor position report
      E + "[5n",                          // DSR: status report
      E + "[?6n",                         // DECXCPR
      E + "[c",                           // DA
      E + "[0c",                          // DA
      E + "[>c",                          // secondary DA
      E + "[=c",                          // tertiary DA
      E + "[21t",                         // window title report
      E + "[14t",                         // window size report
      E + "[8;50;200t",                   // window resize
      E + "[?1049h",                      // DECSET: alternate screen
      E + "[?25l",                        // DECRST: cursor hidden
      E + "[?1000h",                      // mouse reports
      E + "[?2004h",                      // bracketed paste
      E + "[4h",                          // SM: insert mode
      E + "[20l",                         // RM
      E + "[1;10r",                       // DECSTBM: scroll margins
      E + "[5;10s",                       // DECSLRM: side margins
      E + "[!p",                          // DECSTR: soft reset
      E + "[2 q",                         // DECSCUSR: cursor shape
      E + "[5i",                          // printer on
      E + "[?5W",                         // tab stops
      E + "[1x",                          // DECREQTPARM: the terminal answers
      E + "c",                            // RIS: full reset
      E + "Z",                            // DECID: the terminal answers
      E + "#8",                           // DECALN: screen filled with E
      E + "(0",                           // line drawing character set
      E + "=",                            // keypad mode
      "\x05",                             // ENQ: answerback
  };
  for (const std::string& sequence : removed) {
    SCOPED_TRACE(CaretNotation(sequence));
    EXPECT_EQ(ViewerSafeLine("a" + sequence + "b"), "ab");
  }
  struct Case {
    const char* what;
    std::string line, shown;
  } edges[] = {
      {"ESC at the end", "A" + E, "A"},
      {"an OSC that runs to the line's end", "A" + E + "]52;c;ZWNobw==", "A"},
      {"a broken CSI keeps the byte that broke it", "A" + E + "[12\tB", "A\tB"},
      {"ESC before a control byte", "A" + E + "\rB", "A\rB"},
      {"CP437 characters and BEL stay", "M\x81ller \xb3\xdb\x07", "M\x81ller \xb3\xdb\x07"},
  };
  for (const Case& c : edges) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ViewerSafeLine(c.line), c.shown);
  }
}

TEST_F(TextViewerTest, PositionsCountBytesOfTheFile) {
  // Four lines of 2, 4, 5 and 3 bytes: page 2 starts at byte 14.
  std::string text = "a\nbb\r\nccc\r\ndd\nE\nF\nG\n";
  std::string sent = View(text, 6, "NQ\r");
  EXPECT_NE(sent.find(Header(2, 14)), std::string::npos) << sent;
}

TEST_F(TextViewerTest, MissingFileEndsWithTheIoError) {
  MemberTable[1].MemberName = "GONE.TXT";
  EXPECT_THROW(ViewTextFile(1), IoRunTimeError);
}

}  // namespace
}  // namespace zm
