// The Linux machine: each service's Linux stand-in, made once when a
// program starts.
#include <signal.h>

#include <csignal>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/interrupts.h"
#include "platform/machine.h"

namespace zm {

namespace {

extern "C" void OnHangupSignal(int signal) { RequestHangup(signal); }

void InstallHangupHandlers() {
  struct sigaction action {};
  action.sa_handler = OnHangupSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// What WireLinuxMachine made: the stand-ins live as long as the program,
// also when a test rewires the machine to scripted ones.
Machine& LinuxServices() {
  static Machine made;
  return made;
}

}  // namespace

void WireLinuxMachine(int argc, char** argv, const Machine& own) {
  Machine& m = LinuxServices();
  m = own;
  if (!m.environment) m.environment = new HostEnvironment(argc, argv);
  if (!m.clock) m.clock = new HostClock;
  if (!m.interrupts) m.interrupts = new PlainDosInterrupts;
  if (!m.console) m.console = CreateHostConsole();
  if (!m.keyboard) m.keyboard = CreateHostKeyboard();
  if (!m.speaker) m.speaker = CreateHostSpeaker();
  if (!m.fossil) m.fossil = CreateHostFossil();
  if (!m.children) m.children = CreateHostChildPrograms();
  SetMachine(m);
}

void InstallLinuxMachine(int argc, char** argv) {
  WireLinuxMachine(argc, argv);
  InstallHangupHandlers();
}

}  // namespace zm
