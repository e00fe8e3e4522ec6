#include "platform/host_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal_presenter.h"

namespace zm {

namespace {

termios savedModes;
volatile std::sig_atomic_t haveSavedModes = 0;
// The terminal is not the sysop's (the caller's line, or a BBS's console
// shared by its nodes): nothing draws on it, reads from it or changes it.
volatile std::sig_atomic_t localSideOff = 0;
Console* volatile presenter = nullptr;
const Console* dumpConsole = nullptr;
char dumpPath[4096];
volatile std::sig_atomic_t dumpWritten = 0;
// Report lines waiting for the terminal to be put back.
char heldReports[8192];
volatile size_t heldReportLength = 0;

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

bool BlankRow(const Console& console, int row, int columns) {
  for (int x = 1; x <= columns; ++x) {
    const ScreenCell& cell = console.Cell(x, row);
    if ((cell.character != ' ' && cell.character != 0) || (cell.attribute & 0x70) != 0)
      return false;
  }
  return true;
}

// The terminal row for the shell's prompt after the last screen: below the
// screen's last used row when the terminal has that row; otherwise (the
// screen reaches the terminal's last row) the first empty row from the
// program's own cursor down, or any empty row, or the last row.
int PromptRow(const Console& console, int rows, int columns) {
  int lastUsed = 0;
  for (int y = 1; y <= rows; ++y)
    if (!BlankRow(console, y, columns)) lastUsed = y;
  int terminalRows = rows;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > rows)
    terminalRows = size.ws_row;
  if (lastUsed < terminalRows) return lastUsed + 1;
  int cursorRow = console.WindowY1() + console.WhereY() - 1;
  for (int y = cursorRow < 1 ? 1 : cursorRow; y <= rows; ++y)
    if (BlankRow(console, y, columns)) return y;
  for (int y = rows; y >= 1; --y)
    if (BlankRow(console, y, columns)) return y;
  return rows;
}

void AppendNumber(char* out, size_t& at, int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = char('0' + n % 10);
    n /= 10;
  } while (n > 0 && count < 11);
  while (count > 0) out[at++] = digits[--count];
}

void WriteHeldReports() {
  size_t length = heldReportLength;
  heldReportLength = 0;
  if (length) WriteAll(STDERR_FILENO, heldReports, length);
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
  // A program that reaches for the terminal from a background job is never
  // stopped for it: every such access first asks OwnsTerminal, and one that
  // slips through gets an error (reads) or goes ahead (writes) instead.
  // Child programs get the default actions back.
  for (int sig : {SIGTTIN, SIGTTOU}) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) signal(sig, SIG_IGN);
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
    // A job that lost the terminal leaves its modes to the shell that has it.
    if (OwnsTerminal(STDIN_FILENO)) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    haveSavedModes = 0;
  }
  if (presenter && OwnsTerminal(STDOUT_FILENO)) {
    // Normal colours, a visible cursor, and the shell's prompt where it
    // leaves the last screen whole.
    int rows = 0, columns = 0;
    ShownScreenSize(STDOUT_FILENO, rows, columns);
    char sequence[64] = "\x1b[0m\x1b[?25h\x1b[";
    size_t at = std::strlen(sequence);
    AppendNumber(sequence, at, PromptRow(*presenter, rows, columns));
    for (char c : std::string_view(";1H")) sequence[at++] = c;
    WriteAll(STDOUT_FILENO, sequence, at);
  }
  presenter = nullptr;
  WriteHeldReports();
}

void TurnLocalSideOff() {
  if (haveSavedModes && OwnsTerminal(STDIN_FILENO)) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  haveSavedModes = 0;
  presenter = nullptr;
  localSideOff = 1;
  WriteHeldReports();
}

bool LocalSideOff() { return localSideOff != 0 || CallerOnStdio(); }

bool OwnsTerminal(int fd) {
  if (localSideOff) return false;
  pid_t foreground = tcgetpgrp(fd);
  return foreground >= 0 && foreground == getpgrp();
}

void ReportOnStandardError(std::string_view line) {
  bool hold = presenter && isatty(STDERR_FILENO) && OwnsTerminal(STDOUT_FILENO);
  if (!hold) {
    std::string text(line);
    text += '\n';
    WriteAll(STDERR_FILENO, text.data(), text.size());
    return;
  }
  size_t at = heldReportLength;
  if (at + line.size() + 1 > sizeof heldReports) return;
  std::memcpy(heldReports + at, line.data(), line.size());
  heldReports[at + line.size()] = '\n';
  heldReportLength = at + line.size() + 1;
}

void RefreshScreenDump() {
  if (!dumpConsole || dumpWritten) return;
  static std::string shown;
  char buf[Console::kDumpBufferSize];
  size_t n = dumpConsole->FormatDump(buf);
  if (std::string_view(buf, n) == shown) return;
  std::string temporary = std::string(dumpPath) + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  WriteAll(fd, buf, n);
  ::close(fd);
  if (::rename(temporary.c_str(), dumpPath) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  shown.assign(buf, n);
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
