// A caller's line for tests: records every byte the door transmits, serves
// the bytes a test scripts as typed by the caller, drops carrier on demand
// or after a number of transmitted bytes, and counts every driver call.
//
//   FakeLine line;
//   line.Receive("foo.zip\r");
//   ... the door runs ...
//   EXPECT_EQ(line.Sent(), "...");
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fossil.h"

namespace zm {

class FakeLine : public FossilDriver {
 public:
  struct Counts {
    int initialise = 0, flowControl = 0, status = 0, transmit = 0, receive = 0, deinitialise = 0,
        setDtr = 0, dtrLowered = 0, dtrRaised = 0, flush = 0;
    int Total() const {
      return initialise + flowControl + status + transmit + receive + deinitialise + setDtr + flush;
    }
  };

  // ----- the script ------------------------------------------------------
  void Receive(std::string_view bytes);  // bytes the caller types
  const std::string& Sent() const { return sent_; }
  std::string TakeSent();  // what was sent so far, and forget it
  void DropCarrier() { carrier_ = false; }
  void RaiseCarrier() { carrier_ = true; }
  bool Carrier() const { return carrier_; }
  // Carrier drops once `bytes` more bytes have reached the caller.
  void DropCarrierAfter(size_t bytes) {
    dropAfter_ = totalSent_ + bytes;
    if (bytes == 0) carrier_ = false;
  }
  // The next `polls` status calls report the transmit buffer full.
  void SetBusyPolls(int polls) { busyPolls_ = polls; }
  void SetInitResult(uint16_t ax, uint8_t revision, uint8_t highestFunction) {
    init_ = {ax, revision, highestFunction};
  }
  bool dropCarrierOnDtrLow = true;  // as a modem set to hang up on DTR
  // Called at the start of every status call, e.g. to deliver keys later.
  std::function<void()> onStatus;

  const Counts& Calls() const { return counts_; }
  std::vector<uint16_t> ports;     // DX of every call, in order
  std::vector<uint8_t> flowModes;  // AL of every flow-control call
  bool Open() const { return open_; }
  size_t Pending() const { return received_.size(); }  // typed, not yet read

  // ----- FossilDriver ----------------------------------------------------
  FossilInitResult Initialise(uint16_t port) override;
  void FlowControl(uint16_t port, uint8_t mode) override;
  uint16_t Status(uint16_t port) override;
  void Transmit(uint16_t port, uint8_t character) override;
  uint8_t Receive(uint16_t port) override;
  void Deinitialise(uint16_t port) override;
  void SetDtr(uint16_t port, bool raise) override;
  void Flush(uint16_t port) override;

 private:
  std::string sent_;
  std::deque<uint8_t> received_;
  FossilInitResult init_{kFossilSignature, 5, 0x1B};
  Counts counts_;
  size_t dropAfter_ = SIZE_MAX;
  size_t totalSent_ = 0;
  int busyPolls_ = 0;
  bool carrier_ = true;
  bool open_ = false;
};

}  // namespace zm
