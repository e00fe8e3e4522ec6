// What every caller's line shares: the monotonic clock, waiting on a
// descriptor, telling a busy line from a lost one, and writes that a caller
// who went away cannot end the program with (SIGPIPE).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zm {

uint64_t LineNowMs();
bool IsSocket(int fd);
// True when `fd` polls ready for `events` within `ms`.
bool WaitFor(int fd, short events, int ms);
// An errno from a read or write that means the line is gone, not busy.
bool LineGoneErrno(int e);
// write() on a pipe or terminal without SIGPIPE; counted as a write call.
long WriteNoSignal(int fd, const uint8_t* data, size_t size);
// send() without waiting and without SIGPIPE; counted as a write call.
long SendNoSignal(int fd, const uint8_t* data, size_t size);

}  // namespace zm
