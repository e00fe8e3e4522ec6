// How long a caller may stay: a caller who sends nothing for the idle limit
// is logged off, and so is one whose time on the BBS (the minutes the host
// gave the door) runs out. Either is warned once, a minute before (half the
// limit when that is shorter), and then ends as a lost carrier ends: the
// line is hung up and the session goes through the exit handler. A dead
// line that never drops its carrier (a pty bridge, a stalled socket) ends
// the same way. A local session has no limits.
#pragma once
#include <cstdint>
#include <string>

namespace zm {

struct SessionLimitsState {
  uint64_t idleLimitMs = 0;      // 0: none
  uint64_t sessionEndsAtMs = 0;  // on the machine's clock; 0: none
  bool idleWarned = false;       // within the current wait
  bool timeWarned = false;
};
extern SessionLimitsState SessionLimits;

constexpr uint32_t kDefaultIdleMinutes = 5;
constexpr uint64_t kLimitWarningMs = uint64_t(60) * 1000;

// The idle limit from ZM_IDLE_MINUTES (0 = none; unset: 5 minutes), or
// from ZM_IDLE_SECONDS when that is set (for short limits in tests and
// trials). False with `error` for a value that is no number.
bool IdleLimitFromEnvironment(uint64_t& limitMs, std::string& error);

// Starts the limits of the session now: the idle limit, and the minutes
// the host gives the caller (0 or less: no bound).
void StartSessionLimits(uint64_t idleLimitMs, int32_t minutesLeft);

enum class LimitStep { kNone, kWarnIdle, kWarnTime, kIdleOut, kTimeOut };

// What the limits ask for at `nowMs` in a wait for a key that began at
// `waitStartMs`; a warning is asked for once (the idle one once per wait).
LimitStep NextLimitStep(SessionLimitsState& limits, uint64_t waitStartMs, uint64_t nowMs);

// A pass of the key wait: warns or logs the caller off as the limits ask.
// True when the caller was logged off (the carrier is then lost).
bool EnforceSessionLimits(uint64_t waitStartMs);

}  // namespace zm
