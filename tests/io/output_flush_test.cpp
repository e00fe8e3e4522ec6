// The caller's line buffers the door's output; these are the moments it
// must still go out: before a pause inside a text (music), before a delay,
// while the door works without waiting, and at an idle prompt, where the
// door must also sleep rather than poll.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "common/multitasker.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "platform/dos_files.h"
#include "platform/fossil_linux.h"
#include "tests/io/door_line_fixture.h"

namespace zm {
namespace {

// Music plays on the local speaker while the local screen is rendered: the
// caller's copy of what came before it must already be on its way.
class MusicClock : public ScriptedClock {
 public:
  explicit MusicClock(FakeLine& line) : line_(line) {}
  void Delay(uint32_t ms) override {
    if (firstPause.empty() && !line_.Sent().empty()) firstPause = line_.Sent();
    if (firstPause.empty()) firstPause = "(nothing)";
    ScriptedClock::Delay(ms);
  }
  std::string firstPause;

 private:
  FakeLine& line_;
};

class MusicOrderTest : public DoorLineTest {};

TEST_F(MusicOrderTest, TextBeforeMusicReachesTheCallerBeforeItPlays) {
  MusicClock music(line);
  MachineScope musicScope(Machine{.clock = &music});
  GoRemote();
  const std::string tune = "\x1b[MFT200L8CDE\x0E";
  WriteOut("Hello" + tune + "after");
  EXPECT_EQ(music.firstPause, "Hello");
  EXPECT_EQ(line.Sent(), "Hello" + tune + "after");  // all of it, in order
  EXPECT_EQ(ScreenRow(1), "Helloafter");
  // Music at the very start, and text that only looks like music, are one piece.
  line.TakeSent();
  WriteOutLn("\x1b[MX no music\x0E" + tune);
  EXPECT_EQ(line.Sent(), "\x1b[MX no music\x0E" + tune + "\r\n");
}

// A door on a real caller's line (a socket pair), the host clock and the
// plain DOS idle call that sleeps in poll().
class HostLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys.SetPresent(false);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    fossil_.reset(CreateHostFossil());
    scope_.Install(Machine{.console = &console,
                           .keyboard = &keys,
                           .fossil = fossil_.get(),
                           .clock = &clock,
                           .interrupts = &interrupts});
    setenv("ZM_COM1", ("raw-socket:" + std::to_string(fds_[0])).c_str(), 1);
    Comms.ComPort = 0;
    ASSERT_TRUE(ComOpen());
    FlushOutput();  // a fresh start: nothing pending, the busy count reset
  }
  void TearDown() override {
    ComClose();
    unsetenv("ZM_COM1");
    fossil_.reset();
    close(fds_[1]);
  }
  // What reached the caller without waiting for it.
  std::string Arrived() {
    std::string got;
    char buf[4096];
    for (;;) {
      long n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return got;
      got.append(buf, size_t(n));
    }
  }

  MachineScope scope_;  // first: the machine comes back after the services are gone
  Console console;
  ScriptedKeyboard keys;
  HostClock clock;
  PlainDosInterrupts interrupts;
  std::unique_ptr<FossilDriver> fossil_;
  int fds_[2] = {-1, -1};
};

// Nothing else would send it: the door writes no more and reads no key.
TEST_F(HostLineTest, ADelaySendsWhatWasWrittenFirst) {
  WriteOut("Only numbers 1 through 5 are valid!");
  WriteOut("\r");
  clock.Delay(1);
  EXPECT_EQ(Arrived(), "Only numbers 1 through 5 are valid!\r");
}

TEST_F(HostLineTest, OutputGoesOutWhileTheDoorWorksWithoutWaiting) {
  char path[] = "/tmp/zm_flush_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);
  WriteOut("Scanning...");
  // File work for a while, as a scan does; no wait, no further output.
  auto start = std::chrono::steady_clock::now();
  DosFile file;
  ASSERT_EQ(file.Open(HostToDosPath(path), OpenFor::ReadShared), 0);
  std::string got;
  while (got.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    uint8_t buf[10];
    size_t n = 0;
    file.ReadAt(0, buf, n);
    got = Arrived();
  }
  file.Close();
  std::remove(path);
  EXPECT_EQ(got, "Scanning...");
}

// Twenty idle passes a second would be 30 in 1.5 s; half a second each is 3
// (a loaded machine only makes them fewer).
TEST_F(HostLineTest, AnIdlePromptSleepsHalfASecondAtATime) {
  std::thread caller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    (void)!write(fds_[1], "x", 1);
  });
  uint64_t before = IdleWakeups();
  uint16_t key = PollKey();
  uint64_t wakes = IdleWakeups() - before;
  caller.join();
  EXPECT_EQ(key, 'x');
  EXPECT_LE(wakes, 5u);
  EXPECT_GE(wakes, 1u);
}

}  // namespace
}  // namespace zm
