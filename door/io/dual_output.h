// Communications through the FOSSIL driver and the dual output: every text
// is rendered on the local screen and sent to the caller.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ansi_codes.h"

namespace zm {

// The state of the caller's line, shared by the dual output, the key
// reader and the session.
struct CommunicationsState {
  uint16_t ComPort = 0;        // FOSSIL port: EXITINFO's port number - 1
  uint16_t ComStatus = 0;      // 0 good, 1 carrier lost, 2 driver not active
  uint8_t CarrierMask = 0x80;  // the status bit that shows the carrier
  bool RemoteOut = false;      // text goes to the caller
  bool RemoteIn = false;       // keys come from the caller
  bool FossilActive = false;
  bool LastKeyLocal = false;  // the last key came from the local keyboard
  // Why the last ComOpen failed, as the driver tells it; empty after a success.
  std::string ComOpenFailure;
  // False for a caller on a plain ASCII terminal: what he is sent loses its
  // colour codes (ESC [ ... m); cursor and clear codes stay, and the local
  // screen keeps its colours.
  bool CallerColors = true;
};
extern CommunicationsState Comms;

std::string WithoutColorCodes(std::string_view s);

bool ComOpen();
void ComClose();
bool ComCarrier();
bool ComCharReady();
uint8_t ComReadChar();
void ComSendChar(uint8_t c);
void ComSetDTR(bool on);
void HangUp();

void WriteOut(std::string_view s);
void WriteOutLn(std::string_view s);
void WriteOutChar(uint8_t c);
void SetColor(uint8_t fg, uint8_t bg);
void InputField(uint8_t fg, uint8_t bg, uint8_t width);
void RingBell();

// ANSI-BBS terminals (and the local emulator) home the cursor on ESC [2J;
// plain xterm-like terminals only clear. When set, ClearScreenCode adds
// ESC [H so that such a caller sees each screen from its top row.
extern bool ClearScreenHomes;
std::string ClearScreenCode();
// ClearEolCode, GotoXYCode, ColorCode and the other sequence builders are
// in common/ansi_codes.h.

}  // namespace zm
