/*
 * Exercises environment and argument lookup, the idle wait, the hangup flag and the plain DOS
 * interrupt answers. The lookups run once on scripted lists and once on the real process. The idle
 * wait is timed against real pipes whose read ends are set as the scripted machine's keyboard and
 * line descriptors. The hangup checks run in child processes, so a raised flag cannot end waits in
 * the tests that follow.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/interrupts.h"
#include "platform/machine.h"
#include "tests/support/scripted_machine.h"

namespace zm {
namespace {

TEST(ScriptedEnvironmentTest, NamesMatchWholeAndParametersAreOneBased) {
  ScriptedEnvironment env;
  // EZYX stands ahead of EZY to catch a prefix match, and PROMPT's value holds a second '=', so
  // the split must fall on the first one.
  env.entries = {"EZYX=wrong", "EZY=C:\\EZY", "TASK=", "PROMPT=$p$g=x"};
  env.args = {"zomrel", "-N3", "-PC:\\DOOR\\"};
  EXPECT_EQ(env.Get("EZY"), "C:\\EZY");
  EXPECT_EQ(env.Get("PROMPT"), "$p$g=x");
  EXPECT_EQ(env.Get("TASK"), "");
  EXPECT_EQ(env.Get("EZ"), "");
  // The program name at index 0 is not counted: three entries give 2, and an empty list gives 0
  // rather than -1.
  EXPECT_EQ(env.ParamCount(), 2);
  EXPECT_EQ(env.ParamStr(0), "zomrel");
  EXPECT_EQ(env.ParamStr(2), "-PC:\\DOOR\\");
  EXPECT_EQ(env.ParamStr(3), "");
  EXPECT_EQ(env.ParamStr(-1), "");
  EXPECT_EQ(ScriptedEnvironment().ParamCount(), 0);
}

TEST(HostEnvironmentTest, ReadsTheProcessEnvironmentAndArguments) {
  setenv("ZM_TEST_VALUE", "a=b", 1);
  char arg0[] = "zomrel", arg1[] = "-N7";
  char* argv[] = {arg0, arg1, nullptr};
  HostEnvironment env(2, argv);
  EXPECT_EQ(env.Get("ZM_TEST_VALUE"), "a=b");
  EXPECT_EQ(env.Get("ZM_TEST_UNSET_VALUE"), "");
  EXPECT_EQ(env.ParamCount(), 1);
  EXPECT_EQ(env.ParamStr(1), "-N7");
  bool listed = false;
  for (const auto& entry : env.Strings()) listed |= entry == "ZM_TEST_VALUE=a=b";
  EXPECT_TRUE(listed);
  unsetenv("ZM_TEST_VALUE");

  // Built before main() passed argv on: the process's own command line.
  HostEnvironment own(0, nullptr);
  EXPECT_NE(own.ParamStr(0).find("platform_tests"), std::string::npos);
}

int Pipe(int fds[2]) { return pipe(fds); }

// IdleWait sleeps its full time when nothing can arrive, and wakes as soon
// as the keyboard or the caller's line has something.
TEST(IdleWaitTest, WakesForKeysAndTheCallersLine) {
  ScriptedMachine machine;
  auto elapsedMs = [](auto start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  auto start = std::chrono::steady_clock::now();
  IdleWait(60);
  // The 5 ms of slack allows for rounding down to whole milliseconds.
  EXPECT_GE(elapsedMs(start), 55);

  int keys[2], line[2];
  ASSERT_EQ(Pipe(keys), 0);
  ASSERT_EQ(Pipe(line), 0);
  machine.keyboard.descriptor = keys[0];
  machine.fossil.descriptor = line[0];
  ASSERT_EQ(write(keys[1], "k", 1), 1);
  start = std::chrono::steady_clock::now();
  IdleWait(5000);
  EXPECT_LT(elapsedMs(start), 2500);

  char c;
  // The key must be taken out first: left in the pipe, it would end the next wait whether or not
  // the line is watched.
  ASSERT_EQ(read(keys[0], &c, 1), 1);
  ASSERT_EQ(write(line[1], "x", 1), 1);
  start = std::chrono::steady_clock::now();
  IdleWait(300);  // no port opened yet: the line is not watched
  EXPECT_GE(elapsedMs(start), 250);
  // The unread "x" is still in the pipe, so watching the line is all it takes to wake the wait.
  SetIdlePort(0);
  start = std::chrono::steady_clock::now();
  IdleWait(5000);
  EXPECT_LT(elapsedMs(start), 2500);
  ClearIdlePort();
  for (int fd : {keys[0], keys[1], line[0], line[1]}) close(fd);
}

// Runs in a child: the signal is caught, the flag is up and waits end at once.
[[noreturn]] void HangUpBySignal(int signal) {
  char arg0[] = "zomrel";
  char* argv[] = {arg0, nullptr};
  // Must come before the raise, since SIGHUP and SIGTERM end a process by default. Exit codes 1, 2
  // and 3 tell which step failed.
  InstallLinuxMachine(1, argv);
  if (HangupRequested()) std::_Exit(1);
  std::raise(signal);  // handled: the process goes on
  if (!HangupRequested()) std::_Exit(2);
  auto start = std::chrono::steady_clock::now();
  IdleWait(10000);
  std::_Exit(std::chrono::steady_clock::now() - start < std::chrono::seconds(2) ? 0 : 3);
}

TEST(HangupTest, SignalsRequestTheHangupAndIdleWaitStopsWaiting) {
  EXPECT_EXIT(HangUpBySignal(SIGHUP), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(HangUpBySignal(SIGTERM), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        RequestHangup();
        std::_Exit(HangupRequested() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PlainDosInterruptsTest, AnswersAsDosFiveAndLeavesOtherCallsAlone) {
  PlainDosInterrupts dos;
  Registers r;
  r.ax = 0x3000;
  dos.Intr(0x21, r);
  EXPECT_EQ(r.al(), 5);
  EXPECT_EQ(r.ah(), 0);
  Registers untouched;
  // Nonzero values, so that clearing a register would show as well as answering.
  untouched.ax = 0x4680;
  untouched.bx = 0x1234;
  dos.Intr(0x2F, untouched);
  EXPECT_EQ(untouched.ax, 0x4680);
  EXPECT_EQ(untouched.bx, 0x1234);
}

}  // namespace
}  // namespace zm
