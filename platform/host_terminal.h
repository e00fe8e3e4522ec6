// What the program changed on the host terminal and must put back however
// it ends (normal exit, Halt, a fatal signal): the keyboard's raw mode, the
// presenter's colours and hidden cursor, and the final screen dump.
#pragma once
#include <termios.h>

#include <string_view>

namespace zm {

class Console;

// Registers the exit-path work once: std::atexit, and handlers for the
// fatal signals that restore, then chain to what was there or die as before.
// SIGHUP, SIGTERM, SIGINT and SIGQUIT are only taken while nobody else
// handles them (the machine turns the first two into a hang-up, and the
// normal exit then restores).
void InstallTerminalCleanup();

// The modes of standard input to put back, or null when nothing to restore.
void SetSavedTerminalModes(const termios* modes);
// The console that draws on standard output (presented once more at exit,
// then its colours and cursor put back), or null.
void SetPresenter(Console* console);
// The console whose screen goes to ZM_SCREEN_DUMP while the program runs
// and at exit (path copied).
void SetScreenDump(const Console* console, const char* hostPath);

// Puts the terminal back (modes, colours, cursor); async-signal-safe. The
// cursor goes below the last screen where the terminal has room for it, and
// never so low that a line would scroll the top of the screen away.
void RestoreHostTerminal();

// Leaves the terminal to others from now on: its modes are put back, no
// screen is drawn on it and no keys are read from it (OwnsTerminal is false
// for every descriptor). For a terminal that is the caller's own line or
// one that a BBS's nodes share.
void TurnLocalSideOff();
// True after TurnLocalSideOff, or when a ZM_COM<n> puts the caller on
// standard input or output.
bool LocalSideOff();

// True when the terminal on `fd` is this process's controlling terminal and
// the process is in its foreground group: only then may it read keys from
// it, change its modes or draw on it. A door in a background job, or with a
// terminal it does not own, runs as if it had none.
bool OwnsTerminal(int fd);

// Writes one line on standard error. While a presenter draws on the
// terminal the line is held and written when the terminal is put back.
void ReportOnStandardError(std::string_view line);
// Writes the screen dump if one is registered; async-signal-safe.
void WriteScreenDump();
// Rewrites the screen dump, when one is registered, if the screen changed
// since the last time: the file always holds the local screen as last
// presented (written whole under a temporary name, then renamed).
void RefreshScreenDump();

}  // namespace zm
