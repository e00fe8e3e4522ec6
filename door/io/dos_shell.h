// The sysop's DOS shell with the local screen saved and restored.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "door/io/input.h"

namespace zm {

// The cells of the saved window (character, attribute) as video memory
// holds them, then its corners x1, y1, x2, y2.
constexpr size_t kSavedCellBytes = 4000;
using ScreenSaveBuffer = std::array<uint8_t, kSavedCellBytes + 4>;
extern ScreenSaveBuffer ScreenSave;
// Segment of text video memory: B000h in mode 7, B800h otherwise; worked out
// again at every save and restore.
extern uint16_t VideoSegment;

void SaveWindow(ScreenSaveBuffer& buf, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void RestoreWindow(const ScreenSaveBuffer& buf);
void RunShell(const std::string& prompt);
void DosShell(const std::string& prompt, const TextWindow& window);

}  // namespace zm
