// The ANSI emulator on the local screen: cursor, erase, attributes, mode
// switches and ANSI music with its exact timing.
#include "door/io/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cga.h"
#include "tests/support/scripted_machine.h"

namespace zm {
namespace {

class AnsiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.scope.Install(Machine{.speaker = &speaker});
    Console& con = machine.console;
    // The door's screen: a status line on row 25 below a window of rows 1-24.
    con.Window(1, 25, 80, 25);
    con.TextAttr = 0x1E;
    con.Write("STATUS");
    con.Window(1, 1, 80, 24);
    con.TextAttr = 7;
    AnsiInit();
  }

  std::string Row(int row) const {
    std::string s;
    for (int col = 1; col <= kScreenColumns; ++col)
      s += char(machine.console.Cell(col, row).character);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  void FillWindow(char c) {
    Console& con = machine.console;
    for (int y = 1; y <= 24; ++y)
      for (int x = 1; x <= 80; ++x) con.Cell(x, y).character = uint8_t(c);
  }

  ScriptedMachine machine;
  RecordingSpeaker speaker;
};

// ----- cursor movement ----------------------------------------------------

struct MoveCase {
  int startX, startY;
  const char* input;
  int x, y;
};

TEST_F(AnsiTest, CursorMovementStopsAtTheWindowEdges) {
  const MoveCase cases[] = {
      {78, 5, "\x1b[5C", 80, 5},  // stops at column 80
      {10, 5, "\x1b[C", 11, 5},   // no number is one step
      {10, 5, "\x1b[0D", 9, 5},   // 0 is one step too
      {3, 5, "\x1b[9D", 1, 5},        {10, 2, "\x1b[5A", 10, 1},
      {10, 22, "\x1b[5B", 10, 24},                                    // never onto the status line
      {10, 10, "\x1b[H", 1, 1},       {10, 10, "\x1b[10;5f", 5, 10},  // row first, then column
      {10, 10, "\x1b[3;7H", 7, 3},    {10, 10, "\x1b[;7H", 7, 1},     // a missing row is 1
      {10, 10, "\x1b[25;1H", 10, 10},                                 // outside the window: ignored
      {10, 10, "\x1b[5c", 15, 10},    // the final is taken in upper case
      {1, 1, "\x1b[123456C", 58, 1},  // 12345 (five digits) mod 256 = 57
      {1, 1, "\x1b[256C", 2, 1},      // 256 mod 256 = 0: one step
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.input + 1);
    machine.console.GotoXY(c.startX, c.startY);
    AnsiRender(c.input);
    EXPECT_EQ(machine.console.WhereX(), c.x);
    EXPECT_EQ(machine.console.WhereY(), c.y);
    EXPECT_EQ(Row(c.y).find_first_not_of(' '), std::string::npos) << "nothing shown";
  }
}

TEST_F(AnsiTest, SavedCursorGoesBackEvenFromALaterString) {
  Console& con = machine.console;
  con.GotoXY(1, 1);
  AnsiRender("\x1b[u");  // nothing saved yet: stays
  EXPECT_EQ(con.WhereX(), 1);
  con.GotoXY(12, 7);
  AnsiRender("\x1b[s\x1b[20;40Hxy\x1b[u*");
  EXPECT_EQ(con.Cell(12, 7).character, '*');
  AnsiRender("\x1b[1;1H");
  AnsiRender("\x1b[U");
  EXPECT_EQ(con.WhereX(), 12);
  EXPECT_EQ(con.WhereY(), 7);
}

// ----- erasing ------------------------------------------------------------

TEST_F(AnsiTest, ClearScreenClearsTheWindowNotTheStatusLine) {
  FillWindow('x');
  machine.console.GotoXY(30, 12);
  machine.console.TextAttr = 0x17;
  AnsiRender("\x1b[2J");
  for (int y = 1; y <= 24; ++y) EXPECT_EQ(Row(y), "") << y;
  EXPECT_EQ(machine.console.Cell(80, 24).attribute, 0x17);
  EXPECT_EQ(Row(25), "STATUS");
  EXPECT_EQ(machine.console.WhereX(), 1);
  EXPECT_EQ(machine.console.WhereY(), 1);
}

