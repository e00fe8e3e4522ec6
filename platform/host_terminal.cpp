#include "platform/host_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

namespace zm {

namespace {

termios savedModes;
volatile std::sig_atomic_t haveSavedModes = 0;
Console* volatile presenter = nullptr;
const Console* dumpConsole = nullptr;
char dumpPath[4096];
volatile std::sig_atomic_t dumpWritten = 0;

// Fatal signals always get the restore; the others only while unhandled.
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kPoliteSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
struct sigaction previous[65];

void WriteAll(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

extern "C" void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  int saved = errno;
  WriteScreenDump();
  RestoreHostTerminal();
  errno = saved;
  const struct sigaction& old = previous[sig];
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction) {
      old.sa_sigaction(sig, info, context);
      return;
    }
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(sig);
    return;
  }
  // Die of the same signal: with the default action back in place the
  // signal is delivered again as soon as this handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallOn(int sig) {
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(sig, &action, &previous[sig]);
}

extern "C" void AtExit() {
  // The screen as it stands at the end, on the terminal too.
  if (presenter) presenter->Present();
  WriteScreenDump();
  RestoreHostTerminal();
}

}  // namespace

void InstallTerminalCleanup() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(AtExit);
  }
  // Looked at every time: someone may have put a signal back to its default
  // since (a child process of the program, a test).
  for (int sig : kFatalSignals) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (!((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnFatalSignal)) InstallOn(sig);
  }
  for (int sig : kPoliteSignals) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    bool plain = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
    if (plain) InstallOn(sig);
  }
}

void SetSavedTerminalModes(const termios* modes) {
  haveSavedModes = 0;
  if (!modes) return;
  savedModes = *modes;
  haveSavedModes = 1;
}

void SetPresenter(Console* console) { presenter = console; }

void SetScreenDump(const Console* console, const char* hostPath) {
  dumpConsole = nullptr;
  if (!console || !hostPath || !*hostPath || std::strlen(hostPath) >= sizeof dumpPath) return;
  std::strcpy(dumpPath, hostPath);
  dumpConsole = console;
}

void RestoreHostTerminal() {
  if (haveSavedModes) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    haveSavedModes = 0;
  }
  if (presenter) {
    // Normal colours, a visible cursor, and the shell's prompt below the
    // last row of the screen.
    static const char reset[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
    WriteAll(STDOUT_FILENO, reset, sizeof reset - 1);
    presenter = nullptr;
  }
}

void WriteScreenDump() {
  if (!dumpConsole || dumpWritten) return;
  dumpWritten = 1;
  int fd = ::open(dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  dumpConsole->DumpToDescriptor(fd);
  ::close(fd);
}

}  // namespace zm
