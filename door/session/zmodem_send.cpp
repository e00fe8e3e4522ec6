/*
 * Sends the custom archive to the caller by running sz over the caller's line, and decides from
 * two separate streams how the transfer went. What sz prints on standard error becomes
 * ZmodemProgress and feeds only the progress line on the local screen. The bytes coming back from
 * the caller go to ZmodemReceipt, whose acknowledged position drives the stall limit and whose
 * completion is needed for success. SendByZmodem sets up the limits and callbacks, runs the relay
 * and then turns its result into messages, log lines and a true or false.
 */
#include "door/session/zmodem_send.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "common/colors.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/ansi.h"
#include "door/io/dual_output.h"
#include "door/io/session_limits.h"
#include "door/session/external_tools.h"
#include "door/session/host_model.h"
#include "door/session/host_records.h"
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
constexpr uint64_t kStallLimitMs = uint64_t(60) * 1000;
constexpr int64_t kLongestStallSeconds = int64_t(24) * 3600;
// A transfer may take this many times what the archive needs at the line's speed.
constexpr int64_t kSlowestTransfer = 3;
// Bits on the line for a byte: eight data bits, a start and a stop bit.
constexpr int64_t kBitsPerByte = 10;

// ZMODEM frame types that the receiver's headers carry.
constexpr uint8_t kZrinit = 1, kZack = 3, kZskip = 5, kZrpos = 9;
constexpr char kZpad = '*', kZdle = 0x18;
constexpr size_t kHexHeaderDigits = 14;  // type, four position bytes, CRC-16

// CRC-16/XMODEM (polynomial 1021h), which a ZMODEM hex header carries.
uint16_t Crc16(const uint8_t* data, size_t size) {
  // The register starts at zero and takes each byte in at its high end. SendByZmodem's receipts
  // rely on exactly this form, so another start value would make TakeHeader drop good headers.
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc = uint16_t(crc ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

// Takes both letter cases; -1 marks a character that is no hex digit, which ZmodemReceipt::Feed
// uses to abandon a header.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Without a clock every reading is 0, so the elapsed times in SendByZmodem stay 0 and none of its
// time bounds is reached.
uint64_t NowMs() {
  Clock* clock = TheMachine().clock;
  return clock ? clock->Milliseconds() : 0;
}

// Why a transfer was ended by one of its bounds.
enum class TransferBound { kNone, kStalled, kTooSlow, kTimeUp };

// "-vv" makes sz report its progress on standard error; "-b" sends the
// archive's bytes as they are.
const char* const kSenderOptions[] = {"-vv", "-b"};

// Skips blanks and reads a number; false when none stands there.
bool NumberAt(std::string_view text, size_t& at, int64_t& value) {
  while (at < text.size() && text[at] == ' ') ++at;
  // On failure from_chars leaves value as it was, but the position has already moved past the
  // blanks.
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
    // An extended key arrives as 0 followed by its scan code. The second read happens only after a
    // 0, so a plain '#', which is also 23h, is not taken for the hang-up key.
    if (keyboard->ReadKey() == 0 && keyboard->ReadKey() == kAltHScan) return true;
  }
  return false;
}

// A negative byte count is shown as 0, and a negative rate means none is known and is left out.
std::string ProgressText(const ZmodemProgress& progress, int64_t size) {
  std::string text = "ZMODEM: " + std::to_string(std::max<int64_t>(progress.bytes, 0)) + " of " +
                     std::to_string(size) + " bytes sent";
  if (progress.rate >= 0) text += ", " + std::to_string(progress.rate) + " cps";
  return text;
}

}  // namespace

// The value must match exactly, in lower case. An empty one leaves the choice to the host model;
// an unknown one means the host, with a warning given once per run however often this is asked.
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

