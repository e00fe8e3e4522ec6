/*
 * Moves three colour bars by building a table of scan line colours and playing it into palette
 * entry 0 in step with the beam. FillSineTable and ResetRasterBars must run before the first
 * BuildRasterTable, which also advances BarPhase; PlayRasterTable only reads the result.
 */
#include "intro/raster_bars.h"

#include <cmath>
#include <numbers>

#include "platform/vga.h"

namespace zm {

std::array<int16_t, kSineSteps> SineTable{};
std::array<uint16_t, 3> BarPhase{};
std::array<std::array<uint8_t, 3>, kRasterLines> RasterTable{};

void FillSineTable() {
  for (size_t i = 0; i < kSineSteps; ++i) {
    double product = 86.0 * std::sin(2.0 * std::numbers::pi * double(i) / 255.0);
    SineTable[i] = int16_t(86 + std::lround(product));  // lround: halves away from zero
  }
}

void ResetRasterBars() {
  for (auto& line : RasterTable) line = {0, 0, 0};
  BarPhase = {0, 25, 50};
}

void BuildRasterTable() {
  for (auto& line : RasterTable) line = {0, 0, 0};
  for (size_t n = 0; n < 3; ++n) {
    size_t top = size_t(SineTable[BarPhase[n] % kSineSteps]);
    for (int j = 0; j < kBarEdge; ++j) {
      RasterTable[top + size_t(j)][n] = uint8_t(j);
      RasterTable[top + kBarEdge + size_t(j)][n] = uint8_t(kBarEdge - 1 - j);
    }
    // 255 wraps to 1 rather than 0, since entries 0 and 255 hold the same height.
    BarPhase[n] = uint16_t(BarPhase[n] % 255 + 1);
  }
}

void WaitVerticalRetrace() {
  while (PortIn(kVgaInputStatus) & kVgaStatusRetrace) {
  }
  while (!(PortIn(kVgaInputStatus) & kVgaStatusRetrace)) {
  }
}

void PlayRasterTable() {
  // Everything is computed beforehand: per line only the port writes and
  // the two status polls remain, in time for each horizontal blanking.
  DisableInterrupts();
  WaitVerticalRetrace();
  for (const auto& line : RasterTable) {
    PortOut(kVgaDacWriteIndex, 0);
    PortOut(kVgaDacData, line[0]);
    PortOut(kVgaDacData, line[1]);
    // The DAC takes a colour on its third byte, so blue is held back until blanking begins.
    while (PortIn(kVgaInputStatus) & kVgaStatusBlanking) {
    }
    while (!(PortIn(kVgaInputStatus) & kVgaStatusBlanking)) {
    }
    PortOut(kVgaDacData, line[2]);
  }
  EnableInterrupts();
}

}  // namespace zm
