// DOOR32.SYS, the drop file that Linux BBS packages (Synchronet, Mystic,
// ENiGMA, WWIV, ...) write for a door: eleven text lines, one value each.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zm {

enum class Door32Comm { kLocal = 0, kSerial = 1, kTelnet = 2 };
enum class Door32Emulation { kAscii = 0, kAnsi = 1, kAvatar = 2, kRip = 3, kMaxGraphics = 4 };

struct Door32Session {
  Door32Comm comm = Door32Comm::kLocal;
  int32_t commHandle = 0;  // the socket's descriptor, or the serial port number
  int32_t speed = 0;       // bits per second
  std::string bbsName;     // the BBS software's name and version
  int32_t userRecord = 0;
  std::string realName;
  std::string alias;
  uint16_t securityLevel = 0;
  int32_t minutesLeft = 0;
  Door32Emulation emulation = Door32Emulation::kAnsi;
  uint8_t node = 1;

  // The name the BBS knows the caller by: his alias, else his real name.
  std::string CallerName() const { return alias.empty() ? realName : alias; }
};

// Reads the drop file's text (CR LF or LF line ends; lines after the
// eleventh are ignored). False with `error` naming the line and what is
// wrong with it when a line is missing or holds no valid value.
bool ParseDoor32(std::string_view text, Door32Session& session, std::string& error);

}  // namespace zm
