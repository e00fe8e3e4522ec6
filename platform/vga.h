// A small VGA stand-in for the intro: the video BIOS calls it makes
// (display combination 1A00h, cursor shape 01h), the DAC colour registers
// (index at 3C8h, red, green, blue at 3C9h) and input status register 1 at
// 3DAh. The status register follows a simulated beam that moves one step per
// read: 449 scan lines a frame, 400 of them drawn, each drawn line a drawing
// step (bit 0 clear) and a horizontal blanking step (bit 0 set), the
// vertical retrace (bit 3) two lines into the blank. When the beam reaches
// the vertical retrace, the frame is complete and the stand-in holds the
// program to the display's 70 frames a second on the machine's clock.
//
// The adapter is a VGA when the host terminal shows 24-bit colour
// (COLORTERM is "truecolor" or "24bit"); otherwise it is a plain colour
// adapter with the same status register but no display combination call,
// and colour writes show nothing.
#pragma once
#include <array>
#include <cstdint>

#include "platform/interrupts.h"

namespace zm {

constexpr uint16_t kVgaDacWriteIndex = 0x3C8;
constexpr uint16_t kVgaDacData = 0x3C9;
constexpr uint16_t kVgaInputStatus = 0x3DA;
constexpr uint8_t kVgaStatusBlanking = 0x01;  // not drawing (any blanking)
constexpr uint8_t kVgaStatusRetrace = 0x08;   // vertical retrace

constexpr int kVgaDrawnLines = 400;
constexpr int kVgaFrameLines = 449;
constexpr int kVgaRetraceLine = 412;  // first line of the vertical retrace
constexpr int kVgaRetraceLines = 2;
constexpr int kVgaLinesPerTextRow = 16;
constexpr uint32_t kVgaFrameMicroseconds = 14286;  // 70 frames a second

struct VgaColour {
  uint8_t red = 0, green = 0, blue = 0;  // 0-63, as the DAC takes them
  bool operator==(const VgaColour&) const = default;
};

// Chooses the adapter: a VGA or not. Resets beam, palette and pace.
void VgaConfigure(bool present);
// The same from COLORTERM in the machine's environment, which is what the
// first use of the adapter does when nothing chose before.
void VgaConfigureFromEnvironment();
bool VgaPresent();

// Video BIOS (int 10h): AX=1A00h answers AL=1Ah, BL=08h (VGA with colour
// display) on a VGA and leaves the registers alone otherwise; AH=01h sets
// the console's cursor shape from CH (start line) and CL (end line).
void VideoBios(Registers& regs);

// Port input and output. Reading 3DAh moves the beam one step.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
// The intro plays a frame with interrupts off; here there is nothing to
// hold off, so these only mark the stretch.
void DisableInterrupts();
void EnableInterrupts();

// ----- what the presenter asks ---------------------------------------------

// Frames completed since the adapter was configured.
uint64_t VgaFrameCount();
// Colour 0 of every drawn scan line of the last completed frame.
const std::array<VgaColour, kVgaDrawnLines>& VgaLastFrame();
// The colour in which a presenter paints the black background of text row
// `row` (1-25): the mean of its 16 scan lines in the last completed frame,
// 0-255 per component. False when there is no VGA (paint black as black).
bool VgaRowBackground(int row, uint8_t& red, uint8_t& green, uint8_t& blue);

}  // namespace zm
