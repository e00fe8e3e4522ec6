// Telnet as the door speaks it on a caller's line (RFC 854, with BINARY,
// ECHO, SGA, TTYPE and NAWS).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zm {

constexpr uint8_t kTelnetIac = 255;

// Telnet's receiving side: strips negotiation and subnegotiation, turns
// IAC IAC into 255 and CR NUL / CR LF into CR, and answers the caller's
// requests for options the door does not do. It keeps what the caller's
// client tells of itself: its terminal type (asked for once the client
// agrees to TTYPE) and its window size (NAWS).
class TelnetDecoder {
 public:
  void Feed(const uint8_t* raw, size_t size, std::string& data, std::string& reply);

  const std::string& TerminalType() const { return terminalType_; }
  // The client told its type or refused to: nothing more is coming.
  bool TerminalTypeSettled() const { return ttype_ == kTold || ttype_ == kRefused; }
  uint16_t WindowColumns() const { return columns_; }
  uint16_t WindowRows() const { return rows_; }
  // IAC SB TTYPE SEND IAC SE, the first time only (empty afterwards).
  std::string RequestTerminalType();

 private:
  void EndSubnegotiation();
  enum State { kData, kAfterCr, kCommand, kOption, kSub, kSubCommand };
  enum TtypeState { kAsked, kRequested, kTold, kRefused };
  State state_ = kData;
  uint8_t verb_ = 0;
  bool echoOn_ = true;  // offered at init
  TtypeState ttype_ = kAsked;
  std::string sub_;
  std::string terminalType_;
  uint16_t columns_ = 0, rows_ = 0;
};

// The bytes the door offers at init: WILL ECHO, WILL SGA, DO SGA, WILL/DO
// BINARY, and it asks for the terminal type and the window size: DO TTYPE,
// DO NAWS.
std::string TelnetGreeting();

}  // namespace zm
