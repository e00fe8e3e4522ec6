// ZM_SETUP: the sysop's configuration program for the door.
#include <cstdio>
#include <cstring>

#include "common/util.h"
#include "platform/dos_errors.h"
#include "platform/failure_report.h"
#include "platform/machine.h"
#include "setup/setup_program.h"

namespace {

// The exit codes listed here must agree with what main passes to Halt: the result of RunSetup, or
// the code of an IoRunTimeError.
const char kHelp[] =
    "Usage: zm_setup [--help]\n"
    "\n"
    "Configures the Zomrel archive-viewing door: run it in the door's directory.\n"
    "It finds Ezycom's configuration, creates or edits PATHS.ZM on a numbered\n"
    "field screen, saves it into the door's directory and writes the\n"
    "questionnaire file ZOMREL<n>.Q-A for every node into Ezycom's system\n"
    "directory. It works on the local screen and keyboard only.\n"
    "\n"
    "Environment:\n"
    "  EZY              Ezycom's system directory (DOS or host path);\n"
    "                   the current directory when unset\n"
    "  TASK             node number (1-250) used to pick CONFIG.<n>\n"
    "  PATH             searched for the archivers and PATHS.ZM\n"
    "  COMSPEC          checked when a zip comment file is configured\n"
    "  ZM_DRIVE_<L>     host directory of DOS drive L (Z: is / unless mapped)\n"
    "  ZM_SCREEN_DUMP   file that receives the final screen as text\n"
    "\n"
    "Exit codes:\n"
    "  0                configured\n"
    "  1                Ezycom's CONFIG or CONSTANT.EZY not found\n"
    "  other            the DOS or run-time error code of a failed file\n";

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is compared, and this happens before the machine is installed, so
  // asking for help prints to stdout and returns without starting the setup.
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  zm::InstallLinuxMachine(argc, argv);
  zm::WarnUnknownOptions({"--help"}, "zm_setup takes no options but --help");
  try {
    // The status RunSetup returns becomes the exit status. Only IoRunTimeError is caught here, so
    // another exception type would leave main.
    zm::Halt(zm::RunSetup());
  } catch (const zm::IoRunTimeError& error) {
    // The error's own code ends the program, so a failed file read with code 100 gives exit status
    // 100, as the help text promises under "other".
    zm::ReportIoError(error.code(), error.file());
    zm::ErrorLine("Error " + zm::IntToStr(error.code()) + " on " + error.file());
    zm::Halt(error.code());
  }
}
