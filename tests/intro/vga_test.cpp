// The VGA stand-in the intro runs on (BIOS calls, the status register's
// simulated beam, colour 0 per scan line, the pace) and the intro's
// presenter that paints the bars behind the black cells.
#include <gtest/gtest.h>

#include <string>

#include "intro/intro_presenter.h"
#include "intro/raster_bars.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "tests/support/machine_scope.h"
#include "tests/support/stand_ins.h"

namespace zm {
namespace {

class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope_.Install(Machine{.console = &console_, .clock = &clock_});
    VgaConfigure(true);
  }
  void TearDown() override { VgaConfigure(false); }

  // Plays a table whose first 299 lines are `colour` and the last black.
  void PlayFrame(std::array<uint8_t, 3> colour) {
    for (auto& line : RasterTable) line = colour;
    RasterTable[299] = {0, 0, 0};
    PlayRasterTable();
    WaitVerticalRetrace();  // the frame is complete at the next retrace
  }

  MachineScope scope_;
  IntroConsole console_{-1};
  ScriptedClock clock_;
};

TEST_F(VgaTest, BiosCalls) {
  struct Case {
    bool vga;
    uint16_t ax, bx;
  } cases[] = {{true, 0x1A1A, 0x0008}, {false, 0x1A00, 0x1234}};
  for (const auto& c : cases) {
    VgaConfigure(c.vga);
    Registers regs;
    regs.ax = 0x1A00;
    regs.bx = 0x1234;
    VideoBios(regs);
    EXPECT_EQ(regs.ax, c.ax) << c.vga;
    EXPECT_EQ(regs.bx, c.bx) << c.vga;
  }
  Registers cursor;
  cursor.ax = 0x0100;
  cursor.cx = 0x2607;
  VideoBios(cursor);
  EXPECT_EQ(console_.CursorShape(), 0x2607);
}

// One frame of reads: 449 lines of two steps, 400 of them drawn, the
// vertical retrace two lines long.
TEST_F(VgaTest, StatusRegisterFollowsTheBeam) {
  WaitVerticalRetrace();
  int reads = 0, drawing = 0, retrace = 0;
  uint64_t frames = VgaFrameCount();
  while (VgaFrameCount() == frames) {
    uint8_t status = PortIn(kVgaInputStatus);
    ++reads;
    if (!(status & kVgaStatusBlanking)) ++drawing;
    if (status & kVgaStatusRetrace) {
      ++retrace;
      EXPECT_TRUE(status & kVgaStatusBlanking);
    }
  }
  EXPECT_EQ(reads, 2 * kVgaFrameLines);
  EXPECT_EQ(drawing, kVgaDrawnLines);
  EXPECT_EQ(retrace, 2 * kVgaRetraceLines);
  EXPECT_EQ(PortIn(0x3C0), 0xFF);  // other ports answer nothing
}

// Each entry of the table reaches colour 0 in the blanking before its line.
TEST_F(VgaTest, PlaybackSetsColourZeroPerScanLine) {
  FillSineTable();
  ResetRasterBars();
  BuildRasterTable();
  PlayRasterTable();
  WaitVerticalRetrace();
  const auto& frame = VgaLastFrame();
  EXPECT_EQ(frame[0], (VgaColour{0, 0, 0}));
  for (size_t k = 0; k + 1 < kRasterLines; ++k) {
    VgaColour want{RasterTable[k][0], RasterTable[k][1], RasterTable[k][2]};
    ASSERT_EQ(frame[k + 1], want) << "entry " << k;
  }
  for (size_t line = kRasterLines; line < kVgaDrawnLines; ++line)
    ASSERT_EQ(frame[line], (VgaColour{0, 0, 0})) << line;
}

TEST_F(VgaTest, DacTakesThreeComponentsAndMovesOn) {
  PortOut(kVgaDacWriteIndex, 0);
  PortOut(kVgaDacData, 0x7F);  // only six bits count
  PortOut(kVgaDacData, 20);
  PortOut(kVgaDacData, 30);
  PortOut(kVgaDacData, 1);  // colour 1 now: colour 0 stays
  PortOut(kVgaDacData, 2);
  PortOut(kVgaDacData, 3);
  WaitVerticalRetrace();
  WaitVerticalRetrace();
  EXPECT_EQ(VgaLastFrame()[200], (VgaColour{63, 20, 30}));
}

TEST_F(VgaTest, RowBackgroundIsTheMeanOfItsScanLines) {
  PlayFrame({63, 0, 0});
  struct Case {
    int row;
    uint8_t red;
  } cases[] = {{1, 239}, {2, 255}, {18, 255}, {19, 191}, {20, 0}, {25, 0}};
  for (const auto& c : cases) {
    uint8_t r = 1, g = 1, b = 1;
    ASSERT_TRUE(VgaRowBackground(c.row, r, g, b)) << c.row;
    EXPECT_EQ(r, c.red) << c.row;
    EXPECT_EQ(g, 0) << c.row;
    EXPECT_EQ(b, 0) << c.row;
  }
  uint8_t r, g, b;
  EXPECT_FALSE(VgaRowBackground(0, r, g, b));
  EXPECT_FALSE(VgaRowBackground(26, r, g, b));
  VgaConfigure(false);
  EXPECT_FALSE(VgaRowBackground(2, r, g, b));
}

// The display's 70 frames a second on the machine's clock; a program that
// fell far behind starts a fresh count instead of racing.
TEST_F(VgaTest, FramesArePaced) {
  WaitVerticalRetrace();
  uint64_t start = clock_.milliseconds;
  for (int i = 0; i < 70; ++i) WaitVerticalRetrace();
  EXPECT_NEAR(double(clock_.milliseconds - start), 1000.0, 1.0);
  clock_.milliseconds += 5000;  // a long stall
  WaitVerticalRetrace();
  start = clock_.milliseconds;
  for (int i = 0; i < 7; ++i) WaitVerticalRetrace();
  EXPECT_NEAR(double(clock_.milliseconds - start), 100.0, 1.0);
}

// Black cells take the bar colour of their row; other backgrounds and all
// cells without a VGA keep the terminal's own colours.
TEST_F(VgaTest, PresenterPaintsBlackBackgrounds) {
  console_.Cell(1, 2) = {'A', 0x07};
  console_.Cell(2, 2) = {'B', 0x47};
  console_.Cell(3, 2) = {'C', 0x8F};
  PlayFrame({63, 0, 0});
  std::string first = console_.Render();
  EXPECT_NE(first.find("\x1b[2;1H\x1b[0;37;48;2;255;0;0mA\x1b[0;37;41mB\x1b[0;97;48;2;255;0;0;5mC"),
            std::string::npos);
  EXPECT_EQ(console_.Render(), "");  // nothing changed, nothing sent

  PlayFrame({0, 0, 63});
  std::string second = console_.Render();
  EXPECT_NE(second.find("\x1b[0;37;48;2;0;0;255mA"), std::string::npos);
  EXPECT_EQ(second.find('B'), std::string::npos);  // red behind B: unchanged

  VgaConfigure(false);
  std::string plain = console_.Render();
  EXPECT_EQ(plain.find("\x1b[0;37;40m"),
            0u + plain.find("\x1b[1;1H") + 6);  // whole screen on black
  EXPECT_NE(plain.find("\x1b[2;1HA"), std::string::npos);
  EXPECT_EQ(plain.find("48;2"), std::string::npos);
}

}  // namespace
}  // namespace zm
