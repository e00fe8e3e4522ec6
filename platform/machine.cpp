#include "platform/machine.h"

#include <poll.h>

#include <algorithm>
#include <csignal>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/host_terminal.h"
#include "platform/keyboard.h"

namespace zm {

namespace {

Machine& Current() {
  static Machine machine;
  return machine;
}

volatile std::sig_atomic_t hangupFlag = 0;
volatile std::sig_atomic_t hangupSignal = 0;
int idlePort = -1;
uint64_t workSince = 0;  // 1 + the clock at the first busy call since the last flush
uint64_t idleWakeups = 0;

}  // namespace

Machine& TheMachine() { return Current(); }

void SetMachine(const Machine& machine, NullServices nulls) {
  Machine& m = Current();
  if (nulls == NullServices::Clear) {
    m = machine;
    return;
  }
  if (machine.environment) m.environment = machine.environment;
  if (machine.console) m.console = machine.console;
  if (machine.keyboard) m.keyboard = machine.keyboard;
  if (machine.fossil) m.fossil = machine.fossil;
  if (machine.speaker) m.speaker = machine.speaker;
  if (machine.clock) m.clock = machine.clock;
  if (machine.interrupts) m.interrupts = machine.interrupts;
  if (machine.children) m.children = machine.children;
}

bool HangupRequested() { return hangupFlag != 0; }
void RequestHangup(int signal) {
  if (signal != 0 && hangupSignal == 0) hangupSignal = signal;
  hangupFlag = 1;
}
int HangupSignal() { return hangupSignal; }

void SetIdlePort(uint16_t port) { idlePort = port; }
void ClearIdlePort() { idlePort = -1; }

namespace {

// The descriptors that wake an idle door; `complete` tells whether every
// source of input has one (a scripted keyboard has none and must be polled).
nfds_t WakeDescriptors(pollfd (&fds)[2], bool& complete) {
  Machine& m = TheMachine();
  nfds_t count = 0;
  complete = true;
  if (m.keyboard) {
    int fd = m.keyboard->WaitDescriptor();
    if (fd >= 0)
      fds[count++] = pollfd{fd, POLLIN, 0};
    else if (m.keyboard->Present())
      complete = false;
  }
  if (m.fossil && idlePort >= 0) {
    int fd = m.fossil->WaitDescriptor(uint16_t(idlePort));
    if (fd >= 0)
      fds[count++] = pollfd{fd, POLLIN, 0};
    else
      complete = false;
  }
  return count;
}

}  // namespace

bool FlushOutput(int waitMs) {
  Machine& m = TheMachine();
  bool left = false;
  if (m.fossil && idlePort >= 0) left = m.fossil->SendPending(uint16_t(idlePort), waitMs);
  if (m.console) m.console->Present();
  RefreshScreenDump();
  workSince = 0;
  return left;
}

void FlushStaleOutput() {
  Clock* clock = TheMachine().clock;
  if (!clock) return;
  // The first busy call after a flush starts the count: output written in
  // one go after a wait (a screen) is not cut by it.
  uint64_t now = clock->Milliseconds() + 1;
  if (workSince == 0)
    workSince = now;
  else if (now - workSince >= uint64_t(kStaleOutputMs))
    FlushOutput();
}

uint64_t IdleWakeups() { return idleWakeups; }

void IdleWait(int ms) {
  if (ms < 0) ms = 0;
  if (HangupRequested()) return;
  pollfd fds[2];
  bool complete = false;
  nfds_t count = WakeDescriptors(fds, complete);
  if (FlushOutput()) ms = std::min(ms, kStaleOutputMs);
  // A signal (the hang-up) ends the poll early with EINTR, which is what we want.
  poll(count ? fds : nullptr, count, ms);
  ++idleWakeups;
}

void IdleTimeSlice(int shortMs, int longMs) {
  if (HangupRequested()) return;
  pollfd fds[2];
  bool complete = false;
  nfds_t count = WakeDescriptors(fds, complete);
  // When every input wakes the poll, a long slice costs no latency: the
  // door sleeps until a key or a caller's byte arrives. Output the line
  // did not take is tried again soon.
  int ms = count && complete ? longMs : shortMs;
  if (FlushOutput()) ms = std::min(ms, kStaleOutputMs);
  poll(count ? fds : nullptr, count, ms);
  ++idleWakeups;
}

}  // namespace zm
