// The FOSSIL driver on Linux: each port is served by the caller's line that
// its ZM_COM<n> value names (the transports are in lines.h).
#include "platform/fossil_linux.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/caller_charset.h"
#include "platform/line_port.h"
#include "platform/lines.h"
#include "platform/machine.h"

namespace zm {
namespace {

// Shared by all drivers here: a failed Initialise sets it, and one that opens a line clears it.
std::string lastError;

class HostFossil;
// Guards `live` and the one-time registration flag. The port methods run without it.
std::mutex liveMutex;
std::vector<HostFossil*> live;

// Lines that the program chose for a port, ahead of ZM_COM<n>.
std::map<uint16_t, std::string>& AssignedLines() {
  static std::map<uint16_t, std::string> lines;
  return lines;
}

class HostFossil : public FossilDriver {
 public:
  HostFossil() {
    std::lock_guard<std::mutex> lock(liveMutex);
    // One exit handler serves every driver, since it walks `live`; a second registration would add
    // nothing.
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(&HostFossil::CloseAllAtExit);
    }
    live.push_back(this);
  }
  ~HostFossil() override {
    std::lock_guard<std::mutex> lock(liveMutex);
    // A driver deleted before exit must leave the list, or the exit handler would follow a
    // dangling pointer.
    std::erase(live, this);
  }

  FossilInitResult Initialise(uint16_t port) override {
    FossilInitResult ok{kFossilSignature, 5, 0x1B};
    // A port that already has a line keeps it, so a changed ZM_COM<n> or assignment takes effect
    // after Deinitialise and a new Initialise.
    if (Find(port)) return ok;
    std::string name = "ZM_COM" + std::to_string(unsigned(port) + 1);
    const char* spec = std::getenv(name.c_str());
    if (auto assigned = AssignedLines().find(port); assigned != AssignedLines().end())
      spec = assigned->second.c_str();
    // Port 0 reads ZM_COM1. Each failure from here on returns a zeroed result, whose ax lacks the
    // 1954h signature, and leaves the cause for InitFailure.
    if (!spec || !*spec) {
      lastError = name + (spec ? " is empty" : " is not set");
      return {};
    }
    const char* charsetValue = std::getenv("ZM_CALLER_CHARSET");
    std::optional<CharsetChoice> charset = ParseCharsetChoice(charsetValue ? charsetValue : "");
    if (!charset) {
      lastError = std::string("ZM_CALLER_CHARSET is \"") + charsetValue +
                  "\"; set it to cp437, utf8 or auto";
      return {};
    }
    std::unique_ptr<LineBackend> line = OpenLineBackend(spec, lastError);
    if (!line) return {};
    lastError.clear();
    ports_[port] = std::make_unique<LinePort>(std::move(line), *charset);
    // Find at the top has just cached "no line" for this port. Without this reset, the following
    // calls would still get null and ignore the new line.
    cachedPort_ = 0xFFFF;
    cached_ = nullptr;
    return ok;
  }
  void FlowControl(uint16_t port, uint8_t mode) override {
    // Bit 1 alone decides: mode 02h turns hardware flow on, 09h turns it off.
    if (LinePort* p = Find(port)) p->SetHardwareFlow((mode & 0x02) != 0);
  }
  uint16_t Status(uint16_t port) override {
    LinePort* p = Find(port);
    // Zero for a port without a line reads as no carrier, no data waiting and no room to send.
    return p ? p->Status() : 0;
  }
  void Transmit(uint16_t port, uint8_t character) override {
    if (LinePort* p = Find(port)) p->Transmit(character);
  }
  uint8_t Receive(uint16_t port) override {
    LinePort* p = Find(port);
    return p ? p->Receive() : 0;
  }
  void Deinitialise(uint16_t port) override {
    auto it = ports_.find(port);
    if (it == ports_.end()) return;
    // Pending output has to go out before the erase destroys the line; the wait is bounded so that
    // a stuck caller cannot hold up the close for good.
    it->second->Flush(10000);
    ports_.erase(it);
    // The cache may point at the line just destroyed, so it is dropped with it.
    cachedPort_ = 0xFFFF;
    cached_ = nullptr;
  }
  void SetDtr(uint16_t port, bool raise) override {
    if (LinePort* p = Find(port)) p->SetDtr(raise);
  }
  int WaitDescriptor(uint16_t port) override {
    LinePort* p = Find(port);
    return p ? p->WaitDescriptor() : -1;
  }
  void Flush(uint16_t port) override {
    if (LinePort* p = Find(port)) p->Flush(-1);
  }
  std::string InitFailure() const override { return lastError; }
  bool SendPending(uint16_t port, int waitMs) override {
    LinePort* p = Find(port);
    return p && p->SendPending(waitMs);
  }
  size_t WriteBlock(uint16_t port, const uint8_t* data, size_t size) override {
    LinePort* p = Find(port);
    return p ? p->WriteBlock(data, size) : 0;
  }
  size_t ReadBlock(uint16_t port, uint8_t* data, size_t size) override {
    LinePort* p = Find(port);
    return p ? p->ReadBlock(data, size) : 0;
  }
  void SetTransparent(uint16_t port, bool on) override {
    if (LinePort* p = Find(port)) p->SetTransparent(on);
  }
  void WindowSize(uint16_t port, uint16_t& columns, uint16_t& rows) override {
    LinePort* p = Find(port);
    columns = p ? p->WindowColumns() : 0;
    rows = p ? p->WindowRows() : 0;
  }

