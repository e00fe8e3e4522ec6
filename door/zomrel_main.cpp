// ZOMREL: the archive-viewing door. Ezycom starts it from the node's
// questionnaire file as ZOMREL -N<node> -P<door directory>; a BBS that
// writes DOOR32.SYS starts it as zomrel -D<DOOR32.SYS> -P<door directory>.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "common/multitasker.h"
#include "common/util.h"
#include "door/io/ansi.h"
#include "door/io/dual_output.h"
#include "door/readers/reader_selection.h"
#include "door/session/door32_host.h"
#include "door/session/startup.h"
#include "door/session/zmodem_send.h"
#include "platform/dos_errors.h"
#include "platform/environment.h"
#include "platform/failure_report.h"
#include "platform/host_terminal.h"
#include "platform/machine.h"

namespace {

// Adjacent literals join into one string and each doubled backslash prints as one. The options
// named here also stand in the list main gives to WarnUnknownOptions and in LocalScreenWanted, so
// a new option has to be entered in each place that concerns it.
const char kUsage[] =
    "Zomrel 1.08 - archive-viewing door for the Ezycom BBS\n"
    "\n"
    "Usage: zomrel -N<node> -P<door directory\\>            under Ezycom\n"
    "       zomrel -D<DOOR32.SYS> -P<door directory> [-O<file>] [-L]  under a\n"
    "                                                 BBS that writes DOOR32.SYS\n"
    "  -N<node>   node number (1-250); overrides TASK\n"
    "  -P<dir\\>   directory of PATHS.ZM, with the trailing backslash (C:\\DOOR\\);\n"
    "             without it PATHS.ZM must be in the current directory\n"
    "  -D<file>   read the caller from this DOOR32.SYS (DOS or host path) and\n"
    "             the file areas from AREAS.ZM in the door directory, instead\n"
    "             of Ezycom's records; PATHS.ZM is then optional\n"
    "  -O<file>   with -D: when the caller takes his custom archive and it is\n"
    "             not sent by ZMODEM, write its host path into this file for\n"
    "             the BBS to send\n"
    "  -L         with -D: draw the local screen and read the sysop's keys on\n"
    "             the door's terminal (off by default: a BBS starts its doors\n"
    "             headless, and its terminal may be shared by its nodes)\n"
    "  --help     this text\n"
    "\n"
    "Environment:\n"
    "  EZY             Ezycom's system directory (DOS path C:\\EZY or host path)\n"
    "  TASK            node number when -N is not given\n"
    "  COMSPEC         host path of the command processor (the sysop's shell,\n"
    "                  the custom archive's comment); unset: the door's zm_command\n"
    "  PATH            search path, each directory seen in its DOS form\n"
    "  PROMPT          replaced in the sysop's DOS shell\n"
    "  ZM_DRIVE_<L>    host directory of DOS drive L (Z: is / unless mapped)\n"
    "  ZM_COM<n>       the caller's line for FOSSIL port n-1 (EXITINFO's port n):\n"
    "                  listen:HOST:PORT, socket:FD, raw-socket:FD,\n"
    "                  connect:HOST:PORT, stdio, stdio-telnet, tty:PATH\n"
    "  ZM_CALLER_CHARSET  the caller's character set: cp437 (BBS terminals),\n"
    "                  utf8 (xterm, tmux, PuTTY, ...) or auto (the default: utf8\n"
    "                  when the telnet terminal type, or TERM on a stdio or\n"
    "                  tty: line, is one of those)\n"
    "  ZM_IDLE_MINUTES minutes a caller may send nothing before he is logged off\n"
    "                  (warned a minute before); 0: no limit [5]\n"
    "  ZM_LOCAL_SCREEN 1: as -L\n"
    "  ZM_SEND         how the custom archive reaches the caller: zmodem (the door\n"
    "                  sends it with sz of lrzsz over the caller's line) or host\n"
    "                  (Ezycom's questionnaire, the -O file); unset: zmodem under\n"
    "                  DOOR32.SYS, host under Ezycom\n"
    "  ZM_SHOW_DIZ     0: under DOOR32.SYS without PATHS.ZM, an archive's\n"
    "                  FILE_ID.DIZ is not shown when a file is picked\n"
    "  ZM_SCREEN_DUMP  file that holds the local screen, kept up to date while the\n"
    "                  door runs and written at exit\n"
    "  ZM_CLEAR_HOME   1: every clear screen also homes the cursor, for callers\n"
    "                  on plain terminals (xterm, telnet) rather than BBS ones\n"
    "  ZM_MAX_MEMBER_MB  the largest member extracted, in MB (64 to view, 256 to\n"
    "                  download when unset; never more than the work disk has free)\n"
    "  ZM_MAX_CUSTOM_MB  the largest custom archive, in MB (512 when unset)\n"
    "\n"
    "Exit codes:\n"
    "  0    normal end, a refusal at start-up, a lost carrier\n"
    "  1    Ezycom's configuration missing, PATHS.ZM of another version, a damaged\n"
    "       DOOR32.SYS or AREAS.ZM, or the caller's line cannot be opened\n"
    "  n    any other input/output error n that ended the door (2 file not found,\n"
    "       3 path not found, 5 access denied, 100 read error, 101 write error, ...)\n";

// Under a BBS that writes DOOR32.SYS the door's terminal is the BBS's, not
// the sysop's: the local screen is drawn only when asked for.
bool LocalScreenWanted(int argc, char** argv) {
  // Both facts are gathered over the whole command line before the decision, so -L may stand
  // before or after -D.
  bool door32 = false, asked = false;
  for (int i = 1; i < argc; ++i) {
    // The prefix is compared without regard to case and must have something behind it:
    // -d/bbs/door32.sys counts, a bare -D does not.
    if (strncasecmp(argv[i], "-D", 2) == 0 && argv[i][2] != '\0') door32 = true;
    // The whole word must match here, so -Lx does not ask for the screen.
    if (strcasecmp(argv[i], "-L") == 0) asked = true;
  }
  // The process environment is read directly, because main calls this before it installs the
  // machine whose environment it uses further down.
  const char* local = std::getenv("ZM_LOCAL_SCREEN");
  // Only the exact value 1 asks for the screen. Any other value leaves the answer to the options
  // and cannot switch the screen off.
  if (local && std::strcmp(local, "1") == 0) asked = true;
  // Without -D the result is true whatever else was given. With -D it is true only if -L or the
  // variable asked: -D/x/DOOR32.SYS alone gives false, the same with -L gives true.
  return !door32 || asked;
}

}  // namespace