TEST_F(AnsiTest, PartialEraseLeavesTheCursorRowAndComesBack) {
  const std::string full(80, 'x');
  FillWindow('x');
  machine.console.GotoXY(30, 12);
  AnsiRender("\x1b[1J");
  for (int y = 1; y <= 11; ++y) EXPECT_EQ(Row(y), "") << y;
  for (int y = 12; y <= 24; ++y) EXPECT_EQ(Row(y), full) << y;
  EXPECT_EQ(machine.console.WhereX(), 30);
  EXPECT_EQ(machine.console.WhereY(), 12);

  FillWindow('x');
  AnsiRender("\x1b[J");
  for (int y = 1; y <= 12; ++y) EXPECT_EQ(Row(y), full) << y;
  for (int y = 13; y <= 24; ++y) EXPECT_EQ(Row(y), "") << y;
  EXPECT_EQ(Row(25), "STATUS");
  EXPECT_EQ(machine.console.WhereX(), 30);
  EXPECT_EQ(machine.console.WhereY(), 12);

  FillWindow('x');
  AnsiRender("\x1b[3J");  // other values do nothing
  for (int y = 1; y <= 24; ++y) EXPECT_EQ(Row(y), full) << y;

  AnsiRender("\x1b[5K");  // the number is ignored
  EXPECT_EQ(Row(12), std::string(29, 'x'));
  EXPECT_EQ(Row(13), full);
}

// ----- attributes ---------------------------------------------------------

struct AttributeCase {
  uint8_t before;
  bool boldBefore;
  const char* input;
  uint8_t after;
  bool boldAfter;
};

TEST_F(AnsiTest, AttributeParameters) {
  const AttributeCase cases[] = {
      {0x1E, false, "\x1b[m", 0x07, false},          {0x1E, true, "\x1b[0m", 0x07, false},
      {0x07, false, "\x1b[1;31m", 0x0C, true},        // light red
      {0x0C, true, "\x1b[0;2;34;40m", 0x01, false},   // blue on black
      {0x07, false, "\x1b[0;2;37;40m", 0x07, false},  // as SetColor (7, 0) sends it
      {0x1E, false, "\x1b[7m", 0x61, false},          // blue on brown
      {0x9E, false, "\x1b[7m", 0x61, false},          // blink and bright dropped
      {0x07, false, "\x1b[1;0;33m", 0x0F, true},      // stops at the 0
      {0x07, false, "\x1b[5m", 0x87, false},         {0x1E, false, "\x1b[8m", 0x00, false},
      {0x87, true, "\x1b[32m", 0x8A, true},          // bold adds 8, blink kept
      {0x8F, false, "\x1b[45m", 0xDF, false},        // background 5, rest kept
      {0x07, false, "\x1b[4;2;36m", 0x03, false},    // 4 and 2 ignored
      {0x07, false, "\x1b[1m\x1b[34m", 0x09, true},  // bold lasts across sequences
      {0x07, false, "\x1b[44;37;1m", 0x1F, true},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.input + 1);
    machine.console.TextAttr = c.before;
    Bold = c.boldBefore;
    AnsiRender(c.input);
    EXPECT_EQ(machine.console.TextAttr, c.after);
    EXPECT_EQ(Bold, c.boldAfter);
  }
}

TEST_F(AnsiTest, GlyphsTakeTheScreenAttribute) {
  machine.console.GotoXY(1, 3);
  AnsiRender("a\x1b[1;33;44mb\x1b[0mc");
  EXPECT_EQ(Row(3), "abc");
  EXPECT_EQ(machine.console.Cell(1, 3).attribute, 0x07);
  EXPECT_EQ(machine.console.Cell(2, 3).attribute, 0x1E);
  EXPECT_EQ(machine.console.Cell(3, 3).attribute, 0x07);
}