 private:
  // Every byte passes through here: the last port is remembered.
  LinePort* Find(uint16_t port) {
    // A miss is cached as well, as null. Whatever adds to or removes from ports_ must therefore
    // reset both cache fields, as Initialise, Deinitialise and CloseAllAtExit do.
    if (port == cachedPort_) return cached_;
    auto it = ports_.find(port);
    cachedPort_ = port;
    cached_ = it == ports_.end() ? nullptr : it->second.get();
    return cached_;
  }

  // A program that ends without closing its port still delivers what it
  // wrote and gives the terminal back in the state it found it.
  static void CloseAllAtExit() {
    std::lock_guard<std::mutex> lock(liveMutex);
    for (HostFossil* f : live) {
      // The limit is shorter than in Deinitialise, as it applies to each open line in turn while
      // the process is ending.
      for (auto& [port, line] : f->ports_) line->Flush(2000);
      f->ports_.clear();
      f->cached_ = nullptr;
      f->cachedPort_ = 0xFFFF;
    }
  }

  // Owns the open lines; cached_ merely borrows one of them.
  std::map<uint16_t, std::unique_ptr<LinePort>> ports_;
  uint16_t cachedPort_ = 0xFFFF;
  LinePort* cached_ = nullptr;
};

}  // namespace

// Picks the transport by the start of `spec`, with case significant, and hands it what follows:
// "tty:/dev/ttyS0" passes on "/dev/ttyS0". The stdio forms must match in full. An unknown spec
// gives null and a text in `error`.
std::unique_ptr<LineBackend> OpenLineBackend(const std::string& spec, std::string& error) {
  std::string_view s(spec);
  auto after = [&s](std::string_view prefix, std::string_view& rest) {
    // The comparison is anchored at the start, so "raw-socket:" is not taken for "socket:". substr
    // clips a spec that is shorter than the prefix, which then simply fails to match.
    if (s.substr(0, prefix.size()) != prefix) return false;
    rest = s.substr(prefix.size());
    return true;
  };
  std::string_view rest;
  if (after("listen:", rest)) return OpenListeningLine(rest, error);
  if (after("socket:", rest)) return OpenInheritedSocket(rest, true, error);
  if (after("raw-socket:", rest)) return OpenInheritedSocket(rest, false, error);
  if (after("connect:", rest)) return OpenBbsConnection(rest, error);
  if (after("tty:", rest)) return OpenTtyLine(std::string(rest), error);
  if (s == "stdio") return OpenStdioLine(false);
  if (s == "stdio-telnet") return OpenStdioLine(true);
  error = "unknown line \"" + spec + "\"";
  return nullptr;
}

// Refers to the live text, so the next Initialise can change what the caller sees; copy it to keep
// it.
const std::string& LastFossilError() { return lastError; }

// Must come before Initialise for that port to have an effect there; a second call replaces the
// first.
void AssignHostLine(uint16_t port, const std::string& spec) { AssignedLines()[port] = spec; }

std::string AssignedHostLine(uint16_t port) {
  auto assigned = AssignedLines().find(port);
  return assigned == AssignedLines().end() ? std::string() : assigned->second;
}

// The caller owns the driver. One that is never deleted still has its lines flushed and closed by
// the exit handler.
FossilDriver* CreateHostFossil() { return new HostFossil(); }

}  // namespace zm