// Text may arrive cut anywhere, so the unfinished line waits in partial_ for the next call. CR
// ends a line as well as LF, because a progress report that overwrites itself ends in a lone CR.
// The result is true when at least one report line was completed.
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
  // The 11 is the length of the label. Feed has already found it in the line, so the search cannot
  // fail here. For "Bytes Sent: 2048/ 4096 BPS:960" the steps below give bytes 2048, total 4096
  // and rate 960; a part that is absent keeps its former value.
  size_t at = report.find("Bytes Sent:") + 11;
  int64_t value = 0;
  if (!NumberAt(report, at, value)) return;
  bytes = value;
  if (at < report.size() && report[at] == '/' && NumberAt(report, ++at, value)) total = value;
  size_t rateAt = report.find("BPS:", at);
  if (rateAt != std::string_view::npos && NumberAt(report, rateAt += 4, value)) rate = value;
}

// Looks for '*', ZDLE, 'B' and then collects 14 hex digits. All of this state outlives the call,
// so a header split between two reads is still recognised. True means that the position grew or
// the transfer became complete; a receiver repeating the same position does not count as progress.
bool ZmodemReceipt::Feed(std::string_view bytes, int64_t fileSize) {
  const int64_t before = acknowledged;
  const bool wasComplete = complete;
  for (char c : bytes) {
    if (inHeader_) {
      if (HexValue(c) < 0) {
        inHeader_ = false;  // broken off: no header
      } else {
        hex_ += c;
        if (hex_.size() == kHexHeaderDigits) {
          TakeHeader(fileSize);
          inHeader_ = false;
        }
      }
    } else if (c == 'B' && before_[1] == kZdle && before_[0] == kZpad) {
      inHeader_ = true;
      hex_.clear();
    }
    // Kept up to date inside a header too, so that a '*' which breaks one off can itself open the
    // next.
    before_[0] = before_[1];
    before_[1] = c;
  }
  return acknowledged > before || complete != wasComplete;
}

void ZmodemReceipt::TakeHeader(int64_t fileSize) {
  uint8_t header[kHexHeaderDigits / 2];
  for (size_t i = 0; i < sizeof header; ++i)
    header[i] = uint8_t(HexValue(hex_[2 * i]) << 4 | HexValue(hex_[2 * i + 1]));
  // The check covers the type and the four position bytes, and its own two bytes come high byte
  // first. Line noise that looks like a header is dropped here.
  if (Crc16(header, 5) != uint16_t(header[5] << 8 | header[6])) return;
  // The position comes low byte first: digits 09 00 04 00 00 are a ZRPOS for 4 * 256 = 1024.
  const int64_t position = int64_t(header[1]) | int64_t(header[2]) << 8 | int64_t(header[3]) << 16 |
                           int64_t(header[4]) << 24;
  switch (header[0]) {
    case kZrpos:
      // The receiver asks for a position only once it has been offered the file, which is what
      // gives a later ZRINIT its meaning.
      started = true;
      [[fallthrough]];
    case kZack:
      // Capped at the file size and never lowered: a ZRPOS that asks for a resend from further
      // back leaves the best position standing.
      acknowledged = std::max(acknowledged, std::min(position, fileSize));
      break;
    case kZrinit:
      // A receiver sends ZRINIT both when it starts and when it has taken a whole file. Only one
      // that follows a ZRPOS, with no skip, is the second kind; without this test the opening
      // ZRINIT would count as a finished transfer.
      if (started && !skipped) {
        complete = true;
        acknowledged = fileSize;
      }
      break;
    case kZskip:
      skipped = true;
      break;
    default:
      break;
  }
}

// The whole value must be a number from 1 to 86400: "90" gives 90000 ms, while "90s" or "0" leaves
// the default of 60000. The caller's idle limit, when there is one, can only shorten the result.
uint64_t ZmodemStallLimitMs() {
  uint64_t limit = kStallLimitMs;
  const std::string text = TheMachine().environment->Get("ZM_ZMODEM_STALL_SECONDS");
  int64_t seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size() && seconds > 0 &&
      seconds <= kLongestStallSeconds)
    limit = uint64_t(seconds) * 1000;
  if (SessionLimits.idleLimitMs != 0) limit = std::min(limit, SessionLimits.idleLimitMs);
  return limit;
}

