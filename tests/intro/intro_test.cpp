// The intro's frame logic on a scripted PC: a plain console as video
// memory, a scripted keyboard and clock, and the VGA stand-in with or
// without a VGA.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "intro/intro_animation.h"
#include "intro/intro_screen.h"
#include "intro/raster_bars.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "tests/support/machine_scope.h"
#include "tests/support/stand_ins.h"

namespace zm {
namespace {

class IntroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope_.Install(Machine{.environment = &environment_,
                           .console = &console_,
                           .keyboard = &keyboard_,
                           .clock = &clock_});
    VgaConfigure(false);
  }
  void TearDown() override { VgaConfigure(false); }

  std::string Row(int row, int first = 1, int last = kScreenColumns) const {
    std::string s;
    for (int x = first; x <= last; ++x) s += char(console_.Cell(x, row).character);
    return s;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) AnimateLanes();
  }

  MachineScope scope_;
  Console console_;
  ScriptedKeyboard keyboard_;
  ScriptedClock clock_;
  ScriptedEnvironment environment_;
};

TEST_F(IntroTest, SineTableValues) {
  FillSineTable();
  struct Case {
    size_t i;
    int16_t value;
  } cases[] = {{0, 86}, {64, 172}, {128, 85}, {191, 0}, {255, 86}};
  for (const auto& c : cases) EXPECT_EQ(SineTable[c.i], c.value) << c.i;
  for (int16_t v : SineTable) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 172);
  }
}

// One frame from the start phases 0, 25 and 50: bars whose tops are
// T[0] = 86, T[25] = 136 and T[50] = 167, 64 lines up and 64 down each.
TEST_F(IntroTest, RasterTableAfterOneFrame) {
  FillSineTable();
  ResetRasterBars();
  RasterTable[5] = {1, 2, 3};  // left over from an earlier frame
  BuildRasterTable();
  const int tops[3] = {86, 136, 167};
  for (int line = 0; line < int(kRasterLines); ++line) {
    for (int n = 0; n < 3; ++n) {
      int offset = line - tops[n];
      int want = offset < 0 || offset >= 128 ? 0 : offset < 64 ? offset : 127 - offset;
      EXPECT_EQ(RasterTable[size_t(line)][size_t(n)], want) << "line " << line << " colour " << n;
    }
  }
  EXPECT_EQ(BarPhase, (std::array<uint16_t, 3>{1, 26, 51}));
}

