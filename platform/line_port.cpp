#include "platform/line_port.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/line_io.h"
#include "platform/machine.h"

namespace zm {
namespace {

constexpr uint8_t kIac = kTelnetIac;
constexpr size_t kOutCapacity = size_t(16) * 1024;  // a full screen and then some
constexpr size_t kInCapacity =
    size_t(64) * 1024;                     // keys typed ahead, far more than any prompt takes
constexpr int kWaitFlushMs = 50;           // a wait for input sends for this long at most
constexpr int kTerminalTypeWaitMs = 2000;  // how long a telnet client may take to tell its type
constexpr uint64_t kTerminalTypeAskAnywayMs = 500;  // SEND without WILL, after this long
// The door's colours (white on black) come first, so that the clear leaves
// the whole screen black on a terminal with a light background too.
constexpr std::string_view kUtf8ScreenStart = "\x1b[0;37;40m\x1b[2J\x1b[H";

}  // namespace

LinePort::LinePort(std::unique_ptr<LineBackend> line, CharsetChoice charset)
    : line_(std::move(line)) {
  uint64_t connected = LineNowMs();
  out_.reserve(kOutCapacity + 8);
  if (line_->Telnet()) {
    std::string greeting = TelnetGreeting();
    out_.insert(out_.end(), greeting.begin(), greeting.end());
    Flush(2000);
    if (charset == CharsetChoice::kAuto) WaitForTerminalType(connected + kTerminalTypeWaitMs);
  }
  std::string terminal = telnet_.TerminalType();
  if (line_->TerminalFromEnvironment()) {
    const char* term = std::getenv("TERM");
    terminal = term ? term : "";
  }
  utf8_ =
      charset == CharsetChoice::kUtf8 ||
      (charset == CharsetChoice::kAuto && CharsetForTerminalType(terminal) == CallerCharset::kUtf8);
  // The door draws from the top of an empty screen; a terminal that shows
  // a telnet client's or a shell's lines first is brought to the same start.
  if (utf8_) {
    const std::string_view start = kUtf8ScreenStart;
    out_.insert(out_.end(), start.begin(), start.end());
    outSince_ = LineNowMs();
  }
}

uint16_t LinePort::Status() {
  if (sentSinceStatus_) {
    // Inside a run of output (status, transmit, status, ...): answer from
    // what is known, without system calls, unless the buffer is full or
    // has waited too long.
    sentSinceStatus_ = false;
    if (out_.size() >= kOutCapacity) {
      FlushSome(10);
    } else if ((++burst_ & 15) == 0 && LineNowMs() - outSince_ >= uint64_t(kStaleOutputMs)) {
      FlushSome(0);
    }
  } else {
    // The door is waiting for something: send what is pending and look
    // at the line.
    if (!out_.empty()) FlushSome(0);
    if (inPos_ >= in_.size()) Fill();
    dcd_ = line_->CarrierDetect();
  }
  uint16_t status = 0;
  if (Carrier()) status |= kFossilCarrierDetect;
  if (inPos_ < in_.size()) status |= kFossilDataWaiting;
  if (out_.size() < kOutCapacity) status |= kFossilRoomToSend;
  return status;
}

void LinePort::Transmit(uint8_t c) {
  if (lost_) return;
  if (out_.size() >= kOutCapacity) Flush(-1);  // transmit with wait
  if (out_.empty()) outSince_ = LineNowMs();
  Put(c);
  sentSinceStatus_ = true;
}

size_t LinePort::WriteBlock(const uint8_t* data, size_t size) {
  if (!out_.empty() &&
      (out_.size() >= kOutCapacity || LineNowMs() - outSince_ >= uint64_t(kStaleOutputMs)))
    FlushSome(0);
  if (!Carrier()) return 0;
  if (out_.empty()) outSince_ = LineNowMs();
  size_t taken = 0;
  bool telnet = line_->Telnet();
  while (Translating() && taken < size && out_.size() < kOutCapacity) Put(data[taken++]);
  while (taken < size && out_.size() < kOutCapacity) {
    size_t room = kOutCapacity - out_.size();
    size_t n = std::min(room, size - taken);
    const uint8_t* from = data + taken;
    if (telnet) {
      const void* iac = std::memchr(from, kIac, n);
      if (iac) n = size_t(static_cast<const uint8_t*>(iac) - from) + 1;
    }
    out_.insert(out_.end(), from, from + n);
    if (telnet && from[n - 1] == kIac) out_.push_back(kIac);
    taken += n;
  }
  if (taken) sentSinceStatus_ = true;
  return taken;
}

uint8_t LinePort::Receive() {
  Flush(-1);
  while (inPos_ >= in_.size()) {
    if (!Carrier()) return 0;
    Fill();
    if (inPos_ < in_.size()) break;
    if (eof_ || lost_) continue;
    WaitFor(line_->ReadDescriptor(), POLLIN, 50);
  }
  return uint8_t(in_[inPos_++]);
}

void LinePort::SetDtr(bool raise) {
  Flush(raise ? -1 : 500);
  line_->SetDtr(raise);
  if (!raise && line_->ReadDescriptor() < 0) {
    lost_ = true;
    out_.clear();
  }
}

int LinePort::WaitDescriptor() {
  Flush(kWaitFlushMs);
  return lost_ ? -1 : line_->ReadDescriptor();
}

void LinePort::Flush(int timeoutMs) {
  uint64_t deadline = timeoutMs < 0 ? UINT64_MAX : LineNowMs() + uint64_t(timeoutMs);
  while (!out_.empty() && !lost_) {
    uint64_t now = LineNowMs();
    FlushSome(int(std::min<uint64_t>(deadline > now ? deadline - now : 0, 50)));
    if (out_.empty() || HangupRequested() || LineNowMs() >= deadline) break;
  }
}

bool LinePort::SendPending(int waitMs) {
  if (!out_.empty() && !lost_) Flush(std::max(waitMs, 0));
  return !out_.empty() && !lost_;
}

size_t LinePort::ReadBlock(uint8_t* data, size_t size) {
  if (inPos_ >= in_.size()) Fill();
  size_t n = std::min(size, in_.size() - inPos_);
  std::memcpy(data, in_.data() + inPos_, n);
  inPos_ += n;
  return n;
}

void LinePort::Put(uint8_t c) {
  if (Translating()) {
    utf8Out_.Put(c, out_);
    return;
  }
  out_.push_back(c);
  if (c == kIac && line_->Telnet()) out_.push_back(kIac);
}

void LinePort::WaitForTerminalType(uint64_t deadline) {
  uint64_t askAnyway = LineNowMs() + kTerminalTypeAskAnywayMs;
  while (!telnet_.TerminalTypeSettled() && !eof_ && !lost_ && !HangupRequested()) {
    uint64_t now = LineNowMs();
    if (now >= deadline) break;
    // A client that a BBS has already negotiated with has TTYPE on and
    // does not answer a second DO: it is asked for the type all the same.
    if (now >= askAnyway) {
      std::string request = telnet_.RequestTerminalType();
      out_.insert(out_.end(), request.begin(), request.end());
      if (!request.empty()) FlushSome(0);
      askAnyway = UINT64_MAX;
    }
    Fill();
    if (telnet_.TerminalTypeSettled() || eof_ || lost_) break;
    WaitFor(line_->ReadDescriptor(), POLLIN, int(std::min<uint64_t>(deadline - now, 50)));
  }
}

bool LinePort::Carrier() const {
  if (lost_ || HangupRequested() || !dcd_) return false;
  // A caller who closed after typing still has those keys delivered.
  return !(eof_ && inPos_ >= in_.size());
}

void LinePort::FlushSome(int waitMs) {
  size_t done = 0;
  while (done < out_.size()) {
    long n = line_->WriteSome(out_.data() + done, out_.size() - done);
    if (n < 0) {
      lost_ = true;
      out_.clear();
      return;
    }
    if (n == 0) {
      if (waitMs <= 0 || !WaitFor(line_->WriteDescriptor(), POLLOUT, waitMs)) break;
      continue;
    }
    done += size_t(n);
  }
  out_.erase(out_.begin(), out_.begin() + long(done));
  if (!out_.empty()) outSince_ = LineNowMs();
}

void LinePort::Fill() {
  if (eof_ || lost_) return;
  if (inPos_ >= in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  uint8_t raw[4096];
  long n = line_->ReadSome(raw, sizeof raw);
  if (n < 0) {
    eof_ = true;
    return;
  }
  if (n == 0) return;
  if (!line_->Telnet()) {
    TakeInput(std::string_view(reinterpret_cast<const char*>(raw), size_t(n)));
    return;
  }
  // The decoder's output buffers are kept from one read to the next: a
  // line that carries a flood costs no allocation per read.
  std::string& data = scratchData_;
  std::string& reply = scratchReply_;
  data.clear();
  reply.clear();
  telnet_.Feed(raw, size_t(n), data, reply);
  TakeInput(data);
  if (!reply.empty()) {
    // A caller who keeps asking without reading gets no more answers than
    // a second buffer holds: his requests must not grow the door's memory.
    if (out_.size() < 2 * kOutCapacity) out_.insert(out_.end(), reply.begin(), reply.end());
    FlushSome(0);
  }
}

// What the caller sent is kept up to a bound, whatever the stage (the wait
// for the terminal type reads on while nobody takes keys): the rest of a
// flood is dropped, never queued.
void LinePort::TakeInput(std::string_view data) {
  if (inPos_ > 0 && inPos_ >= in_.size() / 2) {
    in_.erase(0, inPos_);
    inPos_ = 0;
  }
  const size_t unread = in_.size() - inPos_;
  if (unread >= kInCapacity) return;
  const size_t room = kInCapacity - unread;
  if (Translating()) {
    std::string& keys = scratchKeys_;
    keys.clear();
    utf8In_.Feed(data.substr(0, room), keys);
    in_.append(keys, 0, std::min(keys.size(), room));
  } else {
    in_.append(data.substr(0, room));
  }
}

}  // namespace zm
