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

// Sends the archive (DOS path) to the caller by ZMODEM; true when the whole
// file reached him. A lost carrier or the sysop's hang-up key ends the
// transfer and the sender.
bool SendByZmodem(const std::string& archive);

}  // namespace zm
