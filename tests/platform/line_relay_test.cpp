// A child program joined to the caller's line through the host FOSSIL
// driver: the bytes pass unchanged and untranslated, telnet's doubling
// applies both ways, and a lost caller or a stop ends the program together
// with whatever it started.
#include "platform/line_relay.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fossil.h"
#include "platform/fossil_linux.h"
#include "platform/machine.h"
#include "tests/support/machine_scope.h"

namespace zm {
namespace {

constexpr uint16_t kPort = 0;

std::string Drain(int fd, size_t want, int timeoutMs = 10000) {
  std::string got;
  char buf[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    long n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

// Processes still running whose command line holds `text`.
int ProcessesNaming(const std::string& text) {
  int found = 0;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
    std::string cmdline{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(text) != std::string::npos) ++found;
  }
  if (proc) closedir(proc);
  return found;
}

class LineRelayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    fossil_.reset();
    unsetenv("ZM_COM1");
    unsetenv("ZM_CALLER_CHARSET");
    if (caller_ >= 0) close(caller_);
    caller_ = -1;
  }
  // The door's end of a socket pair as COM1, the caller's end kept here.
  void OpenLine(const char* kind, const char* charset = "cp437") {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    setenv("ZM_COM1", (kind + std::to_string(fds[0])).c_str(), 1);
    setenv("ZM_CALLER_CHARSET", charset, 1);
    fossil_.reset(CreateHostFossil());
    ASSERT_EQ(fossil_->Initialise(kPort).ax, kFossilSignature);
    caller_ = fds[1];
    scope_.Install(Machine{.fossil = fossil_.get()});
  }
  RelayRequest Request(std::vector<std::string> arguments) {
    RelayRequest request;
    request.program = arguments.front();
    request.arguments.assign(arguments.begin() + 1, arguments.end());
    request.port = kPort;
    return request;
  }

  MachineScope scope_;
  std::unique_ptr<FossilDriver> fossil_;
  int caller_ = -1;
};

TEST_F(LineRelayTest, TelnetDoublesBothWaysAndTheCharacterSetIsBypassed) {
  OpenLine("socket:", "utf8");
  ASSERT_EQ(Drain(caller_, TelnetGreeting().size(), 3000), TelnetGreeting());
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += char(b);
  std::string doubled;
  for (char c : bytes) {
    doubled += c;
    if (uint8_t(c) == 255) doubled += c;
  }
  // The caller sends every byte value, 255 doubled, with a NOP between.
  std::string sent = doubled + "\xff\xf1" + doubled;
  ASSERT_EQ(write(caller_, sent.data(), sent.size()), long(sent.size()));
  RelayResult result;
  std::thread door([&] { result = RunRelayedProgram(Request({"/bin/cat"})); });
  // The UTF-8 caller's screen start goes before the program's bytes.
  const std::string start = "\x1b[0;37;40m\x1b[2J\x1b[H";
  std::string echoed = Drain(caller_, start.size() + 2 * doubled.size());
  close(caller_);  // the caller goes: cat has no other end
  caller_ = -1;
  door.join();
  EXPECT_EQ(echoed, start + doubled + doubled);
  EXPECT_EQ(result.end, RelayEnd::kLineLost);
  EXPECT_EQ(result.bytesFromCaller, 512u);
  EXPECT_EQ(result.bytesToCaller, 512u);
}

TEST_F(LineRelayTest, TheProgramsOwnEndDeliversAllItWrote) {
  OpenLine("raw-socket:");
  // The caller starts reading only after the program has ended.
  RelayResult result;
  std::thread door([&] {
    result = RunRelayedProgram(
        Request({"/bin/sh", "-c", "head -c 500000 /dev/zero | tr '\\0' x; exit 3"}));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string received = Drain(caller_, 500000);
  door.join();
  EXPECT_EQ(result.end, RelayEnd::kExited);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(received.size(), 500000u);
  EXPECT_EQ(received.find_first_not_of('x'), std::string::npos);
}

TEST_F(LineRelayTest, AProgramThatCannotStartIsReported) {
  OpenLine("raw-socket:");
  EXPECT_EQ(RunRelayedProgram(Request({"/nonexistent/sz"})).end, RelayEnd::kNotStarted);
}

// A program that started another one in the background: a lost caller and
// a stop both end the two.
TEST_F(LineRelayTest, ALostCallerOrAStopEndsTheProgramAndWhatItStarted) {
  for (bool hangUp : {true, false}) {
    OpenLine("raw-socket:");
    const std::string marker = std::to_string(900 + getpid() % 97) + "." + (hangUp ? "1" : "2");
    RelayRequest request =
        Request({"/bin/sh", "-c", "sleep " + marker + " & sleep " + marker + "; echo late"});
    std::string reports;
    int passes = 0;
    request.onStandardError = [&](std::string_view text) { reports += text; };
    request.stopRequested = [&] { return !hangUp && ++passes > 20; };
    RelayResult result;
    std::thread door([&] { result = RunRelayedProgram(request); });
    if (hangUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      shutdown(caller_, SHUT_RDWR);
    }
    door.join();
    EXPECT_EQ(result.end, hangUp ? RelayEnd::kLineLost : RelayEnd::kStopped);
    EXPECT_GT(result.processGroup, 0);
    EXPECT_EQ(ProcessesNaming("sleep " + marker), 0);
    TearDown();
  }
}

}  // namespace
}  // namespace zm