TEST_F(IntroTest, BarPhasesRunFromOneTo255) {
  FillSineTable();
  ResetRasterBars();
  BarPhase = {254, 255, 0};
  BuildRasterTable();
  EXPECT_EQ(BarPhase, (std::array<uint16_t, 3>{255, 1, 1}));
  // The lowest bar reaches the last entry, which is always black.
  BarPhase = {64, 64, 64};
  BuildRasterTable();
  EXPECT_EQ(RasterTable[299], (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(RasterTable[172 + 63], (std::array<uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(RasterTable[172 + 64], (std::array<uint8_t, 3>{63, 63, 63}));
}

TEST_F(IntroTest, StartCopiesThePictureAndHidesTheCursor) {
  StartIntro();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      size_t at = size_t((row - 1) * 80 + column - 1) * 2;
      ASSERT_EQ(console_.Cell(column, row).character, IntroScreen[at]) << column << "," << row;
      ASSERT_EQ(console_.Cell(column, row).attribute, IntroScreen[at + 1]) << column << "," << row;
    }
  }
  EXPECT_EQ(console_.CursorShape(), 0x2607);
  EXPECT_EQ(console_.TextAttr, 15);
  EXPECT_EQ(console_.WhereX(), 68);
  EXPECT_EQ(console_.WhereY(), 25);
  EXPECT_FALSE(HasVga);
}

// The stated layout of the picture: lanes, spinners, the lane's colours.
TEST_F(IntroTest, PictureLayout) {
  auto cell = [](int column, int row) {
    size_t at = size_t((row - 1) * 80 + column - 1) * 2;
    return std::pair<uint8_t, uint8_t>(IntroScreen[at], IntroScreen[at + 1]);
  };
  for (int c = 2; c <= 78; ++c) {
    uint8_t ch = uint8_t(ScrollText[size_t(c - 2)]);
    EXPECT_EQ(cell(c, 21), (std::pair<uint8_t, uint8_t>(ch, ScrollColour(ch)))) << c;
  }
  EXPECT_EQ(cell(68, 25), (std::pair<uint8_t, uint8_t>('|', 0x0F)));
  EXPECT_EQ(cell(79, 25), (std::pair<uint8_t, uint8_t>('/', 0x0F)));
  for (int c = 69; c <= 78; ++c) EXPECT_EQ(cell(c, 25).first, ' ') << c;
  EXPECT_EQ(ScrollText.size(), 254u);
  EXPECT_EQ(MarqueeText, ".... Hit any key to Quit to DOS ...");
  struct Colour {
    uint8_t character, scroll, marquee;
  } colours[] = {{'a', 0x4F, 7}, {'z', 0x4F, 7}, {'A', 0x47, 8}, {'Z', 0x47, 8}, {'0', 0x47, 8},
                 {'9', 0x47, 8}, {' ', 0x40, 8}, {'.', 0x40, 8}, {'~', 0x40, 7}, {0xC4, 0x40, 7}};
  for (const auto& c : colours) {
    EXPECT_EQ(ScrollColour(c.character), c.scroll) << int(c.character);
    EXPECT_EQ(MarqueeColour(c.character), c.marquee) << int(c.character);
  }
}

TEST_F(IntroTest, SpinnerSequence) {
  StartIntro();
  const uint8_t want[] = {'|', '/', 0xC4, '\\', '|', '/', 0xC4, '\\', '|'};
  for (size_t i = 0; i < std::size(want); ++i) {
    AnimateLanes();
    for (int column : {68, 79}) {
      // The very first write lands on column 68, where the start put the
      // cursor: column 79 keeps the picture's "/" for that frame.
      uint8_t shown = i == 0 && column == 79 ? '/' : want[i];
      EXPECT_EQ(console_.Cell(column, 25).character, shown)
          << "frame " << i + 1 << " col " << column;
      EXPECT_EQ(console_.Cell(column, 25).attribute, 0x0F);
    }
    EXPECT_EQ(console_.Cell(80, 25).character, ' ');  // nothing lands behind the right spinner
    EXPECT_EQ(console_.WhereX(), 79);
  }
}

// The marquee pans right after showing characters 26-35 and back after
// showing 1-10; in between the lane always holds ten characters in a row.
TEST_F(IntroTest, MarqueeTurnsAtBothEnds) {
  StartIntro();
  std::vector<std::pair<int, std::string>> turns;
  MarqueeDirection direction = Animation.marqueeDirection;
  for (int frame = 1; frame <= 4 * 140; ++frame) {
    AnimateLanes();
    std::string lane = Row(25, 69, 78);
    if (frame >= 4 * 10 && Animation.frame == 1) {
      EXPECT_NE(MarqueeText.find(lane), std::string::npos) << "frame " << frame << ": " << lane;
    }
    if (Animation.marqueeDirection != direction) {
      direction = Animation.marqueeDirection;
      turns.emplace_back(frame, lane);
    }
  }
  ASSERT_GE(turns.size(), 2u);
  EXPECT_EQ(turns[0].second, std::string(MarqueeText.substr(25, 10)));
  EXPECT_EQ(turns[1].second, std::string(MarqueeText.substr(0, 10)));
  EXPECT_EQ(turns[0].first, 1 + 4 * 33);  // characters 2 to 35: 34 moves
  EXPECT_EQ(turns[1].first, 1 + 4 * 58);  // characters 25 down to 1: 25 more
  for (int c = 69; c <= 78; ++c) {
    uint8_t ch = console_.Cell(c, 25).character;
    EXPECT_EQ(console_.Cell(c, 25).attribute, MarqueeColour(ch)) << c;
  }
}

// The lane moves every eighth frame; the 177th step shows the text's last
// character and the 178th starts over with its first.
TEST_F(IntroTest, ScrollLaneWrapsAfter177Steps) {
  StartIntro();
  Frames(1);
  EXPECT_EQ(Row(21, 2, 78), std::string(ScrollText.substr(1, 77)));
  Frames(8 * 176);
  EXPECT_EQ(Animation.scrollPosition, 1);
  EXPECT_EQ(Row(21, 2, 78), std::string(ScrollText.substr(177, 77)));
  Frames(7);
  EXPECT_EQ(Row(21, 2, 78), std::string(ScrollText.substr(177, 77)));  // no step in between
  Frames(1);
  EXPECT_EQ(Row(21, 2, 78), std::string(ScrollText.substr(178, 76)) + ScrollText[0]);
  for (int c = 2; c <= 78; ++c) {
    uint8_t ch = console_.Cell(c, 21).character;
    EXPECT_EQ(console_.Cell(c, 21).attribute, ScrollColour(ch)) << c;
  }
  EXPECT_EQ(console_.Cell(1, 21).character, 0xBA);  // the frame stays
  EXPECT_EQ(console_.Cell(79, 21).character, 0xBA);
}

TEST(IntroLine, BresenhamTable) {
  using Points = std::vector<std::pair<int, int>>;
  struct Case {
    int x0, y0, x1, y1;
    Points points;
  } cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {2, 2, 0, 0, {{2, 2}, {1, 1}, {0, 0}}},
      {5, 5, 5, 5, {{5, 5}}},
      {39, 12, 42, 12, {{39, 12}, {40, 12}, {41, 12}, {42, 12}}},
      {39, 12, 39, 9, {{39, 12}, {39, 11}, {39, 10}, {39, 9}}},
      {39, 12, 35, 10, {{39, 12}, {38, 11}, {37, 11}, {36, 10}, {35, 10}}},
  };
  for (const auto& c : cases) {
    Points got;
    DrawLine(c.x0, c.y0, c.x1, c.y1, [&](int x, int y) { got.emplace_back(x, y); });
    EXPECT_EQ(got, c.points) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
  }
  // Every line of the sweep is unbroken and ends where it should.
  for (int x = 0; x <= 79; ++x) {
    for (int y : {0, 24}) {
      Points got;
      DrawLine(39, 12, x, y, [&](int px, int py) { got.emplace_back(px, py); });
      ASSERT_EQ(got.back(), std::make_pair(x, y));
      ASSERT_EQ(got.size(), size_t(std::max(std::abs(x - 39), std::abs(y - 12)) + 1));
      for (size_t i = 1; i < got.size(); ++i) {
        ASSERT_LE(std::abs(got[i].first - got[i - 1].first), 1);
        ASSERT_LE(std::abs(got[i].second - got[i - 1].second), 1);
      }
    }
  }
}

// A key already waiting in the first frame: that frame is played, the key
// is taken, and the wipe still sweeps all 210 lines.
TEST_F(IntroTest, KeyInTheFirstFrameGetsTheFullWipe) {
  keyboard_.TypeExtended(0x48);  // an arrow key: 0 and its scan code
  StartIntro();
  AnimateUntilKey();
  EXPECT_EQ(Animation.frame, 1);
  EXPECT_EQ(clock_.milliseconds, 15u);  // one frame at the 15 ms pace
  EXPECT_FALSE(keyboard_.KeyPressed());

  std::vector<std::pair<int, int>> ends;
  uint64_t retraces = VgaFrameCount();
  Wipe([&](int x, int y) { ends.emplace_back(x, y); });
  ASSERT_EQ(ends.size(), 210u);
  EXPECT_EQ(VgaFrameCount() - retraces, 210u);  // one retrace before each line
  EXPECT_EQ(ends.front(), std::make_pair(0, 0));
  EXPECT_EQ(ends[79], std::make_pair(79, 0));
  EXPECT_EQ(ends[80], std::make_pair(79, 0));
  EXPECT_EQ(ends[105], std::make_pair(79, 24));
  EXPECT_EQ(ends[185], std::make_pair(0, 24));
  EXPECT_EQ(ends.back(), std::make_pair(0, 0));
  // Clockwise around the centre: the angle never turns back.
  double previous = -1e9;
  for (size_t i = 0; i < ends.size(); ++i) {
    double angle = std::atan2(double(ends[i].second - 12), double(ends[i].first - 39));
    if (i > 0 && angle < previous - 1.0) angle += 2 * M_PI;  // past the left, once round
    EXPECT_GE(angle, previous - 1e-9) << i;
    previous = angle;
  }
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(console_.Cell(column, row).character, ' ') << column << "," << row;
      ASSERT_EQ(console_.Cell(column, row).attribute, 7) << column << "," << row;
    }
}

