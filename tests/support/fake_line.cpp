/*
 * Plays the driver side of a caller's line in memory: scripted bytes wait in a queue that the
 * reading call empties, and transmitted bytes gather in a string for the test. Each driver call
 * first bumps its counter and logs its port. The carrier flag links them: Status reports it,
 * Transmit obeys it and SetDtr can clear it.
 */
#include "tests/support/fake_line.h"

namespace zm {

void FakeLine::Receive(std::string_view bytes) {
  received_.insert(received_.end(), bytes.begin(), bytes.end());
}

std::string FakeLine::TakeSent() {
  std::string s;
  s.swap(sent_);
  return s;
}

FossilInitResult FakeLine::Initialise(uint16_t port) {
  ++counts_.initialise;
  ports.push_back(port);
  open_ = init_.ax == kFossilSignature;
  return init_;
}

void FakeLine::FlowControl(uint16_t port, uint8_t mode) {
  ++counts_.flowControl;
  ports.push_back(port);
  flowModes.push_back(mode);
}

uint16_t FakeLine::Status(uint16_t port) {
  ++counts_.status;
  ports.push_back(port);
  // Runs before the queue is looked at, so bytes the hook scripts show as waiting in this same
  // call.
  if (onStatus) onStatus();
  uint16_t status = 0;
  if (carrier_) status |= kFossilCarrierDetect;
  if (!received_.empty()) status |= kFossilDataWaiting;
  if (busyPolls_ > 0) {
    --busyPolls_;
  } else {
    status |= kFossilRoomToSend;
  }
  return status;
}

void FakeLine::Transmit(uint16_t port, uint8_t character) {
  ++counts_.transmit;
  ports.push_back(port);
  if (!carrier_) return;  // into the void, as a modem without a caller
  sent_.push_back(char(character));
  // The total runs on across TakeSent: with 10 bytes sent, DropCarrierAfter(3) sets the limit to
  // 13, and the 13th byte is still kept before carrier falls.
  if (++totalSent_ >= dropAfter_) carrier_ = false;
}

uint8_t FakeLine::Receive(uint16_t port) {
  ++counts_.receive;
  ports.push_back(port);
  if (received_.empty()) return 0;
  uint8_t c = received_.front();
  received_.pop_front();
  return c;
}

void FakeLine::Deinitialise(uint16_t port) {
  ++counts_.deinitialise;
  ports.push_back(port);
  open_ = false;
}

void FakeLine::SetDtr(uint16_t port, bool raise) {
  ++counts_.setDtr;
  ports.push_back(port);
  if (raise) {
    ++counts_.dtrRaised;
    return;
  }
  ++counts_.dtrLowered;
  if (dropCarrierOnDtrLow) carrier_ = false;
}

void FakeLine::Flush(uint16_t port) {
  ++counts_.flush;
  ports.push_back(port);
}

}  // namespace zm
