// Which multitasker the program runs under, and the time-slice release.
#pragma once
#include <cstdint>
#include <string>

namespace zm {

enum MultitaskerCode : uint8_t {
  kNoMultitasker = 0,
  kDesqView = 1,
  kTopView = 2,
  kOs2 = 3,
  kWindowsEnhanced = 4,
  kDoubleDos = 5,
  kWindowsStandard = 6,
  kDos5TaskSwitcher = 7,
  kMultiDosPlus = 8,
  kVmix = 9,
  kWindowsNt = 10,
};

extern uint8_t MultitaskerKind;
void DetectMultitasker();
void ReleaseTimeSlice();
uint16_t MultitaskerVersion();
void MultitaskerName(std::string& text);

}  // namespace zm
