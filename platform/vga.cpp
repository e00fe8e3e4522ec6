#include "platform/vga.h"

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/machine.h"

namespace zm {

namespace {

struct VgaState {
  bool configured = false;
  bool present = false;
  // The beam: scan line and step (0 drawing, 1 horizontal blanking).
  int line = 0;
  int step = 0;
  // The DAC: write index, the component being written, the colour so far.
  uint8_t index = 0;
  int component = 0;
  uint8_t pending[3] = {0, 0, 0};
  std::array<VgaColour, 256> palette{};
  // Colour 0 of each drawn line of the frame the beam is in, and the last
  // complete frame.
  std::array<VgaColour, kVgaDrawnLines> drawing{};
  std::array<VgaColour, kVgaDrawnLines> last{};
  uint64_t frames = 0;
  // Pace of the completed frames on the machine's clock, in microseconds.
  uint64_t nextFrameAt = 0;
  bool paced = false;
};

VgaState& State() {
  static VgaState state;
  return state;
}

bool TerminalShowsTrueColour() {
  Environment* env = TheMachine().environment;
  std::string value = env ? env->Get("COLORTERM") : std::string();
  return value == "truecolor" || value == "24bit";
}

VgaState& Adapter() {
  VgaState& s = State();
  if (!s.configured) VgaConfigureFromEnvironment();
  return s;
}

// Holds the program to the display's refresh: each completed frame takes
// its 1/70 s of the machine's clock. A program that fell far behind (a
// slow terminal) starts a fresh count instead of racing to catch up.
void PaceFrame(VgaState& s) {
  Clock* clock = TheMachine().clock;
  if (!clock) return;
  uint64_t now = clock->Milliseconds() * 1000u;
  if (!s.paced || now > s.nextFrameAt + 4 * uint64_t(kVgaFrameMicroseconds)) {
    s.paced = true;
    s.nextFrameAt = now + kVgaFrameMicroseconds;
    return;
  }
  if (now < s.nextFrameAt) {
    uint64_t waitUs = s.nextFrameAt - now;
    clock->Delay(uint32_t((waitUs + 999) / 1000));
  }
  s.nextFrameAt += kVgaFrameMicroseconds;
}

void StepBeam(VgaState& s) {
  if (++s.step < 2) return;
  s.step = 0;
  if (++s.line >= kVgaFrameLines) s.line = 0;
  if (s.line < kVgaDrawnLines) s.drawing[size_t(s.line)] = s.palette[0];
  if (s.line == kVgaRetraceLine) {
    s.last = s.drawing;
    ++s.frames;
    PaceFrame(s);
  }
}

uint8_t Status(const VgaState& s) {
  uint8_t status = 0;
  if (s.line >= kVgaDrawnLines || s.step == 1) status |= kVgaStatusBlanking;
  if (s.line >= kVgaRetraceLine && s.line < kVgaRetraceLine + kVgaRetraceLines)
    status |= kVgaStatusRetrace;
  return status;
}

}  // namespace

void VgaConfigure(bool present) {
  VgaState& s = State();
  s = VgaState{};
  s.configured = true;
  s.present = present;
}

void VgaConfigureFromEnvironment() { VgaConfigure(TerminalShowsTrueColour()); }

bool VgaPresent() { return Adapter().present; }

void VideoBios(Registers& regs) {
  VgaState& s = Adapter();
  if (regs.ax == 0x1A00) {
    if (!s.present) return;
    regs.set_al(0x1A);
    regs.bx = 0x0008;  // active display: VGA, colour; no alternate
    return;
  }
  if (regs.ah() == 0x01) {
    if (Console* console = TheMachine().console)
      console->SetCursorShape(uint8_t(regs.cx >> 8), uint8_t(regs.cx & 0xFF));
  }
}

uint8_t PortIn(uint16_t port) {
  VgaState& s = Adapter();
  if (port != kVgaInputStatus) return 0xFF;
  StepBeam(s);
  return Status(s);
}

void PortOut(uint16_t port, uint8_t value) {
  VgaState& s = Adapter();
  if (port == kVgaDacWriteIndex) {
    s.index = value;
    s.component = 0;
    return;
  }
  if (port != kVgaDacData) return;
  s.pending[s.component++] = value & 0x3F;
  if (s.component < 3) return;
  s.component = 0;
  VgaColour colour{s.pending[0], s.pending[1], s.pending[2]};
  s.palette[s.index] = colour;
  // Colour 0 changed while a line is being drawn: the rest of that line
  // shows it; during the blanking it shows from the next line on.
  if (s.index == 0 && s.line < kVgaDrawnLines && s.step == 0) s.drawing[size_t(s.line)] = colour;
  ++s.index;
}

void DisableInterrupts() {}
void EnableInterrupts() {}

uint64_t VgaFrameCount() { return Adapter().frames; }

const std::array<VgaColour, kVgaDrawnLines>& VgaLastFrame() { return Adapter().last; }

bool VgaRowBackground(int row, uint8_t& red, uint8_t& green, uint8_t& blue) {
  const VgaState& s = Adapter();
  if (!s.present || row < 1 || row > kVgaDrawnLines / kVgaLinesPerTextRow) return false;
  unsigned r = 0, g = 0, b = 0;
  for (int i = 0; i < kVgaLinesPerTextRow; ++i) {
    const VgaColour& c = s.last[size_t(row - 1) * size_t(kVgaLinesPerTextRow) + size_t(i)];
    r += c.red;
    g += c.green;
    b += c.blue;
  }
  // Mean of 16 values of 0-63, scaled to 0-255 with rounding.
  auto scale = [](unsigned sum) { return uint8_t((sum * 255 + 63 * 8) / (63 * 16)); };
  red = scale(r);
  green = scale(g);
  blue = scale(b);
  return true;
}

}  // namespace zm