TEST_F(AnsiTest, AtMostElevenParameters) {
  // After eleven parameters the next ";" is taken as the final character:
  // nothing happens and what follows is text.
  machine.console.GotoXY(1, 2);
  AnsiRender("\x1b[0;0;0;0;0;0;0;0;0;0;0;1mX");
  EXPECT_EQ(Row(2), "1mX");
  EXPECT_EQ(machine.console.TextAttr, 0x07);
}

// ----- odd and cut-short sequences -----------------------------------------

TEST_F(AnsiTest, StrayAndCutShortSequencesAreHarmless) {
  const struct {
    const char* input;
    const char* shown;
  } cases[] = {
      {"A\x1b"
       "B",
       "AB"},  // ESC without "[" is dropped
      {"A\x1b", "A"},
      {"A\x1b[", "A"},
      {"A\x1b[5", "A"},
      {"A\x1b[5;", "A"},
      {"A\x1b[=", "A"},
      {"A\x1b[=7", "A"},
      {"A\x1b[?25hB", "AB"},  // unknown mode: the final is still removed
      {"A\x1b[5zB", "AB"},    // unknown final
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    machine.console.GotoXY(1, 4);
    machine.console.ClrEol();
    AnsiRender(c.input);
    EXPECT_EQ(Row(4), c.shown);
    EXPECT_EQ(machine.console.TextAttr, 0x07);
  }
}

TEST_F(AnsiTest, ControlCharactersReachTheConsole) {
  machine.console.GotoXY(1, 24);
  AnsiRender("abc\bX\rY\n\x07Z");
  EXPECT_EQ(Row(23), "YbX");
  EXPECT_EQ(Row(24), " Z");  // LF keeps the column; the window scrolled
  EXPECT_EQ(Row(25), "STATUS");
  ASSERT_EQ(speaker.events.size(), 2u);  // the bell
  EXPECT_GT(speaker.events[0].hertz, 0);
  EXPECT_EQ(speaker.events[1].hertz, 0);
}

TEST_F(AnsiTest, RenderLnEndsTheLineAndScrollsTheWindow) {
  machine.console.GotoXY(40, 24);
  AnsiRenderLn("end");
  EXPECT_EQ(Row(23), std::string(39, ' ') + "end");
  EXPECT_EQ(machine.console.WhereX(), 1);
  EXPECT_EQ(machine.console.WhereY(), 24);
  EXPECT_EQ(Row(25), "STATUS");
}

// ----- mode switches -------------------------------------------------------

TEST_F(AnsiTest, WrapSwitchChangesNothingOnTheScreen) {
  FillWindow('x');
  machine.console.GotoXY(5, 5);
  AnsiRender("\x1b[=7l");
  EXPECT_TRUE(AnsiWrap);
  AnsiRender("\x1b[=7h");
  EXPECT_FALSE(AnsiWrap);
  AnsiRender("\x1b[?7L");
  EXPECT_TRUE(AnsiWrap);
  AnsiInit();
  EXPECT_FALSE(AnsiWrap);
  for (int y = 1; y <= 24; ++y) EXPECT_EQ(Row(y), std::string(80, 'x'));
  EXPECT_EQ(machine.console.WhereX(), 5);
  EXPECT_EQ(machine.console.WindowY2(), 24);
}

TEST_F(AnsiTest, TextModeSwitchResetsTheWindow) {
  AnsiRender("\x1b[=1h");
  EXPECT_EQ(machine.console.LastMode(), kCo40);
  EXPECT_EQ(machine.console.WindowX2(), 40);
  EXPECT_EQ(machine.console.WindowY2(), 25);
  AnsiRender("\x1b[=3l");  // L sets no text mode
  EXPECT_EQ(machine.console.LastMode(), kCo40);
  AnsiRender("\x1b[=3h");
  EXPECT_EQ(machine.console.LastMode(), kCo80);
  EXPECT_EQ(machine.console.WindowX2(), 80);
  EXPECT_EQ(machine.console.WindowY2(), 25);
}

