/*
 * Asks each candidate multitasker whether it is there, through software interrupts, and then
 * yields processor time and reports a name and version in the way that suits the one found.
 * DetectMultitasker leaves its finding in MultitaskerKind and the other public functions switch on
 * it, so it must run first; until then they act as under plain DOS. A version travels as one
 * 16-bit number, major in the high byte and minor in the low byte, which MultitaskerName splits
 * into text.
 */
#include "common/multitasker.h"

#include <cstring>

#include "common/util.h"
#include "platform/interrupts.h"
#include "platform/machine.h"

namespace zm {

uint8_t MultitaskerKind = kNoMultitasker;

namespace {

Registers Call(uint8_t number, Registers regs) {
  TheMachine().interrupts->Intr(number, regs);
  return regs;
}

Registers With(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  return regs;
}

// CX and DX spell "DESQ", which is no valid date for this set-date function: plain DOS refuses
// with AL = FFh, DESQview answers with its version in BX.
Registers DesqViewProbe() { return Call(0x21, With(0x2B01, 0, 0x4445, 0x5351)); }
Registers TopViewProbe() { return Call(0x15, With(0x1022, 0)); }
Registers DosVersion() { return Call(0x21, With(0x3000)); }
Registers WindowsEnhancedProbe() { return Call(0x2F, With(0x1600)); }

bool DesqViewPresent() {
  Registers r = DesqViewProbe();
  // 021Ah is version 2.26 (1Ah = 26); an older DESQview fails here and is left to the TopView
  // probe.
  return r.al() != 0xFF && r.bx >= 0x021A;
}

bool TopViewPresent() { return TopViewProbe().bx != 0; }
bool Os2Present() { return DosVersion().al() == 20; }

bool WindowsEnhancedPresent() {
  uint8_t al = WindowsEnhancedProbe().al();
  // 00h and 80h mean that enhanced mode is not running, 01h and FFh stand for Windows/386 2.x;
  // other values are the major version.
  return al != 0x00 && al != 0x01 && al != 0x80 && al != 0xFF;
}

bool DoubleDosPresent() {
  uint8_t al = Call(0x21, With(0xF400)).al();
  return al == 1 || al == 2;
}

bool WindowsStandardPresent() { return Call(0x2F, With(0x4680)).ax == 0; }

bool TaskSwitcherPresent() {
  Registers regs = With(0x4B02, 0);
  // Cleared first, so that a nonzero ES:DI afterwards is the switcher's answer.
  regs.es = 0;
  regs.di = 0;
  Registers r = Call(0x2F, regs);
  return (r.es != 0 || r.di != 0) && r.ax == 0;
}

// MultiDos Plus leaves its name just in front of its int 15h handler.
bool MultiDosPresent() {
  Registers vector = Call(0x21, With(0x3515));
  uint8_t mark[5] = {};
  TheMachine().interrupts->ReadMemory(vector.es, uint16_t(vector.bx - 5), mark, 5);
  return std::memcmp(mark, "MDOS+", 5) == 0;
}

bool VmixPresent() { return Call(0x15, With(0x0000)).dx == 0x0798; }
bool WindowsNtPresent() { return DosVersion().al() == 30; }

}  // namespace

void DetectMultitasker() {
  struct Probe {
    bool (*present)();
    uint8_t code;
  };
  // The first match wins, so the order counts: DESQview also answers TopView's calls and has to be
  // asked before it.
  static const Probe probes[] = {
      {DesqViewPresent, kDesqView},
      {TopViewPresent, kTopView},
      {Os2Present, kOs2},
      {WindowsEnhancedPresent, kWindowsEnhanced},
      {DoubleDosPresent, kDoubleDos},
      {WindowsStandardPresent, kWindowsStandard},
      {TaskSwitcherPresent, kDos5TaskSwitcher},
      {MultiDosPresent, kMultiDosPlus},
      {VmixPresent, kVmix},
      {WindowsNtPresent, kWindowsNt},
  };
  MultitaskerKind = kNoMultitasker;
  for (const Probe& probe : probes) {
    if (probe.present()) {
      MultitaskerKind = probe.code;
      return;
    }
  }
}

// On the Linux machine the DOS idle call blocks until input may be waiting,
// so an idle door uses no processor time.
void ReleaseTimeSlice() {
  switch (MultitaskerKind) {
    case kNoMultitasker:
    case kWindowsStandard:
    case kDos5TaskSwitcher:
    case kVmix:
      Call(0x28, Registers{});
      return;
    case kDesqView:
      Call(0x15, With(0x1000));
      return;
    case kTopView:
      // 101Ah switches to the system's stack and 1025h back to the program's; the pause has to
      // stay between them.
      Call(0x15, With(0x101A));
      Call(0x15, With(0x1000));
      Call(0x15, With(0x1025));
      return;
    case kOs2:
    case kWindowsEnhanced:
      Call(0x2F, With(0x1680));
      return;
    case kDoubleDos:
      Call(0xF4, With(0x0005));
      return;
    case kMultiDosPlus:
      Call(0x15, With(0x0000));
      return;
    default:
      return;
  }
}

uint16_t MultitaskerVersion() {
  switch (MultitaskerKind) {
    case kDesqView:
      return DesqViewProbe().bx;
    case kTopView: {
      uint16_t bx = TopViewProbe().bx;
      // These answers do not tell which program it is; version 0 makes MultitaskerName list the
      // candidates.
      if (bx == 0x0001 || bx == 0x0A01) return 0;
      // TopView puts the major number in the low byte, so the bytes are swapped: 0A02h becomes
      // 020Ah, 2.10.
      return uint16_t((bx << 8) | (bx >> 8));
    }
    case kOs2: {
      Registers r = DosVersion();
      // OS/2 reports ten times its version: 20.30 gives (20 * 256 + 30) / 10 = 515 = 0203h, shown
      // as 2.3.
      return uint16_t((r.al() * 256u + r.ah()) / 10u);
    }
    case kWindowsEnhanced: {
      Registers r = WindowsEnhancedProbe();
      return uint16_t(r.al() * 256u + r.ah());
    }
    case kVmix:
      return Call(0x15, With(0x0000)).ax;
    default:
      return 0;
  }
}

void MultitaskerName(std::string& text) {
  uint16_t version = MultitaskerVersion();
  std::string hi = IntToStr(version >> 8), lo = IntToStr(version & 0xFF);
  switch (MultitaskerKind) {
    case kDesqView:
      text = "DESQview v" + hi + "." + lo;
      return;
    case kTopView:
      text = version ? "TopView v" + hi + "." + lo
                     : "TaskView, DESQview 2.00-2.25, OmniView, or Compatible";
      return;
    case kOs2:
      text = "OS/2 v" + hi + "." + lo;
      return;
    case kWindowsEnhanced:
      text = "Windows v3." + lo + " in Enhanced Mode";
      return;
    case kDoubleDos:
      text = "DoubleDOS";
      return;
    case kWindowsStandard:
      text = "Windows 2.xx or 3.x in Real or Standard Mode";
      return;
    case kDos5TaskSwitcher:
      text = "DOS 5.0 Task Switcher or Compatible";
      return;
    case kMultiDosPlus:
      text = "MultiDos Plus";
      return;
    case kVmix:
      text = "VMiX v" + hi + "." + lo;
      return;
    case kWindowsNt:
      text = "Windows NT";
      return;
    default:
      text = "DOS (No Supported MultiTasker)";
      return;
  }
}

}  // namespace zm