TEST_F(IntroTest, FramesWithoutVgaTake15Ms) {
  StartIntro();
  for (int i = 0; i < 10; ++i) AnimationFrame();
  EXPECT_EQ(clock_.milliseconds, 150u);
}

TEST_F(IntroTest, FramesOnVgaFollowTheDisplay) {
  VgaConfigure(true);
  StartIntro();
  ASSERT_TRUE(HasVga);
  uint64_t frames = VgaFrameCount();
  for (int i = 0; i < 71; ++i) AnimationFrame();
  EXPECT_EQ(VgaFrameCount() - frames, 71u);
  // 70 frame periods of 1/70 s after the first.
  EXPECT_GE(clock_.milliseconds, 999u);
  EXPECT_LE(clock_.milliseconds, 1001u);
  EXPECT_EQ(BarPhase, (std::array<uint16_t, 3>{71, 96, 121}));
}

// The whole program: closing lines, the cursor back, exit status 0.
TEST_F(IntroTest, ClosingLinesReportVga) {
  struct Case {
    bool vga;
    const char* last;
  } cases[] = {{false, "\xFE VGA Detect = FALSE"}, {true, "\xFE VGA Detect = TRUE"}};
  for (const auto& c : cases) {
    VgaConfigure(c.vga);
    keyboard_.Type("q");
    EXPECT_EQ(RunIntro(), 0);
    EXPECT_EQ(HasVga, c.vga);
    EXPECT_FALSE(keyboard_.KeyPressed());
    EXPECT_EQ(Row(7),
              std::string("\xFE This intro looks much better if you have VGA or run it outside of "
                          "DESQview") +
                  std::string(4, ' '));
    EXPECT_EQ(Row(8), "  or similar multi-taskers" + std::string(54, ' '));
    std::string last = c.last;
    EXPECT_EQ(Row(9), last + std::string(80 - last.size(), ' '));
    for (int row = 1; row <= 6; ++row) EXPECT_NE(Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(Row(10), std::string(80, ' '));
    EXPECT_EQ(console_.Cell(1, 9).attribute, 7);
    EXPECT_EQ(console_.CursorShape(), 0x0506);
    EXPECT_EQ(console_.WhereY(), 10);
  }
}

// Nobody at the keyboard (no terminal): one frame, then the wipe and the end.
TEST_F(IntroTest, NoKeyboardEndsAfterOneFrame) {
  keyboard_.SetPresent(false);
  EXPECT_EQ(RunIntro(), 0);
  EXPECT_EQ(Animation.frame, 1);
  EXPECT_EQ(Row(9).substr(0, 20), "\xFE VGA Detect = FALSE");
}

TEST_F(IntroTest, VgaFromColorTerm) {
  struct Case {
    const char* entry;
    bool vga;
  } cases[] = {{"COLORTERM=truecolor", true},
               {"COLORTERM=24bit", true},
               {"COLORTERM=256color", false},
               {"TERM=xterm", false}};
  for (const auto& c : cases) {
    environment_.entries = {c.entry};
    VgaConfigureFromEnvironment();
    EXPECT_EQ(VgaPresent(), c.vga) << c.entry;
    EXPECT_EQ(DetectVga(), c.vga) << c.entry;
  }
}

}  // namespace
}  // namespace zm
