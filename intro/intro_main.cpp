// intro: the BBS's animated intro screen. Takes no command line but --help.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "intro/intro_animation.h"
#include "intro/intro_presenter.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/failure_report.h"
#include "platform/host_terminal.h"
#include "platform/machine.h"

namespace {

constexpr char kUsage[] =
    "Usage: intro [--help]\n"
    "\n"
    "Shows the BBS's animated intro screen on the terminal until a key is\n"
    "pressed, wipes it with a radar sweep and leaves a few closing lines.\n"
    "Other words on the command line are ignored (an unknown option with a\n"
    "warning on standard error).\n"
    "\n"
    "Environment:\n"
    "  COLORTERM       \"truecolor\" or \"24bit\": the terminal shows 24-bit colour,\n"
    "                  so the intro finds a VGA and plays its raster bars behind\n"
    "                  the picture; otherwise no VGA, no bars, and the closing\n"
    "                  line reads \"VGA Detect = FALSE\".\n"
    "  ZM_SCREEN_DUMP  file that receives the final screen at exit, 25 lines of\n"
    "                  UTF-8 text with trailing blanks removed.\n"
    "\n"
    "Exit status:\n"
    "  0  the intro ran to its closing lines, or this help was shown.\n"
    "\n"
    "Without a terminal on standard input nobody can press a key: the intro\n"
    "then plays one frame and goes on to the wipe and the closing lines.\n";

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for before the machine is built, so it leaves the terminal untouched, and it
  // wins wherever it stands among the words. -h works too.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  zm::Machine m;
  // main deletes neither this nor the console below, so both outlive its return and are still
  // there for the screen dump at exit.
  m.environment = new zm::HostEnvironment(argc, argv);
  zm::Console* console = nullptr;
  // Only a terminal gets the presenter that turns cells into escape sequences. With output to a
  // file or pipe a plain Console holds the screen in memory, and ZM_SCREEN_DUMP can still save it.
  if (isatty(STDOUT_FILENO)) {
    auto* presented = new zm::IntroConsole(STDOUT_FILENO);
    zm::SetPresenter(presented);
    console = presented;
  } else {
    console = new zm::Console;
  }
  if (const char* dump = std::getenv("ZM_SCREEN_DUMP")) zm::SetScreenDump(console, dump);
  zm::InstallTerminalCleanup();
  m.console = console;
  zm::WireLinuxMachine(argc, argv, m);  // the keyboard, the clock and the rest from the host
  zm::WarnUnknownOptions({"--help", "-h"}, "intro takes no options but --help");
  // RunIntro returns 0 in every case, which is the single status the help text promises.
  return zm::RunIntro();
}
