#include "door/session/zmodem_send.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "common/colors.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/ansi.h"
#include "door/io/dual_output.h"
#include "door/session/external_tools.h"
#include "door/session/host_model.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/failure_report.h"
#include "platform/keyboard.h"
#include "platform/line_relay.h"
#include "platform/machine.h"

namespace zm {

namespace {

constexpr uint8_t kAltHScan = 0x23;
constexpr uint64_t kProgressEveryMs = 200;  // local repaints of the progress line

// "-vv" makes sz report its progress on standard error; "-b" sends the
// archive's bytes as they are.
const char* const kSenderOptions[] = {"-vv", "-b"};

// Skips blanks and reads a number; false when none stands there.
bool NumberAt(std::string_view text, size_t& at, int64_t& value) {
  while (at < text.size() && text[at] == ' ') ++at;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc()) return false;
  at = size_t(end - text.data());
  return true;
}

// The sysop's hang-up key, read from the local keyboard alone: the caller's
// bytes belong to the transfer. Other keys wait for no one and are dropped.
bool SysopHangsUp() {
  Keyboard* keyboard = TheMachine().keyboard;
  while (keyboard != nullptr && keyboard->KeyPressed()) {
    if (keyboard->ReadKey() == 0 && keyboard->ReadKey() == kAltHScan) return true;
  }
  return false;
}

std::string ProgressText(const ZmodemProgress& progress, int64_t size) {
  std::string text = "ZMODEM: " + std::to_string(std::max<int64_t>(progress.bytes, 0)) + " of " +
                     std::to_string(size) + " bytes sent";
  if (progress.rate >= 0) text += ", " + std::to_string(progress.rate) + " cps";
  return text;
}

}  // namespace

DownloadSending ChosenDownloadSending() {
  const std::string value = TheMachine().environment->Get("ZM_SEND");
  if (value == "zmodem") return DownloadSending::kZmodem;
  if (value == "host") return DownloadSending::kHost;
  if (value.empty())
    return Host().SendsDownloads() ? DownloadSending::kHost : DownloadSending::kZmodem;
  static bool warned = false;
  if (!warned)
    ReportWarning("ZM_SEND is " + QuotedField(value), "the custom archive is handed to the host",
                  "set ZM_SEND to zmodem or host");
  warned = true;
  return DownloadSending::kHost;
}

bool ZmodemProgress::Feed(std::string_view text) {
  bool reported = false;
  for (char c : text) {
    if (c != '\r' && c != '\n') {
      // A report is one short line; a longer run is no report.
      if (partial_.size() < 256) partial_ += c;
      continue;
    }
    if (partial_.find("Bytes Sent:") != std::string::npos) {
      TakeReport(partial_);
      reported = true;
    }
    partial_.clear();
  }
  return reported;
}

void ZmodemProgress::TakeReport(std::string_view report) {
  size_t at = report.find("Bytes Sent:") + 11;
  int64_t value = 0;
  if (!NumberAt(report, at, value)) return;
  bytes = value;
  if (at < report.size() && report[at] == '/' && NumberAt(report, ++at, value)) total = value;
  size_t rateAt = report.find("BPS:", at);
  if (rateAt != std::string_view::npos && NumberAt(report, rateAt += 4, value)) rate = value;
}

bool SendByZmodem(const std::string& archive) {
  const std::string name = archive.substr(archive.find_last_of('\\') + 1);
  const int64_t size = FileSizeOf(archive);
  const std::string sender = FindOnHostPath("sz");
  if (sender.empty()) {
    ReportWarning("ZMODEM sender not found", "sz is not on PATH",
                  "install lrzsz (apt-get install lrzsz), or set ZM_SEND=host");
    SetColor(kLightRed, kBlack);
    WriteOutLn("Sorry! " + name + " cannot be sent by ZMODEM on this system.");
    LogLine("ZMODEM: no sender (sz) found");
    return false;
  }

  SetColor(kLightCyan, kBlack);
  WriteOutLn("Sending " + name + " (" + std::to_string(size) + " bytes) by ZMODEM.");
  SetColor(kLightGreen, kBlack);
  // SyncTERM, qodem, NetRunner and minicom start by themselves; a plain
  // telnet client cannot receive ZMODEM at all.
  WriteOutLn("If your terminal does not start the download itself, start its ZMODEM");
  WriteOutLn("receive now (plain telnet cannot: call with ztelnet, minicom or SyncTERM).");
  SetColor(kYellow, kBlack);
  WriteOutLn("Press Ctrl-X five times to cancel.");

  RunDirectory run;
  RelayRequest request;
  request.program = sender;
  request.arguments.assign(std::begin(kSenderOptions), std::end(kSenderOptions));
  request.arguments.push_back(ResolveDosPath(archive).host);
  if (run.Error() == 0) request.workingDirectory = ResolveDosPath(run.Path()).host;
  request.port = Comms.ComPort;
  ZmodemProgress progress;
  uint64_t shownAt = 0;
  bool shown = false;
  request.onStandardError = [&](std::string_view text) {
    if (!progress.Feed(text)) return;
    Clock* clock = TheMachine().clock;
    uint64_t now = clock ? clock->Milliseconds() : 0;
    if (shown && now - shownAt < kProgressEveryMs && progress.bytes != size) return;
    shown = true;
    shownAt = now;
    // The local screen only: the caller's line carries the transfer.
    AnsiRender("\r" + ColorCode(kLightCyan, kBlack) + ProgressText(progress, size) +
               ClearEolCode());
    FlushStaleOutput();
  };
  bool sysopHungUp = false;
  request.stopRequested = [&] { return sysopHungUp = sysopHungUp || SysopHangsUp(); };
  RelayResult result = RunRelayedProgram(request);
  if (shown) {
    AnsiRender("\r" + ColorCode(kLightCyan, kBlack) + ProgressText(progress, size) +
               ClearEolCode());
  }
  if (result.end == RelayEnd::kStopped) HangUp();

  const bool completed =
      result.end == RelayEnd::kExited && result.exitCode == 0 && progress.bytes == size;
  const int64_t sent = std::max<int64_t>(progress.bytes, 0);
  WriteOutLn("");
  if (completed) {
    SetColor(kLightGreen, kBlack);
    WriteOutLn("Transfer complete: " + std::to_string(sent) + " bytes sent.");
    LogLine("ZMODEM: " + name + " sent, " + std::to_string(sent) + " bytes");
    return true;
  }
  SetColor(kLightRed, kBlack);
  WriteOutLn("Transfer not completed: " + std::to_string(sent) + " of " + std::to_string(size) +
             " bytes sent.");
  LogLine("ZMODEM: " + name + " not sent, " + std::to_string(sent) + " of " + std::to_string(size) +
          " bytes");
  if (result.end == RelayEnd::kNotStarted)
    ReportWarning("the ZMODEM sender did not start", sender, "check that lrzsz is installed");
  return false;
}

}  // namespace zm
