// Date, time and delays (DOS get date/time, the run time's Delay).
#pragma once
#include <cstdint>

namespace zm {

struct DosDateTime {
  int year = 1980, month = 1, day = 1, dayOfWeek = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosDateTime Now() = 0;        // local time
  virtual uint64_t Milliseconds() = 0;  // monotonic
  virtual void Delay(uint32_t milliseconds) = 0;
};

// The host clock.
class HostClock : public Clock {
 public:
  DosDateTime Now() override;
  uint64_t Milliseconds() override;
  void Delay(uint32_t milliseconds) override;
};

}  // namespace zm
