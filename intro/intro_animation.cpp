/*
 * Plays a text-mode intro by writing character and attribute pairs straight into the console's
 * cells. StartIntro must come first: it settles HasVga, which chooses between raster bars and a
 * plain wait, and resets the shared Animation state that AnimateLanes advances frame by frame.
 * Changed cells are shown through PresentScreen, so frames, sweep lines and the closing text each
 * end with that call. RunIntro runs the stages in order: start, frames until a key, wipe, closing
 * lines.
 */
#include "intro/intro_animation.h"

#include <string>

#include "intro/intro_screen.h"
#include "intro/raster_bars.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace zm {

bool HasVga = false;
AnimationState Animation;

namespace {

constexpr uint32_t kFramePauseMs = 15;
constexpr uint8_t kWhite = 15, kLightGrey = 7;
constexpr uint16_t kCursorHidden = 0x2607, kCursorNormal = 0x0506;

Console& Screen() { return *TheMachine().console; }

void SetCursor(uint16_t shape) {
  Registers regs;
  regs.ax = 0x0100;
  regs.cx = shape;
  VideoBios(regs);
}

// Moves the cells first..last of a row one column to the left or right.
void ShiftCells(int row, int first, int last, int by) {
  Console& c = Screen();
  // Both loops start at the end the cells move towards, so each cell is read before it is
  // overwritten. The cell freed at the other end keeps its old content until the caller fills it.
  if (by < 0) {
    for (int x = first; x <= last; ++x) c.Cell(x - 1, row) = c.Cell(x, row);
  } else {
    for (int x = last; x >= first; --x) c.Cell(x + 1, row) = c.Cell(x, row);
  }
}

void PutCell(int column, int row, uint8_t character, uint8_t attribute) {
  ScreenCell& cell = Screen().Cell(column, row);
  cell.character = character;
  cell.attribute = attribute;
}

// Anyone there to press a key? No keyboard, or a hang-up, counts as one.
bool KeyWaiting() {
  Keyboard* keyboard = TheMachine().keyboard;
  // Answering true here is what ends AnimateUntilKey's loop when no key can come.
  if (!keyboard || !keyboard->Present() || HangupRequested()) return true;
  return keyboard->KeyPressed();
}

}  // namespace

bool DetectVga() {
  Registers regs;
  regs.ax = 0x1A00;
  VideoBios(regs);
  return regs.al() == 0x1A && regs.bl() >= 7 && regs.bl() != 0xFF;
}

void StartIntro() {
  HasVga = DetectVga();
  Console& c = Screen();
  c.TextColor(kWhite);
  c.GotoXY(kSpinnerLeftColumn, kMarqueeRow);
  SetCursor(kCursorHidden);
  ResetRasterBars();
  FillSineTable();
  for (int row = 1; row <= kIntroRows; ++row) {
    for (int column = 1; column <= kIntroColumns; ++column) {
      // The picture is stored row by row, two bytes a cell, character first, so row 2 starts at
      // byte kIntroColumns * 2.
      size_t at = size_t((row - 1) * kIntroColumns + (column - 1)) * 2;
      PutCell(column, row, IntroScreen[at], IntroScreen[at + 1]);
    }
  }
  Animation = AnimationState{};
}

void AnimateLanes() {
  Console& c = Screen();
  AnimationState& a = Animation;
  ++a.frame;

  // Both spinner cells: the first write of all lands where the cursor was
  // put at the start, every later one on the right-hand cell.
  uint8_t spin = SpinnerChars[size_t(a.spinner - 1)];
  c.Write(spin);
  c.GotoXY(kSpinnerLeftColumn, kMarqueeRow);
  c.Write(spin);
  c.GotoXY(kSpinnerRightColumn, kMarqueeRow);
  a.spinner = a.spinner % 4 + 1;

  // frame runs 1 to 4, so the lanes move in one frame of four. The scroll lane also needs an odd
  // tick and moves in frames 1, 9, 17 and so on; tick wrapping from 255 to 0 keeps that
  // alternation.
  if (a.frame == 1) {
    ++a.tick;
    uint8_t scrollChar = uint8_t(ScrollText[size_t(a.scrollPosition - 1)]);
    uint8_t marqueeChar = uint8_t(MarqueeText[size_t(a.marqueePosition - 1)]);
    if (a.tick & 1) {
      ShiftCells(kScrollRow, kScrollFirstColumn + 1, kScrollLastColumn, -1);
      PutCell(kScrollLastColumn, kScrollRow, scrollChar, ScrollColour(scrollChar));
      ++a.scrollPosition;
    }
    if (a.marqueeDirection == MarqueeDirection::Leftward) {
      ShiftCells(kMarqueeRow, kMarqueeFirstColumn + 1, kMarqueeLastColumn, -1);
      PutCell(kMarqueeLastColumn, kMarqueeRow, marqueeChar, MarqueeColour(marqueeChar));
    } else {
      ShiftCells(kMarqueeRow, kMarqueeFirstColumn, kMarqueeLastColumn - 1, +1);
      PutCell(kMarqueeFirstColumn, kMarqueeRow, marqueeChar, MarqueeColour(marqueeChar));
    }
    if (a.scrollPosition == int(kScrollTextLength) + 1) a.scrollPosition = 1;
    // The lane pans over the text and back, always ten characters of it.
    if (a.marqueePosition == int(kMarqueeTextLength)) {
      // The lane now shows the last ten characters, so the next one to enter on the left is length
      // - 10: this sets length - 9 and the common step below takes off one. At the other end 10
      // becomes 11 likewise. The text must have at least eleven characters, or the position would
      // fall below 1.
      a.marqueeDirection = MarqueeDirection::Rightward;
      a.marqueePosition = int(kMarqueeTextLength) - 9;
    } else if (a.marqueePosition == 1) {
      a.marqueeDirection = MarqueeDirection::Leftward;
      a.marqueePosition = 10;
    }
    a.marqueePosition += a.marqueeDirection == MarqueeDirection::Leftward ? 1 : -1;
  }
  if (a.frame == 4) a.frame = 0;
}

