// The PC and DOS services the system runs on, reached through one object
// that each program wires once at start-up (to the Linux stand-ins, or some
// of its own) and tests rewire to scripted ones.
#pragma once
#include <cstdint>

namespace zm {

class Environment;
class Console;
class Keyboard;
class FossilDriver;
class Speaker;
class Clock;
class Interrupts;
class ChildPrograms;

struct Machine {
  Environment* environment = nullptr;
  Console* console = nullptr;
  Keyboard* keyboard = nullptr;
  FossilDriver* fossil = nullptr;
  Speaker* speaker = nullptr;
  Clock* clock = nullptr;
  Interrupts* interrupts = nullptr;
  ChildPrograms* children = nullptr;
};

// The machine in force, as start-up wired it. Nothing is made on first use:
// a service that was never wired is null.
Machine& TheMachine();

// What SetMachine does with a field left null.
enum class NullServices {
  KeepCurrent,  // the service in force stays (a program wiring some of its own)
  Clear,        // the machine becomes exactly the one given (putting a saved one back)
};

// Replaces the services; fields left null keep their current service unless
// `nulls` clears them.
void SetMachine(const Machine& machine, NullServices nulls = NullServices::KeepCurrent);

// Wires the machine for a program's command line: the services given in
// `own`, and the Linux stand-in for every one left null.
void WireLinuxMachine(int argc, char** argv, const Machine& own = {});

// WireLinuxMachine, and SIGHUP and SIGTERM turned into a hang-up request
// (the door's and the setup program's start).
void InstallLinuxMachine(int argc, char** argv);

// The Linux services, each made by the file that implements it.
Console* CreateHostConsole();      // presenter on a terminal; screen dump at exit
Keyboard* CreateHostKeyboard();    // raw-mode terminal keys, or none
Speaker* CreateHostSpeaker();      // console tone, or silent
FossilDriver* CreateHostFossil();  // backends chosen by ZM_COM<n>
ChildPrograms* CreateHostChildPrograms();

// True once SIGHUP or SIGTERM arrived: the session then ends as a lost
// carrier ends it (carrier reports false, waits for keys end).
bool HangupRequested();
// `signal` is the signal that asked for it (0: the program itself).
void RequestHangup(int signal = 0);
// The signal that asked for the hang-up; 0 when none did.
int HangupSignal();

// What the door writes is buffered on its way to the caller and to the
// local screen, so that a screen costs a few writes. FlushOutput brings both
// up to date: the caller's line gets what is pending (waiting at most
// `waitMs` for a line that takes no more; the rest goes at the next flush),
// the local terminal is repainted and the screen dump (ZM_SCREEN_DUMP)
// rewritten when it changed. Every wait, delay and child program starts
// with it, and so does any piece of work that may take a while. True when
// output for the caller is left.
bool FlushOutput(int waitMs = 0);
// FlushOutput once the door has been busy for 20 ms since the last one.
// Cheap: the busy paths (output, file transfers, directory search) call
// it, so that nothing waits longer than that while the door works.
void FlushStaleOutput();
constexpr int kStaleOutputMs = 20;

// Gives up the processor until a key or a caller's byte may be waiting, or
// at most `ms` milliseconds: the stand-in for the multitaskers' time slice.
void IdleWait(int ms);
// The multitaskers' time slice on Linux: up to `longMs` when every source of
// input can wake the wait, else `shortMs`.
void IdleTimeSlice(int shortMs, int longMs);
// The FOSSIL port whose caller IdleWait also waits for (set when the door
// opens its port, cleared when it closes it).
void SetIdlePort(uint16_t port);
void ClearIdlePort();
// Idle passes so far (each return from a time slice or an idle wait).
uint64_t IdleWakeups();

}  // namespace zm