bool SendByZmodem(const std::string& archive) {
  // With no backslash in the path, find_last_of gives npos, and adding 1 wraps to 0, so the whole
  // string is the name.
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

  // Declared here so that it lives until the function returns, past the end of the sender. If it
  // has an error, the request keeps its default working directory.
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
    // Reports closer together than the interval are not painted, except the one that reaches the
    // full size.
    if (shown && now - shownAt < kProgressEveryMs && progress.bytes != size) return;
    shown = true;
    shownAt = now;
    // The local screen only: the caller's line carries the transfer.
    AnsiRender("\r" + ColorCode(kLightCyan, kBlack) + ProgressText(progress, size) +
               ClearEolCode());
    FlushStaleOutput();
  };
  // The transfer's own bounds, measured by what the receiver acknowledges.
  const uint64_t stallMs = ZmodemStallLimitMs();
  // At 19200 bits per second this is 1920 bytes per second, so an archive of 1920000 bytes needs
  // 1000 seconds and may take 3000. A small archive gets at least the stall limit, and a speed
  // below 10 leaves slowestMs at 0, which means no such bound.
  const int64_t bytesPerSecond = int64_t(ConnectSpeed()) / kBitsPerByte;
  uint64_t slowestMs = 0;
  if (bytesPerSecond > 0)
    slowestMs = std::max<uint64_t>(
        uint64_t(kSlowestTransfer * std::max<int64_t>(size, 0) * 1000 / bytesPerSecond), stallMs);
  const uint64_t startedAt = NowMs();
  uint64_t progressAt = startedAt;
  ZmodemReceipt receipt;
  // Only the receiver's acknowledgements restart the stall timer; the sender's own reports do not,
  // since it can count bytes that are still waiting in buffers.
  request.onFromCaller = [&](std::string_view bytes) {
    if (receipt.Feed(bytes, size)) progressAt = NowMs();
  };
  bool sysopHungUp = false;
  TransferBound bound = TransferBound::kNone;
  request.stopRequested = [&] {
    // The assignment is intended: it records the hang-up and returns true, and later calls return
    // true without reading the keyboard again.
    if (sysopHungUp || SysopHangsUp()) return sysopHungUp = true;
    const uint64_t now = NowMs();
    if (now - progressAt >= stallMs)
      bound = TransferBound::kStalled;
    else if (slowestMs != 0 && now - startedAt >= slowestMs)
      bound = TransferBound::kTooSlow;
    else if (SessionLimits.sessionEndsAtMs != 0 && now >= SessionLimits.sessionEndsAtMs)
      bound = TransferBound::kTimeUp;
    // The bound is not reset once set, so the request to stop stands even if an acknowledgement
    // still comes in.
    return bound != TransferBound::kNone;
  };
  RelayResult result = RunRelayedProgram(request);
  // Paints the last figures, which the interval above may have held back.
  if (shown) {
    AnsiRender("\r" + ColorCode(kLightCyan, kBlack) + ProgressText(progress, size) +
               ClearEolCode());
  }
  // The line is dropped only when the key really stopped the relay, not when the sender had
  // already ended by itself.
  if (result.end == RelayEnd::kStopped && sysopHungUp) HangUp();

  // A zero exit code is not enough, as the receiver may have skipped the file; its closing ZRINIT
  // must have been seen as well.
  const bool completed =
      result.end == RelayEnd::kExited && result.exitCode == 0 && receipt.complete;
  const int64_t sent = receipt.acknowledged;
  WriteOutLn("");
  if (bound != TransferBound::kNone) {
    SetColor(kLightRed, kBlack);
    std::string why;
    if (bound == TransferBound::kStalled)
      why = "it made no progress for " + std::to_string(stallMs / 1000) + " seconds";
    else if (bound == TransferBound::kTooSlow)
      why = "it took three times as long as the line needs";
    else
      why = "your time is up";
    WriteOutLn("The transfer was stopped: " + why + ".");
    LogLine("ZMODEM: transfer stopped, " + why);
  }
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