void AnimationFrame() {
  if (HasVga) {
    BuildRasterTable();
    PlayRasterTable();
  } else if (Clock* clock = TheMachine().clock) {
    clock->Delay(kFramePauseMs);
  }
  AnimateLanes();
  PresentScreen();
}

void AnimateUntilKey() {
  do {
    AnimationFrame();
  } while (!KeyWaiting());
  Keyboard* keyboard = TheMachine().keyboard;
  // KeyWaiting is also true without a keyboard or after a hang-up, so a key is read only if one is
  // really there.
  if (keyboard && keyboard->Present() && keyboard->KeyPressed()) {
    // An extended key is a 0 and its scan code: both are taken.
    if (keyboard->ReadKey() == 0 && keyboard->KeyPressed()) keyboard->ReadKey();
  }
}

void DrawLine(int x0, int y0, int x1, int y1, const std::function<void(int, int)>& plot) {
  int dx = x1 > x0 ? x1 - x0 : x0 - x1;
  int dy = y1 > y0 ? y1 - y0 : y0 - y1;
  int sx = x1 >= x0 ? 1 : -1;
  int sy = y1 >= y0 ? 1 : -1;
  bool alongX = dx > dy;  // equal distances step the vertical axis
  int major = alongX ? dx : dy;
  int minor = alongX ? dy : dx;
  // The sign of decision tells when to step the minor axis. From (0,0) to (4,2) it starts at 2*2 -
  // 4 = 0 and the cells are (0,0), (1,1), (2,1), (3,2), (4,2). A line of no length plots its one
  // cell.
  int decision = 2 * minor - major;
  int x = x0, y = y0;
  for (int i = 0; i <= major; ++i) {
    plot(x, y);
    if (decision >= 0) {
      if (alongX)
        y += sy;
      else
        x += sx;
      decision -= 2 * major;
    }
    decision += 2 * minor;
    if (alongX)
      x += sx;
    else
      y += sy;
  }
}

void Wipe(const std::function<void(int, int)>& onLine) {
  Console& c = Screen();
  const int lastX = c.WindowX2() - c.WindowX1();
  const int lastY = c.WindowY2() - c.WindowY1();
  const int cx = lastX / 2, cy = lastY / 2;
  auto sweepTo = [&](int x, int y) {
    WaitVerticalRetrace();
    if (onLine) onLine(x, y);
    DrawLine(cx, cy, x, y, [&](int px, int py) { PutCell(px + 1, py + 1, ' ', kLightGrey); });
    PresentScreen();
  };
  // Neighbouring loops share a corner, which is swept twice: 80 + 25 + 80 + 25 gives the 210 lines
  // on an 80 by 25 window.
  for (int x = 0; x <= lastX; ++x) sweepTo(x, 0);
  for (int y = 0; y <= lastY; ++y) sweepTo(lastX, y);
  for (int x = lastX; x >= 0; --x) sweepTo(x, lastY);
  for (int y = lastY; y >= 0; --y) sweepTo(0, y);
}

void ClosingLines() {
  Console& c = Screen();
  c.ClrScr();
  c.TextColor(kLightGrey);
  c.WriteLn("The Night Owl BBS  -  eight nodes, open all night long");
  c.WriteLn("Sysop Orville Strix, co-sysop Barney Tyto");
  c.WriteLn("Data +1-555-0142 and +1-555-0143, telnet nightowl.example.org");
  c.WriteLn("OwlNet 7:700/1  -  NiteNet 92:311/4");
  c.WriteLn("Archives shown by the Zomrel door");
  c.WriteLn("Intro picture, code and bars by the Night Owl crew");
  c.WriteLn("\xFE This intro looks much better if you have VGA or run it outside of DESQview");
  c.WriteLn("  or similar multi-taskers");
  c.WriteLn(std::string("\xFE VGA Detect = ") + (HasVga ? "TRUE" : "FALSE"));
  SetCursor(kCursorNormal);
  PresentScreen();
}

int RunIntro() {
  StartIntro();
  // Shows the still picture before the first frame's bars or wait.
  PresentScreen();
  AnimateUntilKey();
  Wipe();
  ClosingLines();
  return 0;
}

}  // namespace zm
