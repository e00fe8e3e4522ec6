// The FOSSIL serial driver (interrupt 14h) as the door uses it. Each port is
// served by a backend chosen by ZM_COM<n> for port n - 1 (see the Linux
// driver); tests use a fake line that records what was sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zm {

constexpr uint16_t kFossilSignature = 0x1954;

struct FossilInitResult {
  uint16_t ax = 0;              // 1954h when a driver is present
  uint8_t revision = 0;         // BH
  uint8_t highestFunction = 0;  // BL
};

// Bits of the status word: AL = modem status, AH = line status.
constexpr uint16_t kFossilCarrierDetect = 0x0080;  // AL bit 7
constexpr uint16_t kFossilDataWaiting = 0x0100;    // AH bit 0
constexpr uint16_t kFossilRoomToSend = 0x2000;     // AH bit 5

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  virtual FossilInitResult Initialise(uint16_t port) = 0;       // 04h, BX = 0
  virtual void FlowControl(uint16_t port, uint8_t mode) = 0;    // 0Fh
  virtual uint16_t Status(uint16_t port) = 0;                   // 03h: AH:AL
  virtual void Transmit(uint16_t port, uint8_t character) = 0;  // 01h
  virtual uint8_t Receive(uint16_t port) = 0;                   // 02h
  virtual void Deinitialise(uint16_t port) = 0;                 // 05h
  virtual void SetDtr(uint16_t port, bool raise) = 0;           // 06h
  // A descriptor that becomes readable when the caller's byte may be
  // waiting (or the line drops), or -1. Waiting flushes pending output.
  virtual int WaitDescriptor(uint16_t port) {
    (void)port;
    return -1;
  }
  virtual void Flush(uint16_t port) { (void)port; }
  // Why the last Initialise found no driver, when the driver can tell (the
  // host's reason for a caller's line that would not open).
  virtual std::string InitFailure() const { return {}; }
  // Sends what is pending, waiting at most `waitMs` for a line that takes
  // no more; the rest stays for later. True when some output is left.
  virtual bool SendPending(uint16_t port, int waitMs) {
    (void)port, (void)waitMs;
    return false;
  }
  // 19h, write block without wait: takes bytes into the transmit buffer
  // while the carrier holds and there is room, and says how many it took.
  // A driver without it takes none, and the door sends byte by byte.
  virtual size_t WriteBlock(uint16_t port, const uint8_t* data, size_t size) {
    (void)port, (void)data, (void)size;
    return 0;
  }
  // 18h, read block without wait: the caller's bytes that are waiting, at
  // most `size`. A driver without it gives none, and the door reads byte
  // by byte.
  virtual size_t ReadBlock(uint16_t port, uint8_t* data, size_t size) {
    (void)port, (void)data, (void)size;
    return 0;
  }
  // A file transfer: while on, the line carries the bytes as they are both
  // ways, without the caller's character set; the line's own protocol
  // (telnet's doubled 255 and negotiation) still applies.
  virtual void SetTransparent(uint16_t port, bool on) { (void)port, (void)on; }
  // The caller's window as his client last reported it (telnet NAWS); 0
  // for what is not known.
  virtual void WindowSize(uint16_t port, uint16_t& columns, uint16_t& rows) {
    (void)port;
    columns = rows = 0;
  }
};

}  // namespace zm
