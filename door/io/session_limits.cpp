/*
 * Decides when a waiting remote caller is warned or logged off, and does it.
 * IdleLimitFromEnvironment yields the idle limit, and StartSessionLimits stores it with the
 * session's end time in the shared SessionLimits. On each call, EnforceSessionLimits reads the
 * clock once, lets NextLimitStep pick a single step and carries it out. Until StartSessionLimits
 * has run, both limits are 0 and nothing is enforced.
 */
#include "door/io/session_limits.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/colors.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/machine.h"

namespace zm {

SessionLimitsState SessionLimits;

namespace {

// Ten years: a larger value is taken as no limit rather than overflowing.
constexpr uint64_t kLongestLimitMs = uint64_t(10) * 365 * 24 * 3600 * 1000;

bool ParseCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  // An overflowing count is still a number, so it becomes the largest value and the caller's range
  // test turns it into no limit.
  if (errno == ERANGE) n = ~0ull;
  value = n;
  return true;
}

// An idle limit of 20 seconds warns 10 seconds ahead, one of 5 minutes warns 60 seconds ahead.
uint64_t WarningLead(uint64_t limitMs) { return std::min(kLimitWarningMs, limitMs / 2); }

uint64_t NowMs() {
  Clock* clock = TheMachine().clock;
  return clock ? clock->Milliseconds() : 0;
}

void Announce(std::string_view text) {
  WriteOutLn("");
  SetColor(kYellow, kBlack);
  WriteOutLn(text);
}

std::string SecondsText(uint64_t ms) {
  // Rounds up, so 59001 ms reads as 60 seconds and a remainder of 1 ms does not read as 0.
  uint64_t seconds = (ms + 999) / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

bool IdleLimitFromEnvironment(uint64_t& limitMs, std::string& error) {
  Environment& env = *TheMachine().environment;
  limitMs = uint64_t(kDefaultIdleMinutes) * 60 * 1000;
  for (const char* name : {"ZM_IDLE_SECONDS", "ZM_IDLE_MINUTES"}) {
    const std::string text = env.Get(name);
    if (text.empty()) continue;
    uint64_t count = 0;
    if (!ParseCount(text, count)) {
      error = std::string(name) + " is " + QuotedField(text);
      return false;
    }
    // Index 8 is the first letter after "ZM_IDLE_", which tells the two names apart. Dividing the
    // bound by the unit tests the range before the product could overflow.
    const uint64_t unit = name[8] == 'S' ? 1000 : 60 * 1000;
    limitMs = count > kLongestLimitMs / unit ? 0 : count * unit;
    return true;
  }
  return true;
}

void StartSessionLimits(uint64_t idleLimitMs, int32_t minutesLeft) {
  SessionLimits = SessionLimitsState{};
  SessionLimits.idleLimitMs = idleLimitMs;
  if (minutesLeft > 0) SessionLimits.sessionEndsAtMs = NowMs() + uint64_t(minutesLeft) * 60 * 1000;
}

// The session's end is tested before the idle limit, and one call returns one step. When the time
// warning is due, an idle step due as well waits for the next call.
LimitStep NextLimitStep(SessionLimitsState& limits, uint64_t waitStartMs, uint64_t nowMs) {
  if (limits.sessionEndsAtMs != 0) {
    if (nowMs >= limits.sessionEndsAtMs) return LimitStep::kTimeOut;
    if (!limits.timeWarned && nowMs + kLimitWarningMs >= limits.sessionEndsAtMs) {
      limits.timeWarned = true;
      return LimitStep::kWarnTime;
    }
  }
  if (limits.idleLimitMs != 0) {
    // The difference is unsigned, so a wait start later than the clock counts as no idle time
    // instead of wrapping.
    const uint64_t idle = nowMs > waitStartMs ? nowMs - waitStartMs : 0;
    if (idle >= limits.idleLimitMs) return LimitStep::kIdleOut;
    if (!limits.idleWarned && idle + WarningLead(limits.idleLimitMs) >= limits.idleLimitMs) {
      limits.idleWarned = true;
      return LimitStep::kWarnIdle;
    }
  }
  return LimitStep::kNone;
}

bool EnforceSessionLimits(uint64_t waitStartMs) {
  if (!Comms.RemoteIn) return false;
  const uint64_t now = NowMs();
  switch (NextLimitStep(SessionLimits, waitStartMs, now)) {
    case LimitStep::kNone:
      return false;
    case LimitStep::kWarnIdle:
      Announce("Are you still there? Press a key within " +
               SecondsText(waitStartMs + SessionLimits.idleLimitMs - now) +
               ", or you will be logged off.");
      return false;
    case LimitStep::kWarnTime:
      Announce("Your time is nearly up: " + SecondsText(SessionLimits.sessionEndsAtMs - now) +
               " left.");
      return false;
    case LimitStep::kIdleOut:
      Announce("No key for " + SecondsText(SessionLimits.idleLimitMs) + ": logging you off.");
      LogLine("Caller sent nothing for " + SecondsText(SessionLimits.idleLimitMs) + ": logged off");
      break;
    case LimitStep::kTimeOut:
      Announce("Your time is up: logging you off.");
      LogLine("Caller's time ran out: logged off");
      break;
  }
  // The output is flushed before the line drops, so that the parting message can still go out.
  FlushOutput(1000);
  HangUp();
  Comms.ComStatus = 1;
  return true;
}

}  // namespace zm
