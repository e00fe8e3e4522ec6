/*
 * Separates a caller's telnet stream into plain data and the protocol's own commands. Feed runs
 * each byte through a state machine whose state lives in the object, so a sequence may be split
 * anywhere between two calls. It appends to data and reply without clearing them, and the reply
 * bytes have to reach the caller for the negotiation to proceed. The decoder assumes the greeting
 * was sent: it starts with echo on and treats answers to those offers as settled.
 */
#include "platform/telnet.h"

namespace zm {
namespace {

constexpr uint8_t kIac = kTelnetIac, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240;
constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3, kOptTtype = 24, kOptNaws = 31;
constexpr uint8_t kTtypeIs = 0, kTtypeSend = 1;
// Bounds sub_ when the closing SE never comes; bytes past the limit are dropped.
constexpr size_t kLongestSubnegotiation = 64;

}  // namespace

std::string TelnetGreeting() {
  const uint8_t bytes[] = {kIac,       kWill,   kOptEcho, kIac,      kWill,      kOptSga, kIac,
                           kDo,        kOptSga, kIac,     kWill,     kOptBinary, kIac,    kDo,
                           kOptBinary, kIac,    kDo,      kOptTtype, kIac,       kDo,     kOptNaws};
  // The length must be given, since BINARY is option 0 and would end a C string early.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string TelnetDecoder::RequestTerminalType() {
  if (ttype_ != kAsked) return {};
  ttype_ = kRequested;
  const uint8_t send[] = {kIac, kSb, kOptTtype, kTtypeSend, kIac, kSe};
  return std::string(reinterpret_cast<const char*>(send), sizeof send);
}

void TelnetDecoder::EndSubnegotiation() {
  if (sub_.empty()) return;
  uint8_t option = uint8_t(sub_[0]);
  if (option == kOptTtype && sub_.size() >= 2 && uint8_t(sub_[1]) == kTtypeIs) {
    terminalType_.clear();
    // Spaces, control characters and bytes from 0x7F up are left out. A name that ends up empty
    // still counts as told.
    for (char c : sub_.substr(2))
      if (uint8_t(c) > 0x20 && uint8_t(c) < 0x7F) terminalType_ += c;
    ttype_ = kTold;
  } else if (option == kOptNaws && sub_.size() >= 5) {
    // Sizes come high byte first: 1 and 4 make 1 * 256 + 4 = 260 columns.
    columns_ = uint16_t(uint8_t(sub_[1]) << 8 | uint8_t(sub_[2]));
    rows_ = uint16_t(uint8_t(sub_[3]) << 8 | uint8_t(sub_[4]));
  }
  sub_.clear();
}

void TelnetDecoder::Feed(const uint8_t* raw, size_t size, std::string& data, std::string& reply) {
  auto answer = [&reply](uint8_t verb, uint8_t option) {
    reply.push_back(char(kIac));
    reply.push_back(char(verb));
    reply.push_back(char(option));
  };
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = raw[i];
    switch (state_) {
      case kAfterCr:
        // Any other byte after a CR is handled as ordinary input below, so a second CR or an IAC
        // keeps its meaning.
        state_ = kData;
        if (b == 0 || b == '\n') break;  // CR NUL and CR LF are one CR
        [[fallthrough]];
      case kData:
        if (b == kIac) {
          state_ = kCommand;
        } else {
          data.push_back(char(b));
          if (b == '\r') state_ = kAfterCr;
        }
        break;
      case kCommand:
        if (b == kIac) {
          data.push_back(char(kIac));
          state_ = kData;
        } else if (b >= kWill) {
          // IAC was tested above, so this is one of the four verbs 251 to 254, and an option byte
          // follows.
          verb_ = b;
          state_ = kOption;
        } else if (b == kSb) {
          state_ = kSub;
          sub_.clear();
        } else {
          state_ = kData;  // NOP, GA, AYT and the like carry no data
        }
        break;
      case kOption:
        state_ = kData;
        // Refuse what the door does not do; acknowledge only changes, so
        // two well-behaved ends never loop.
        if (verb_ == kDo && b != kOptBinary && b != kOptSga && b != kOptEcho)
          answer(kWont, b);
        else if (verb_ == kDo && b == kOptEcho && !echoOn_) {
          // Reached only after a DONT had turned echo off; the DO that accepts the greeting finds
          // echoOn_ true and gets no answer.
          echoOn_ = true;
          answer(kWill, b);
        } else if (verb_ == kDont && b == kOptEcho && echoOn_) {
          echoOn_ = false;
          answer(kWont, b);
        } else if (verb_ == kWill && b == kOptTtype) {
          reply += RequestTerminalType();  // agreed to what we asked
        } else if (verb_ == kWont && b == kOptTtype) {
          // A late refusal does not discard a type already received.
          if (ttype_ != kTold) ttype_ = kRefused;
        } else if (verb_ == kWill && b != kOptBinary && b != kOptSga && b != kOptNaws)
          answer(kDont, b);
        break;
      case kSub:
        if (b == kIac)
          state_ = kSubCommand;
        else if (sub_.size() < kLongestSubnegotiation)
          sub_.push_back(char(b));
        break;
      case kSubCommand:
        if (b == kSe) {
          state_ = kData;
          EndSubnegotiation();
        } else {
          // A doubled IAC is a literal 255, so a width of 255 arrives as 0 255 255. Other commands
          // are skipped and collecting goes on.
          if (b == kIac && sub_.size() < kLongestSubnegotiation) sub_.push_back(char(kIac));
          state_ = kSub;
        }
        break;
    }
  }
}

}  // namespace zm
