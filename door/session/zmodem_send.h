// The custom archive sent to the caller by ZMODEM, where no host sends it
// after the door: Debian's sz (lrzsz) runs joined to the caller's line
// through the door (platform/line_relay.h), the caller is told before what
// is coming and after whether it came, and the local screen shows sz's own
// progress reports while the file goes.
//
//   ZM_SEND=zmodem   the door sends the archive itself
//   ZM_SEND=host     the archive is handed to the host (Ezycom's
//                    questionnaire, the -O file) as always
//   unset            zmodem when the host sends nothing itself (DOOR32.SYS),
//                    host under Ezycom
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zm {

enum class DownloadSending { kHost, kZmodem };

// The way ZM_SEND chooses; a value that names none is warned about on
// standard error (once) and the archive goes to the host.
DownloadSending ChosenDownloadSending();

// sz's progress as its reports on standard error give it
// ("Bytes Sent:  12288/ 300000   BPS:11264    ETA 00:26", and at the end
// "Bytes Sent: 300000   BPS:48518"); -1 for what no report has told yet.
struct ZmodemProgress {
  int64_t bytes = -1, total = -1, rate = -1;
  // Takes a piece of sz's standard error; true when a report ended in it.
  bool Feed(std::string_view text);

 private:
  void TakeReport(std::string_view report);
  std::string partial_;
};

// What the caller's ZMODEM receiver has acknowledged, read from the hex
// headers it sends back (a receiver sends its headers in hex): ZRPOS and
// ZACK give the position it holds, a ZRINIT once the file has begun says
// the file is complete, ZSKIP that it was refused. A header whose CRC does
// not hold is no header.
struct ZmodemReceipt {
  int64_t acknowledged = 0;
  bool started = false, complete = false, skipped = false;
  // Takes a piece of what the receiver sent; true when it acknowledged more.
  bool Feed(std::string_view bytes, int64_t fileSize);

 private:
  void TakeHeader(int64_t fileSize);
  char before_[2] = {0, 0};  // the two bytes before the current one
  bool inHeader_ = false;
  std::string hex_;
};

// How long a ZMODEM transfer may go without the receiver acknowledging more:
// ZM_ZMODEM_STALL_SECONDS (for trials), else 60 seconds; a shorter idle limit
// of the session takes its place.
uint64_t ZmodemStallLimitMs();

// Sends the archive (DOS path) to the caller by ZMODEM; true when the whole
// file reached him. A lost carrier or the sysop's hang-up key ends the
// transfer and the sender, and so do its bounds, as a failed transfer: no
// acknowledged progress within ZmodemStallLimitMs, more than three times
// the time the archive needs at the line's speed (never less than the stall
// limit), or the end of the caller's time. The bytes reported sent are the
// ones the receiver acknowledged.
bool SendByZmodem(const std::string& archive);

}  // namespace zm
