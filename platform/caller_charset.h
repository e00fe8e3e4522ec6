// The caller's character set. The door draws in code page 437; a BBS
// terminal (SyncTERM, qodem, NetRunner, mTelnet) shows those bytes as they
// are, while today's Unix and Windows terminals (xterm and its kin, screen,
// tmux, the Linux console, PuTTY) speak UTF-8, do not home the cursor on a
// clear screen and show SGR 2 as faint. The line translates for them.
//
//   ZM_CALLER_CHARSET=cp437   the bytes as the door draws them
//   ZM_CALLER_CHARSET=utf8    code page 437 as UTF-8 (see Utf8CallerEncoder)
//   ZM_CALLER_CHARSET=auto    (default) utf8 when the telnet terminal type is
//                             one of today's terminals, else cp437
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

enum class CallerCharset { kCp437, kUtf8 };
enum class CharsetChoice { kCp437, kUtf8, kAuto };

// The choice a ZM_CALLER_CHARSET value names (an empty value is auto), or
// none for a value that names no choice.
std::optional<CharsetChoice> ParseCharsetChoice(std::string_view value);

// The character set for a telnet terminal type (empty: none was told).
CallerCharset CharsetForTerminalType(std::string_view type);

// Turns the door's output into what a UTF-8 terminal shows alike: every
// code page 437 character (7Fh-FFh) as its Unicode character, ESC [ H after
// each ESC [ 2 J (an ANSI-BBS terminal homes, xterm does not), and SGR
// sequences without the faint parameter 2 (the PC's normal intensity).
// Control bytes and the rest of the ANSI sequences pass unchanged.
class Utf8CallerEncoder {
 public:
  void Put(uint8_t c, std::vector<uint8_t>& out);

 private:
  void PutText(uint8_t c, std::vector<uint8_t>& out);
  void EndSequence(uint8_t final, std::vector<uint8_t>& out);
  enum State { kText, kEscape, kCsi };
  State state_ = kText;
  std::string params_;
};

// The caller's UTF-8 keys as code page 437 bytes; a character without a PC
// glyph is dropped, a byte that is no UTF-8 passes as the PC character it is.
class Utf8CallerDecoder {
 public:
  void Feed(std::string_view in, std::string& out);

 private:
  std::string pending_;
};

}  // namespace zm
