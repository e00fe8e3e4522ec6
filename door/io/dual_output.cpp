#include "door/io/dual_output.h"

#include "common/multitasker.h"
#include "door/io/ansi.h"
#include "platform/clock.h"
#include "platform/fossil.h"
#include "platform/machine.h"

namespace zm {

CommunicationsState Comms;

namespace {

// A modem normally drops carrier within a second of DTR going low; one that
// never does must not hold the sysop's hang-up key for ever.
constexpr int kHangUpTries = 100;
constexpr uint32_t kHangUpDelayMs = 20;

FossilDriver* Fossil() { return TheMachine().fossil; }

bool CarrierIn(uint16_t status) { return (status & 0xFF & Comms.CarrierMask) != 0; }

// The characters of s in order while Comms.ComStatus stays 0. A driver with the
// block write takes runs of them at once; whatever it does not take (no
// room, no carrier) goes through ComSendChar, which waits for room or
// reports the lost carrier, so the result is that of one call per byte.
void SendChars(std::string_view text) {
  std::string plain;
  if (!Comms.CallerColors) plain = WithoutColorCodes(text);
  std::string_view s = Comms.CallerColors ? text : std::string_view(plain);
  FossilDriver* f = Fossil();
  const uint8_t* data = reinterpret_cast<const uint8_t*>(s.data());
  size_t done = 0;
  while (done < s.size()) {
    if (f) done += f->WriteBlock(Comms.ComPort, data + done, s.size() - done);
    if (done >= s.size()) return;
    ComSendChar(data[done]);
    if (Comms.ComStatus != 0) return;  // the rest of the string is lost with the carrier
    ++done;
  }
}

// The local rendering and the caller's copy of s, piece by piece where s
// holds music: the caller gets what came before the music before it plays
// (its pause flushes the line), not after.
void RenderAndSend(std::string_view s) {
  for (size_t from = 0; from < s.size();) {
    size_t stop = AnsiRenderPart(s, from);
    if (Comms.RemoteOut && Comms.ComStatus == 0) SendChars(s.substr(from, stop - from));
    from = stop;
  }
}

}  // namespace

std::string WithoutColorCodes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t end = i + 2;
      while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == ';')) ++end;
      if (end < s.size() && s[end] == 'm') {
        i = end + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

bool ComOpen() {
  bool ok = false;
  Comms.ComOpenFailure = "no FOSSIL driver";
  if (FossilDriver* f = Fossil()) {
    FossilInitResult r = f->Initialise(Comms.ComPort);
    if (std::string why = f->InitFailure(); !why.empty()) Comms.ComOpenFailure = why;
    if (r.ax == kFossilSignature) {
      if (r.revision < 5 || r.highestFunction < 0x1B) {
        Comms.ComOpenFailure = "the FOSSIL driver is older than revision 5";
        ComClose();
      } else {
        Comms.ComOpenFailure.clear();
        f->FlowControl(Comms.ComPort, 0x02);
        ok = true;
      }
    }
  }
  Comms.FossilActive = ok;
  Comms.RemoteOut = ok;
  Comms.RemoteIn = ok;
  if (ok) SetIdlePort(Comms.ComPort);  // idle waits then also wake for the caller
  return ok;
}

void ComClose() {
  if (FossilDriver* f = Fossil()) f->Deinitialise(Comms.ComPort);
  ClearIdlePort();
  Comms.FossilActive = false;
  Comms.RemoteIn = false;
  Comms.RemoteOut = false;
}

bool ComCarrier() {
  FossilDriver* f = Fossil();
  if (!Comms.FossilActive || !f) {
    Comms.ComStatus = 2;
    return false;
  }
  if (CarrierIn(f->Status(Comms.ComPort))) {
    Comms.ComStatus = 0;
    return true;
  }
  Comms.ComStatus = 1;
  return false;
}

bool ComCharReady() {
  Comms.ComStatus = 0;
  FossilDriver* f = Fossil();
  if (!Comms.RemoteIn || !f) return false;
  uint16_t status = f->Status(Comms.ComPort);
  if (!CarrierIn(status)) {
    Comms.ComStatus = 1;
    return false;
  }
  return (status & kFossilDataWaiting) != 0;
}

uint8_t ComReadChar() {
  FossilDriver* f = Fossil();
  return f ? f->Receive(Comms.ComPort) : 0;
}

void ComSendChar(uint8_t c) {
  Comms.ComStatus = 0;
  FossilDriver* f = Fossil();
  if (!Comms.RemoteOut || !f) return;
  for (;;) {
    uint16_t status = f->Status(Comms.ComPort);
    if (!CarrierIn(status)) {
      Comms.ComStatus = 1;
      return;
    }
    if (status & kFossilRoomToSend) {
      f->Transmit(Comms.ComPort, c);
      return;
    }
    ReleaseTimeSlice();
  }
}

void ComSetDTR(bool on) {
  FossilDriver* f = Fossil();
  if (!Comms.RemoteOut || !f) return;
  f->SetDtr(Comms.ComPort, on);
}

void HangUp() {
  if (!Comms.RemoteOut) return;
  Clock* clock = TheMachine().clock;
  for (int tries = 1;; ++tries) {
    ComSetDTR(false);
    if (!ComCarrier() || tries >= kHangUpTries) break;
    if (clock)
      clock->Delay(kHangUpDelayMs);
    else
      ReleaseTimeSlice();
  }
  ComSetDTR(true);
}

void WriteOut(std::string_view s) {
  Comms.ComStatus = 0;
  if (s.empty()) return;
  RenderAndSend(s);
  FlushStaleOutput();
}

void WriteOutLn(std::string_view s) {
  Comms.ComStatus = 0;
  RenderAndSend(s);
  AnsiRenderLn({});
  if (Comms.RemoteOut) {
    ComSendChar(13);
    ComSendChar(10);
  }
  FlushStaleOutput();
}

void WriteOutChar(uint8_t c) {
  char one = char(c);
  AnsiRender(std::string_view(&one, 1));
  ComSendChar(c);
  FlushStaleOutput();
}

void SetColor(uint8_t fg, uint8_t bg) { WriteOut(ColorCode(fg, bg)); }

void InputField(uint8_t fg, uint8_t bg, uint8_t width) {
  SetColor(fg, bg);
  for (int i = 0; i < width; ++i) WriteOut(" ");
  WriteOut(CursorLeftCode(width));
}

void RingBell() { WriteOut("\a"); }

bool ClearScreenHomes = false;

std::string ClearScreenCode() { return ClearScreenHomes ? "\x1b[2J\x1b[H" : "\x1b[2J"; }

}  // namespace zm