// Runs the start-up steps in order and then the door. The machine must be installed before the try
// block, whose first line already reads the environment through it.
int main(int argc, char** argv) {
  // Help is looked for in a pass of its own, so --help in any position prints the text and ends
  // with code 0 before the machine is installed or a caller's line is touched. The comparison is
  // exact, in lower case.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (!LocalScreenWanted(argc, argv)) zm::TurnLocalSideOff();
  zm::InstallLinuxMachine(argc, argv);
  // Ezycom adds words of its own (*M): only words that look like options
  // are warned about.
  zm::WarnUnknownOptions(
      {"-N", "-P", "-D", "-O", "-L", "--help"},
      "options: -N<node> -P<door directory\\> -D<DOOR32.SYS> -O<file> -L --help");
  // From here on an exception from loading the configuration or from the running door ends in one
  // of the two handlers below, which turn it into a report and an exit code.
  try {
    // The flag is set before AnsiInit and before anything is drawn by RunDoor, so the first clear
    // screen follows it too. Only the value 1 turns it on.
    zm::ClearScreenHomes = zm::TheMachine().environment->Get("ZM_CLEAR_HOME") == "1";
    zm::AnsiInit();
    zm::DetectMultitasker();
    zm::SetUpValidPathChars();
    if (zm::Door32Requested())
      zm::LoadDoor32Host();
    else
      zm::LoadHostConfig(
          "a board that writes DOOR32.SYS starts zomrel with -D<path of DOOR32.SYS> instead");
    (void)zm::ChosenDownloadSending();  // a wrong ZM_SEND is told at the start
    // The readers are registered only once the host's configuration has loaded, and before
    // RunDoor, which needs them to recognise archives.
    zm::RegisterAllReaders();
    zm::RunDoor();
  } catch (const zm::IoRunTimeError& error) {
    // This handler stands before the general one so that an input/output error keeps its own
    // number and file name for the halt.
    zm::RunTimeIoHalt(error.code(), error.file());
  } catch (const std::exception& error) {
    // An exception that carries no input/output error number is reported by its text alone, with
    // the other two fields left empty.
    zm::ReportFailure(std::string("Runtime error: ") + error.what(), "", "");
    zm::ErrorLine(std::string("Runtime error: ") + error.what());
    // 255 sets these failures apart from the small error numbers that the input/output handler
    // passes on.
    zm::Halt(255);
  }
}