TEST_F(AnsiTest, GraphicsModeSwitchesSetTheCgaLimits) {
  const struct {
    const char* input;
    int mode, maxX, maxY;
  } cases[] = {
      {"\x1b[=4h", 4, 319, 199},
      {"\x1b[=5h", 5, 319, 199},
      {"\x1b[=6h", 6, 639, 199},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + 1);
    CgaGraphics = CgaState{};
    machine.console.DirectVideo = true;
    AnsiRender(c.input);
    EXPECT_EQ(CgaGraphics.Mode, c.mode);
    EXPECT_EQ(CgaGraphics.MaxX, c.maxX);
    EXPECT_EQ(CgaGraphics.MaxY, c.maxY);
    EXPECT_EQ(CgaGraphics.Palette, 0);
    EXPECT_TRUE(CgaGraphics.ColourAdapter);
    EXPECT_FALSE(machine.console.DirectVideo);
  }
  CgaGraphics = CgaState{};
  AnsiRender("\x1b[=6l");
  EXPECT_EQ(CgaGraphics.Mode, -1);
}

// ----- music ----------------------------------------------------------------

struct Tone {
  uint16_t hertz;
  uint64_t on, off;
  bool operator==(const Tone&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tone& t) {
  return os << t.hertz << "Hz " << t.on << "-" << t.off;
}

class AnsiMusicTest : public AnsiTest {
 protected:
  std::vector<Tone> Tones() const {
    std::vector<Tone> tones;
    for (size_t i = 0; i + 1 < speaker.events.size(); i += 2) {
      EXPECT_NE(speaker.events[i].hertz, 0);
      EXPECT_EQ(speaker.events[i + 1].hertz, 0);
      tones.push_back(
          {speaker.events[i].hertz, speaker.events[i].atMs, speaker.events[i + 1].atMs});
    }
    EXPECT_EQ(speaker.events.size() % 2, 0u);
    return tones;
  }
};

TEST_F(AnsiMusicTest, ThreeNotesAtTempo120) {
  machine.console.GotoXY(1, 1);
  AnsiRender(
      "\x1b[MF T120 L4 O4 C D E\x0e"
      "ok");
  // 437 ms each (60000 / 120 x 7/8), 62 ms gaps.
  std::vector<Tone> expected = {{256, 0, 437}, {287, 499, 936}, {323, 998, 1435}};
  EXPECT_EQ(Tones(), expected);
  EXPECT_EQ(machine.clock.milliseconds, 1497u);  // the last gap is waited for
  EXPECT_EQ(Row(1), "ok");
}

TEST_F(AnsiMusicTest, MusicWithoutCtrlNIsShownAsText) {
  machine.console.GotoXY(1, 1);
  AnsiRender("\x1b[MF T120 C D E");
  EXPECT_TRUE(speaker.events.empty());
  EXPECT_EQ(Row(1), " T120 C D E");
  EXPECT_EQ(machine.clock.milliseconds, 0u);
}

TEST_F(AnsiMusicTest, ResetFollowedByABlankIsTakenAsMusic) {
  machine.console.TextAttr = 0x1E;
  AnsiRender("\x1b[m x");
  EXPECT_EQ(machine.console.TextAttr, 0x1E);
  machine.console.GotoXY(1, 2);
  AnsiRender("\x1b[Mb L4 C\x0eY\x1b[mf\x0e");
  EXPECT_EQ(Tones().size(), 1u);
  EXPECT_EQ(Row(2), "Y");
}

struct MusicCase {
  const char* music;  // after a fresh AnsiInit and a note length of 0
  std::vector<Tone> tones;
  uint64_t endMs;
};

TEST_F(AnsiMusicTest, MusicCommands) {
  const MusicCase cases[] = {
      // Dots: 1.5 and 1.75 times the length; the gap follows the longer note.
      {"T120 L4 C.", {{256, 0, 655}}, 655 + 93},
      {"T120 L4 C..", {{256, 0, 764}}, 764 + 109},
      // Articulation: legato has no gap, staccato 3/4.
      {"ML T120 L4 C", {{256, 0, 500}}, 500},
      {"MS T120 L8 C", {{256, 0, 187}}, 187 + 62},
      {"MX MN T120 L4 C", {{256, 0, 437}}, 499},  // M eats the X
      // A length on the note applies to that note only.
      {"T120 L4 C8 C", {{256, 0, 218}, {256, 249, 686}}, 748},
      {"T120 L4 C64", {{256, 0, 27}}, 27 + 3},
      // Lengths 0 and 65 or more are consumed and ignored: a note of length
      // 0 only clicks.
      {"L0 C", {{256, 0, 0}}, 0},
      {"L65 C", {{256, 0, 0}}, 0},
      {"T120 L4 C0", {{256, 0, 437}}, 499},
      {"T120 L4 C99 L1 D", {{256, 0, 437}, {287, 499, 2249}}, 2499},
      // Tempo: two or three digits, held within 32-255; one digit is none.
      {"T10 L4 C", {{256, 0, 1640}}, 1640 + 234},
      {"T5 L4 C", {{256, 0, 437}}, 499},
      {"T999 L4 C", {{256, 0, 205}}, 205 + 29},
      {"T60L4C", {{256, 0, 875}}, 1000},
      // Pause.
      {"T120 P4 L4 C", {{256, 437, 874}}, 936},
      {"P0 P65 C", {{256, 0, 0}}, 0},
      // Sharps and flats, not on E / B and F / C.
      {"C+ E+ F- C- B+ D-",
       {{271, 0, 0}, {323, 0, 0}, {342, 0, 0}, {256, 0, 0}, {483, 0, 0}, {271, 0, 0}},
       0},
      // Octaves.
      {"O7 B", {{3866, 0, 0}}, 0},
      {"O+ C O- O- C", {{512, 0, 0}, {128, 0, 0}}, 0},
      {"O7 O+ C O1 O- C", {{2048, 0, 0}, {32, 0, 0}}, 0},
      {"O9 C", {{256, 0, 0}}, 0},  // O changes nothing, the 9 is skipped
      {"o3 c", {{128, 0, 0}}, 0},  // lower case works
      // Ending in the middle of a command.
      {"C T1", {{256, 0, 0}}, 0},
      {"C O", {{256, 0, 0}}, 0},
      {"C M", {{256, 0, 0}}, 0},
      {"L4 A-", {{406, 0, 437}}, 499},
  };
  for (const MusicCase& c : cases) {
    SCOPED_TRACE(c.music);
    AnsiInit();
    MusicState.NoteLength = 0;
    speaker.events.clear();
    machine.clock.milliseconds = 0;
    PlayMusic(c.music);
    EXPECT_EQ(Tones(), c.tones);
    EXPECT_EQ(machine.clock.milliseconds, c.endMs);
  }
}

TEST_F(AnsiMusicTest, StateLastsBetweenTunesAndInitKeepsTheLength) {
  PlayMusic("T200 O6 L8 MS");
  AnsiInit();
  EXPECT_EQ(MusicState.Octave, 4);
  EXPECT_EQ(MusicState.Tempo, 120);
  EXPECT_EQ(MusicState.ArticulationNum, 7);
  EXPECT_EQ(MusicState.ArticulationDen, 8);
  // L8 was worked out with the articulation then in force (7/8), and the
  // length is not reset.
  EXPECT_EQ(MusicState.NoteLength, 131);
}

}  // namespace
}  // namespace zm
