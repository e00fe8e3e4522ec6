// One open port of the driver: the caller's line with its buffers, the
// telnet protocol where the line speaks it, the caller's character set and
// the carrier. Output is buffered and goes out when the door waits (for
// input, for time, for a child program), when the buffer fills or when a
// run of output has sat for 20 ms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/caller_charset.h"
#include "platform/fossil_linux.h"
#include "platform/telnet.h"

namespace zm {

class LinePort {
 public:
  LinePort(std::unique_ptr<LineBackend> line, CharsetChoice charset);
  uint16_t Status();
  void Transmit(uint8_t c);

  // As many bytes as the buffer takes while the carrier holds; a run that
  // has sat too long goes out first, as Status would send it.
  size_t WriteBlock(const uint8_t* data, size_t size);

  uint8_t Receive();
  void SetDtr(bool raise);

  // Sends what the line takes now; a caller who stopped reading must not
  // hold the wait, in which the sysop's keys are read too. The rest goes
  // at the next wait.
  int WaitDescriptor();

  // Sends everything pending; gives up when the line is lost, a hang-up is
  // requested or (for timeoutMs >= 0) the time is up.
  void Flush(int timeoutMs);

  // What the line takes within waitMs; true when some output is left.
  bool SendPending(int waitMs);

  void SetHardwareFlow(bool on) { line_->SetHardwareFlow(on); }

  // What the caller sent that is waiting, read from the line when nothing is.
  size_t ReadBlock(uint8_t* data, size_t size);

  void SetTransparent(bool on) { transparent_ = on; }
  uint16_t WindowColumns() const { return telnet_.WindowColumns(); }
  uint16_t WindowRows() const { return telnet_.WindowRows(); }

 private:
  bool Translating() const { return utf8_ && !transparent_; }

  // One byte of the door's output into the buffer, in the caller's
  // character set; telnet doubles 255 (UTF-8 never holds it).
  void Put(uint8_t c);

  // The client's answer to DO TTYPE, before the door's first screen: a
  // client that refuses, or says nothing by the deadline, is served as a
  // BBS terminal. Keys typed meanwhile are kept.
  void WaitForTerminalType(uint64_t deadline);

  bool Carrier() const;
  void FlushSome(int waitMs);
  void Fill();
  void TakeInput(std::string_view data);

  std::unique_ptr<LineBackend> line_;
  TelnetDecoder telnet_;
  bool utf8_ = false;         // the caller's terminal speaks UTF-8
  bool transparent_ = false;  // a file transfer: bytes as they are
  Utf8CallerEncoder utf8Out_;
  Utf8CallerDecoder utf8In_;
  std::vector<uint8_t> out_;
  std::string in_;
  std::string scratchData_, scratchReply_, scratchKeys_;  // reused by Fill
  size_t inPos_ = 0;
  uint64_t outSince_ = 0;
  unsigned burst_ = 0;
  bool sentSinceStatus_ = false;
  bool lost_ = false;  // a write failed or we hung up
  bool eof_ = false;   // the caller closed the line
  bool dcd_ = true;
};

}  // namespace zm
