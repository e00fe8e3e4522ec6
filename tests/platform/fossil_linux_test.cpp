#include "platform/fossil_linux.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "tests/support/loopback_port.h"

namespace zm {
namespace {

constexpr uint16_t kPort = 0;  // COM1, named by ZM_COM1

// Reads what reached the far end until it has been quiet for a moment.
std::string Drain(int fd, int quietMs = 50) {
  std::string got;
  char buf[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) break;
    long n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), long(bytes.size()));
}

// Sends as the dual output does: a status call before every byte.
void Send(FossilDriver& f, const std::string& bytes) {
  for (char c : bytes) {
    ASSERT_TRUE(f.Status(kPort) & kFossilRoomToSend);
    f.Transmit(kPort, uint8_t(c));
  }
}

// Reads a byte as the key reader does, giving the line a moment.
int ReadKey(FossilDriver& f, int tries = 100) {
  for (int i = 0; i < tries; ++i) {
    uint16_t status = f.Status(kPort);
    if (!(status & kFossilCarrierDetect)) return -1;
    if (status & kFossilDataWaiting) return f.Receive(kPort);
    usleep(2000);
  }
  return -2;
}

class HostFossilTest : public ::testing::Test {
 protected:
  // A tty: line takes the caller's terminal from TERM: a BBS terminal
  // unless a test says otherwise, whatever terminal runs the tests.
  void SetUp() override {
    if (const char* term = std::getenv("TERM")) savedTerm_ = term;
    setenv("TERM", "ansi-bbs", 1);
  }
  void TearDown() override {
    fossil_.reset();
    unsetenv("ZM_COM1");
    if (savedTerm_.empty())
      unsetenv("TERM");
    else
      setenv("TERM", savedTerm_.c_str(), 1);
    for (int& fd : fds_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  FossilInitResult Open(const std::string& spec) {
    setenv("ZM_COM1", spec.c_str(), 1);
    fossil_.reset(CreateHostFossil());
    return fossil_->Initialise(kPort);
  }
  // A socket pair: the door's end is inherited as descriptor fds_[0].
  FossilInitResult OpenSocket(const char* kind) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    FossilInitResult r = Open(kind + std::to_string(fds_[0]));
    fds_[0] = -1;  // the driver owns it now
    return r;
  }
  int Caller() const { return fds_[1]; }

  std::unique_ptr<FossilDriver> fossil_;
  int fds_[2] = {-1, -1};
  std::string savedTerm_;
};

TEST_F(HostFossilTest, InitFailsWithoutALine) {
  struct Case {
    const char* spec;  // null: ZM_COM1 unset
  } cases[] = {{nullptr},
               {""},
               {"modem"},
               {"socket:"},
               {"socket:x1"},
               {"socket:999"},
               {"connect:nohostport"},
               {"tty:/nonexistent/tty"},
               {"tty:/dev/null"}};
  for (const Case& c : cases) {
    unsetenv("ZM_COM1");
    if (c.spec) setenv("ZM_COM1", c.spec, 1);
    fossil_.reset(CreateHostFossil());
    FossilInitResult r = fossil_->Initialise(kPort);
    EXPECT_NE(r.ax, kFossilSignature) << (c.spec ? c.spec : "(unset)");
    EXPECT_FALSE(LastFossilError().empty());
    EXPECT_EQ(fossil_->Status(kPort) & kFossilCarrierDetect, 0);
  }
}

TEST_F(HostFossilTest, InitFailsForAPortWithoutItsVariable) {
  ASSERT_EQ(OpenSocket("socket:").ax, kFossilSignature);
  unsetenv("ZM_COM2");
  EXPECT_NE(fossil_->Initialise(1).ax, kFossilSignature);  // COM2
}

TEST_F(HostFossilTest, InitFailsOnAPipe) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_NE(Open("socket:" + std::to_string(p[0])).ax, kFossilSignature);
  close(p[0]);
  close(p[1]);
}

TEST_F(HostFossilTest, TelnetSocketAnswersAsAFossilAndGreets) {
  FossilInitResult r = OpenSocket("socket:");
  EXPECT_EQ(r.ax, kFossilSignature);
  EXPECT_GE(r.revision, 5);
  EXPECT_GE(r.highestFunction, 0x1B);
  // A client that says nothing is asked for its type all the same.
  EXPECT_EQ(Drain(Caller()), TelnetGreeting() + "\xFF\xFA\x18\x01\xFF\xF0");
  EXPECT_EQ(TelnetGreeting(),
            std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00"
                        "\xFF\xFD\x18\xFF\xFD\x1F",
                        21));
  uint16_t status = fossil_->Status(kPort);
  EXPECT_TRUE(status & kFossilCarrierDetect);
  EXPECT_TRUE(status & kFossilRoomToSend);
  EXPECT_FALSE(status & kFossilDataWaiting);
}

TEST_F(HostFossilTest, Byte255DoubledUnderTelnetSingleRaw) {
  struct Case {
    const char* kind;
    std::string expected;
  } cases[] = {{"socket:",
                "A\xFF\xFF"
                "B"},
               {"raw-socket:",
                "A\xFF"
                "B"}};
  for (const Case& c : cases) {
    TearDown();
    OpenSocket(c.kind);
    Drain(Caller(), 5);
    Send(*fossil_,
         "A\xFF"
         "B");
    fossil_->Flush(kPort);
    EXPECT_EQ(Drain(Caller()), c.expected) << c.kind;
  }
}

TEST_F(HostFossilTest, OutputWaitsForTheDoorToWaitForInput) {
  OpenSocket("raw-socket:");
  Send(*fossil_, "Filename: ");       // too short a run for the stale-output check
  EXPECT_EQ(Drain(Caller(), 5), "");  // still in the buffer
  // The status that follows a byte may be the next byte's room test; the
  // one after it, with no byte between, is the door waiting.
  fossil_->Status(kPort);
  fossil_->Status(kPort);
  EXPECT_EQ(Drain(Caller()), "Filename: ");
  Send(*fossil_, "More");
  EXPECT_GE(fossil_->WaitDescriptor(kPort), 0);
  EXPECT_EQ(Drain(Caller()), "More");
}

TEST_F(HostFossilTest, ARunOfOutputThatSitsGoesOutByItself) {
  // Output between waits (the line noise's pauses) is not held for ever.
  OpenSocket("raw-socket:");
  for (int i = 0; i < 40; ++i) {
    Send(*fossil_, "x");
    usleep(2000);
  }
  EXPECT_GT(Drain(Caller(), 5).size(), 0u);
}

TEST_F(HostFossilTest, AScreenCostsAFewWrites) {
  OpenSocket("socket:");
  Drain(Caller(), 5);
  std::string screen;
  for (int row = 0; row < 24; ++row) screen += "\x1b[0;1;37;40m" + std::string(150, 'x') + "\r\n";
  screen.resize(4096);
  uint64_t before = FossilWriteCalls();
  Send(*fossil_, screen);
  fossil_->Status(kPort);
  fossil_->Status(kPort);
  EXPECT_LE(FossilWriteCalls() - before, 4u);
  EXPECT_EQ(Drain(Caller()), screen);
}

TEST_F(HostFossilTest, LargeOutputIsSentWhole) {
  OpenSocket("raw-socket:");
  std::string big;
  for (int i = 0; i < 100000; ++i) big += char('a' + i % 26);
  std::string got;
  std::thread reader([&] { got = Drain(Caller(), 300); });
  Send(*fossil_, big);
  fossil_->Flush(kPort);
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  EXPECT_EQ(got, big);
}

TEST_F(HostFossilTest, TelnetNegotiationIsStrippedFromInput) {
  OpenSocket("socket:");
  Drain(Caller(), 5);
  WriteAll(Caller(), std::string("\xFF\xFD\x18"
                                 "a\xFF\xFA\x18\x00xterm\xFF\xF0"
                                 "b\r\n",
                                 17));
  std::string keys;
  for (int k; (k = ReadKey(*fossil_, 20)) >= 0;) keys += char(k);
  EXPECT_EQ(keys, "ab\r");
  EXPECT_EQ(Drain(Caller()), "\xFF\xFC\x18");  // WONT TERMINAL-TYPE
}

TEST_F(HostFossilTest, RawSocketPassesEverything) {
  OpenSocket("raw-socket:");
  std::string typed("\xFF\xFD\x18\r\n\r", 6);
  WriteAll(Caller(), typed);
  std::string keys;
  for (int k; (k = ReadKey(*fossil_, 20)) >= 0;) keys += char(k);
  EXPECT_EQ(keys, typed);
  EXPECT_EQ(Drain(Caller(), 5), "");
}

TEST_F(HostFossilTest, CallerClosingDropsCarrierAfterItsLastKeys) {
  OpenSocket("raw-socket:");
  WriteAll(Caller(), "N\r");
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(ReadKey(*fossil_), 'N');
  EXPECT_EQ(ReadKey(*fossil_), '\r');
  EXPECT_EQ(ReadKey(*fossil_), -1);
  EXPECT_EQ(fossil_->Receive(kPort), 0);  // a receive without carrier does not wait
}

TEST_F(HostFossilTest, WritingToAGoneCallerDropsCarrier) {
  OpenSocket("raw-socket:");
  close(fds_[1]);
  fds_[1] = -1;
  Send(*fossil_, "hello");
  fossil_->Flush(kPort);
  EXPECT_EQ(fossil_->Status(kPort) & kFossilCarrierDetect, 0);
}

TEST_F(HostFossilTest, LoweringDtrHangsUp) {
  OpenSocket("socket:");
  Drain(Caller(), 5);
  Send(*fossil_, "Bye");
  fossil_->SetDtr(kPort, false);
  EXPECT_EQ(Drain(Caller()), "Bye");  // what was sent still arrives first
  char c;
  EXPECT_EQ(recv(Caller(), &c, 1, MSG_DONTWAIT), 0);
  EXPECT_EQ(fossil_->Status(kPort) & kFossilCarrierDetect, 0);
  fossil_->SetDtr(kPort, true);  // does not call the caller back
  EXPECT_EQ(fossil_->Status(kPort) & kFossilCarrierDetect, 0);
  EXPECT_EQ(fossil_->WaitDescriptor(kPort), -1);
}

TEST_F(HostFossilTest, DeinitialiseDeliversPendingOutput) {
  OpenSocket("raw-socket:");
  Send(*fossil_, "Return");
  fossil_->Deinitialise(kPort);
  EXPECT_EQ(Drain(Caller()), "Return");
  EXPECT_EQ(fossil_->Status(kPort), 0);
}

TEST_F(HostFossilTest, HangupRequestDropsCarrier) {
  OpenSocket("raw-socket:");
  EXPECT_EXIT(
      {
        RequestHangup();
        std::exit(fossil_->Status(kPort) & kFossilCarrierDetect ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HostFossilTest, ConnectReachesTheBbsPort) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  FossilInitResult r = Open("connect:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  ASSERT_EQ(r.ax, kFossilSignature);
  fds_[1] = accept(server, nullptr, nullptr);
  close(server);
  Send(*fossil_, "\xFF");
  fossil_->Flush(kPort);
  EXPECT_EQ(Drain(Caller()), "\xFF");  // raw: no greeting, no doubling
  WriteAll(Caller(), "k");
  EXPECT_EQ(ReadKey(*fossil_), 'k');
}

TEST_F(HostFossilTest, ConnectRefusedFails) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  close(server);  // nobody listens there now
  EXPECT_NE(Open("connect:127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).ax, kFossilSignature);
}

TEST_F(HostFossilTest, ListenWaitsForOneTelnetCaller) {
  const int port = test::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int caller = -1;
  std::thread dial([&] {
    for (int i = 0; i < 500; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        caller = fd;
        return;
      }
      close(fd);
      usleep(10000);
    }
  });
  FossilInitResult r = Open("listen:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  dial.join();
  fds_[1] = caller;
  ASSERT_EQ(r.ax, kFossilSignature);
  EXPECT_EQ(Drain(Caller()), TelnetGreeting() + "\xFF\xFA\x18\x01\xFF\xF0");
  WriteAll(Caller(), std::string("\xFF\xFB\x03y", 4));
  EXPECT_EQ(ReadKey(*fossil_), 'y');
}

// The local addresses of TCP sockets listening on `port`, as the kernel
// lists them (hex, e.g. 0100007F for 127.0.0.1; all zeros for every address).
std::vector<std::string> ListeningAddresses(uint16_t port) {
  std::vector<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      char local[64] = {}, remote[64] = {};
      unsigned state = 0;
      if (std::sscanf(line.c_str(), "%*d: %63s %63s %x", local, remote, &state) != 3) continue;
      std::string address(local);
      size_t colon = address.rfind(':');
      if (state != 0x0A || colon == std::string::npos) continue;  // 0A: LISTEN
      if (std::stoul(address.substr(colon + 1), nullptr, 16) != port) continue;
      found.push_back(address.substr(0, colon));
    }
  }
  return found;
}

// listen: without a host waits on the loopback address only, never on every
// address of the machine.
TEST_F(HostFossilTest, ListenWithoutAHostTakesTheLoopbackOnly) {
  const int port = test::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int caller = -1;
  std::vector<std::string> listening;
  std::thread dial([&] {
    for (int i = 0; i < 500 && listening.empty(); ++i) {
      listening = ListeningAddresses(port);
      if (listening.empty()) usleep(10000);
    }
    for (int i = 0; i < 500; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        caller = fd;
        return;
      }
      close(fd);
      usleep(10000);
    }
  });
  FossilInitResult r = Open("listen::" + std::to_string(port));
  dial.join();
  fds_[1] = caller;
  ASSERT_EQ(r.ax, kFossilSignature);
  EXPECT_EQ(listening, std::vector<std::string>{"0100007F"});
}

// A caller whose terminal stops reading (a suspended client, a stalled
// link) must not hold the door's wait for input: the sysop's keys are read
// in that same wait. What is pending goes out once the caller reads again.
TEST_F(HostFossilTest, WaitingBesideACallerWhoStoppedReadingReturns) {
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
  int small = 4096;
  ASSERT_EQ(setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(Open("raw-socket:" + std::to_string(fds_[0])).ax, kFossilSignature);
  fds_[0] = -1;
  std::string screen;
  for (int i = 0; i < 12000; ++i) screen += char('a' + i % 26);
  Send(*fossil_, screen);

  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    fossil_->WaitDescriptor(kPort);
    returned = true;
  });
  for (int i = 0; i < 300 && !returned; ++i) usleep(10000);
  bool returnedWhileStalled = returned;
  std::string got;
  while (!returned) got += Drain(Caller(), 20);  // the caller reads again
  waiter.join();
  EXPECT_TRUE(returnedWhileStalled);
  for (int i = 0; i < 200 && got.size() < screen.size(); ++i) {
    fossil_->WaitDescriptor(kPort);
    got += Drain(Caller(), 5);
  }
  EXPECT_EQ(got, screen);
}

// The caller's character set: chosen from what the telnet client says it is
// (before the door's first screen) or by ZM_CALLER_CHARSET.
TEST_F(HostFossilTest, CharsetFollowsTheTerminalTypeOrTheVariable) {
  const std::string xterm("\xFF\xFB\x18\xFF\xFA\x18\x00XTERM-256COLOR\xFF\xF0", 23);
  const std::string bbs = std::string("\xFF\xFB\x18\xFF\xFA\x18\x00", 7) + "ANSI-BBS\xFF\xF0";
  const std::string refuses = "\xFF\xFC\x18";
  const std::string door = "\x1b[2J\x1b[0;2;36;40m\xD5\xCD\xB8\xFF";
  const std::string cp437 = "\x1b[2J\x1b[0;2;36;40m\xD5\xCD\xB8\xFF\xFF";
  const std::string cp437Raw = "\x1b[2J\x1b[0;2;36;40m\xD5\xCD\xB8\xFF";
  const std::string utf8 = "\x1b[2J\x1b[H\x1b[0;36;40m\u2552\u2550\u2555\u00A0";
  struct Case {
    const char* name;
    const char* kind;
    const char* variable;  // null: unset
    std::string client;    // what the client says before the door writes
    std::string expected;
  } cases[] = {
      {"xterm", "socket:", nullptr, xterm, utf8},
      {"ANSI-BBS", "socket:", nullptr, bbs, cp437},
      {"refused", "socket:", "auto", refuses, cp437},
      {"xterm, cp437 asked for", "socket:", "cp437", xterm, cp437},
      {"ANSI-BBS, utf8 asked for", "socket:", "utf8", bbs, utf8},
      {"raw line, utf8 asked for", "raw-socket:", "utf8", "", utf8},
      {"raw line, auto", "raw-socket:", nullptr, "", cp437Raw},
  };
  for (const Case& c : cases) {
    TearDown();
    if (c.variable) setenv("ZM_CALLER_CHARSET", c.variable, 1);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    if (!c.client.empty()) WriteAll(Caller(), c.client);
    ASSERT_EQ(Open(c.kind + std::to_string(fds_[0])).ax, kFossilSignature) << c.name;
    fds_[0] = -1;
    unsetenv("ZM_CALLER_CHARSET");
    fossil_->Status(kPort);  // takes in what the client said, if not yet done
    // The greeting and the request for the type; a UTF-8 terminal is then
    // brought to an empty screen, as the door's own starts.
    std::string first = Drain(Caller(), 5);
    EXPECT_EQ(first.find("\x1b[2J\x1b[H") != std::string::npos, c.expected == utf8) << c.name;
    Send(*fossil_, door);
    fossil_->Flush(kPort);
    EXPECT_EQ(Drain(Caller()), c.expected) << c.name;
  }
}

// A client that says nothing of its type holds the door back two seconds at
// most; the keys typed meanwhile are kept.
TEST_F(HostFossilTest, SilentClientIsServedAsABbsTerminalAfterTwoSeconds) {
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
  WriteAll(Caller(), "\xC3\xA9");
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Open("socket:" + std::to_string(fds_[0])).ax, kFossilSignature);
  fds_[0] = -1;
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  EXPECT_EQ(ReadKey(*fossil_), 0xC3);  // code page 437: the bytes as typed
  EXPECT_EQ(ReadKey(*fossil_), 0xA9);
}

// A client that a BBS has negotiated with already has TTYPE on and does not
// answer a second DO TTYPE; asked with SEND all the same, it tells its type.
TEST_F(HostFossilTest, ClientWithTtypeAlreadyOnIsAskedAllTheSame) {
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
  std::string asked;
  std::thread client([&] {
    for (int i = 0; i < 100 && asked.find("\xFF\xFA\x18\x01\xFF\xF0") == std::string::npos; ++i)
      asked += Drain(Caller(), 20);
    WriteAll(Caller(), std::string("\xFF\xFA\x18\x00", 4) + "xterm\xFF\xF0");
  });
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Open("socket:" + std::to_string(fds_[0])).ax, kFossilSignature);
  fds_[0] = -1;
  auto waited = std::chrono::steady_clock::now() - start;
  client.join();
  EXPECT_NE(asked.find("\xFF\xFA\x18\x01\xFF\xF0"), std::string::npos);
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  Send(*fossil_, "\xCD");
  fossil_->Flush(kPort);
  EXPECT_EQ(Drain(Caller()), "\x1b[0;37;40m\x1b[2J\x1b[H\u2550");  // an xterm, from a black screen
}

// Resident memory of this process, in kilobytes.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  return -1;
}

// A caller who floods the line while the door waits for his terminal type
// costs the door no more memory than its bounded input: 200 MB go in, the
// door keeps the first keys of them and still hears the type behind them.
TEST_F(HostFossilTest, FloodBeforeTheTerminalTypeStaysBounded) {
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
  const long before = ResidentKb();
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const std::string chunk(size_t(64) * 1024, 'A');
    size_t sent = 0;
    const size_t total = size_t(200) * 1024 * 1024;
    while (!stop && sent < total) {
      pollfd p{Caller(), POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      long n = send(Caller(), chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (n > 0) sent += size_t(n);
    }
    if (sent >= total) send(Caller(), "\xFF\xFA\x18\x00xterm\xFF\xF0", 11, MSG_DONTWAIT);
  });
  ASSERT_EQ(Open("socket:" + std::to_string(fds_[0])).ax, kFossilSignature);
  fds_[0] = -1;
  stop = true;
  flood.join();
  const long grown = ResidentKb() - before;
  EXPECT_LT(grown, 48 * 1024) << "resident memory grew by " << grown << " KB";
  size_t kept = 0;
  uint8_t buf[4096];
  for (size_t n; (n = fossil_->ReadBlock(kPort, buf, sizeof buf)) > 0 && kept < (8u << 20);) {
    EXPECT_EQ(buf[0], 'A');
    kept += n;
  }
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, size_t(1) << 20);
}

TEST_F(HostFossilTest, Utf8CallersKeysArriveAsPcCharacters) {
  setenv("ZM_CALLER_CHARSET", "utf8", 1);
  OpenSocket("raw-socket:");
  unsetenv("ZM_CALLER_CHARSET");
  WriteAll(Caller(), "\xC3\xA9\x1b[A");
  EXPECT_EQ(ReadKey(*fossil_), 0x82);
  EXPECT_EQ(ReadKey(*fossil_), 0x1B);
  EXPECT_EQ(ReadKey(*fossil_), '[');
  EXPECT_EQ(ReadKey(*fossil_), 'A');
}

TEST_F(HostFossilTest, UnknownCharsetFailsInit) {
  setenv("ZM_CALLER_CHARSET", "latin1", 1);
  EXPECT_NE(OpenSocket("raw-socket:").ax, kFossilSignature);
  unsetenv("ZM_CALLER_CHARSET");
  EXPECT_NE(LastFossilError().find("ZM_CALLER_CHARSET"), std::string::npos);
  EXPECT_NE(LastFossilError().find("cp437, utf8 or auto"), std::string::npos);
}

// A caller who floods the door with requests it refuses while never
// reading must not make it hold an answer for every one of them.
TEST_F(HostFossilTest, RefusalsToACallerWhoDoesNotReadStayBounded) {
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
  int small = 4096;
  ASSERT_EQ(setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(Open("socket:" + std::to_string(fds_[0])).ax, kFossilSignature);
  fds_[0] = -1;
  std::string requests;
  for (int i = 0; i < 300000; ++i) requests += "\xFF\xFD\x18";  // DO TERMINAL-TYPE
  std::atomic<bool> sent{false};
  std::thread caller([&] {
    WriteAll(Caller(), requests);
    sent = true;
  });
  while (!sent) fossil_->Status(kPort);  // the door waits for a key
  caller.join();
  for (int i = 0; i < 20; ++i) fossil_->Status(kPort);
  std::string answers;
  for (int i = 0; i < 50; ++i) {
    answers += Drain(Caller(), 5);
    fossil_->WaitDescriptor(kPort);
  }
  answers += Drain(Caller(), 20);
  EXPECT_GT(answers.size(), 0u);
  EXPECT_LT(answers.size(), requests.size() / 10);
}

TEST_F(HostFossilTest, TtyIsRawWithHardwareFlowControl) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  fds_[1] = master;
  ASSERT_EQ(Open(std::string("tty:") + name).ax, kFossilSignature);
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  close(slave);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_cflag & HUPCL);  // the door's end must not hang the caller up
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  fossil_->FlowControl(kPort, 0x02);
  Send(*fossil_, std::string("a\xFF\n\0", 4));
  fossil_->Flush(kPort);
  EXPECT_EQ(Drain(master), std::string("a\xFF\n\0", 4));  // unchanged, no telnet
  WriteAll(master, "\x03\r");
  EXPECT_EQ(ReadKey(*fossil_), 3);
  EXPECT_EQ(ReadKey(*fossil_), '\r');
  // A pseudo-terminal has no modem lines: carrier lasts while the other side is open.
  EXPECT_TRUE(fossil_->Status(kPort) & kFossilCarrierDetect);
  close(master);
  fds_[1] = -1;
  EXPECT_EQ(ReadKey(*fossil_), -1);
}

TEST_F(HostFossilTest, TtyWithoutModemLinesHangsUpOnDtr) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  fds_[1] = master;
  ASSERT_EQ(Open(std::string("tty:") + name).ax, kFossilSignature);
  fossil_->SetDtr(kPort, false);
  EXPECT_EQ(fossil_->Status(kPort) & kFossilCarrierDetect, 0);
}

TEST_F(HostFossilTest, StdioCallerIsOnStandardInputAndOutput) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  WriteAll(pair[1], "k");
  EXPECT_EXIT(
      {
        dup2(pair[0], 0);
        dup2(pair[0], 1);
        setenv("ZM_COM1", "stdio", 1);
        std::unique_ptr<FossilDriver> f(CreateHostFossil());
        if (f->Initialise(kPort).ax != kFossilSignature) std::exit(2);
        if (ReadKey(*f) != 'k') std::exit(3);
        Send(*f, "\xFFok");
        f->Flush(kPort);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  close(pair[0]);
  EXPECT_EQ(Drain(pair[1]), "\xFFok");
  close(pair[1]);
}

// On a line on standard I/O or a terminal device, TERM tells the caller's
// terminal as telnet's TTYPE does; a BBS terminal gets the bytes as drawn.
TEST_F(HostFossilTest, StdioAndTtyTakeTheTerminalFromTerm) {
  const struct {
    const char* line;
    const char* term;  // null: unset
    const char* charset;
    std::string seen;
  } cases[] = {
      {"stdio", "xterm-256color", nullptr, "\x1b[0;37;40m\x1b[2J\x1b[H\u2550\x1b[2J\x1b[H"},
      {"stdio", "screen", "auto", "\x1b[0;37;40m\x1b[2J\x1b[H\u2550\x1b[2J\x1b[H"},
      {"stdio", "ansi-bbs", nullptr, "\xCD\x1b[2J"},
      {"stdio", "syncterm", nullptr, "\xCD\x1b[2J"},
      {"stdio", nullptr, nullptr, "\xCD\x1b[2J"},
      {"stdio", "xterm", "cp437", "\xCD\x1b[2J"},
      {"tty", "linux", nullptr, "\x1b[0;37;40m\x1b[2J\x1b[H\u2550\x1b[2J\x1b[H"},
      {"tty", "pcansi", nullptr, "\xCD\x1b[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " TERM=" + (c.term ? c.term : "(unset)"));
    int master = -1, slave = -1;
    char name[128];
    int pair[2] = {-1, -1};
    bool tty = std::string(c.line) == "tty";
    if (tty) {
      ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
      close(slave);
    } else {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    }
    EXPECT_EXIT(
        {
          if (!tty) {
            dup2(pair[0], 0);
            dup2(pair[0], 1);
          }
          setenv("ZM_COM1", tty ? (std::string("tty:") + name).c_str() : "stdio", 1);
          if (c.term)
            setenv("TERM", c.term, 1);
          else
            unsetenv("TERM");
          if (c.charset) setenv("ZM_CALLER_CHARSET", c.charset, 1);
          std::unique_ptr<FossilDriver> f(CreateHostFossil());
          if (f->Initialise(kPort).ax != kFossilSignature) std::exit(2);
          Send(*f, "\xCD\x1b[2J");
          f->Flush(kPort);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    int far = tty ? master : pair[1];
    if (!tty) close(pair[0]);
    EXPECT_EQ(Drain(far), c.seen);
    close(far);
  }
}

// ----- telnet decoding, case by case ---------------------------------------

TEST(TelnetDecoderTest, Table) {
  struct Case {
    std::string raw, data, reply;
  } cases[] = {
      {"abc", "abc", ""},
      {"\xFF\xFF", "\xFF", ""},
      {std::string("\r\0x", 3), "\rx", ""},
      {"\r\nx", "\rx", ""},
      {"\r\r\n", "\r\r", ""},
      {"\n", "\n", ""},
      {"\xFF\xF1z", "z", ""},                                            // NOP
      {std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00", 9), "", ""},  // DO what we offered
      {std::string("\xFF\xFB\x03\xFF\xFB\x00", 6), "", ""},              // WILL what we asked
      {"\xFF\xFD\x18", "", "\xFF\xFC\x18"},                              // DO TTYPE: WONT
      {"\xFF\xFB\x1F", "", ""},                                          // WILL NAWS: what we asked
      {"\xFF\xFB\x18", "", "\xFF\xFA\x18\x01\xFF\xF0"},                  // WILL TTYPE: SEND
      {"\xFF\xFB\x05", "", "\xFF\xFE\x05"},                              // WILL STATUS: DONT
      {"\xFF\xFE\x01", "", "\xFF\xFC\x01"},                              // DONT ECHO: WONT
      {"\xFF\xFC\x03", "", ""},                                          // WONT: nothing
      {std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0q", 10), "q", ""},
      {"\xFF\xFA\x18\xFF\xFF\xFF\xF0r", "r", ""},  // IAC IAC inside SB
      {"\r\xFF\xFF", "\r\xFF", ""},
  };
  for (const Case& c : cases) {
    TelnetDecoder d;
    std::string data, reply;
    d.Feed(reinterpret_cast<const uint8_t*>(c.raw.data()), c.raw.size(), data, reply);
    EXPECT_EQ(data, c.data) << testing::PrintToString(c.raw);
    EXPECT_EQ(reply, c.reply) << testing::PrintToString(c.raw);
  }
}

// What the caller's client tells of itself is kept; a refusal settles the
// question as well as an answer does.
TEST(TelnetDecoderTest, KeepsTheTerminalTypeAndWindowSize) {
  struct Case {
    const char* name;
    std::string raw;
    std::string type;
    bool settled;
    uint16_t columns, rows;
    std::string reply;
  } cases[] = {
      {"nothing yet", "", "", false, 0, 0, ""},
      {"agrees, then tells", std::string("\xFF\xFB\x18\xFF\xFA\x18\x00XTERM-256COLOR\xFF\xF0", 23),
       "XTERM-256COLOR", true, 0, 0, "\xFF\xFA\x18\x01\xFF\xF0"},
      {"agrees only", "\xFF\xFB\x18", "", false, 0, 0, "\xFF\xFA\x18\x01\xFF\xF0"},
      {"asked twice, asks once", "\xFF\xFB\x18\xFF\xFB\x18", "", false, 0, 0,
       "\xFF\xFA\x18\x01\xFF\xF0"},
      {"refuses", "\xFF\xFC\x18", "", true, 0, 0, ""},
      {"tells unasked",
       std::string("\xFF\xFA\x18\x00"
                   "ANSI-BBS\xFF\xF0",
                   14),
       "ANSI-BBS", true, 0, 0, ""},
      {"window size", std::string("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0", 12), "",
       false, 80, 25, ""},
      {"255 columns, doubled", std::string("\xFF\xFA\x1F\x00\xFF\xFF\x00\x18\xFF\xF0", 10), "",
       false, 255, 24, ""},
      {"control bytes left out of the type",
       std::string("\xFF\xFA\x18\x00vt\x1b"
                   "100\xFF\xF0",
                   12),
       "vt100", true, 0, 0, ""},
  };
  for (const Case& c : cases) {
    TelnetDecoder d;
    std::string data, reply;
    d.Feed(reinterpret_cast<const uint8_t*>(c.raw.data()), c.raw.size(), data, reply);
    EXPECT_EQ(d.TerminalType(), c.type) << c.name;
    EXPECT_EQ(d.TerminalTypeSettled(), c.settled) << c.name;
    EXPECT_EQ(d.WindowColumns(), c.columns) << c.name;
    EXPECT_EQ(d.WindowRows(), c.rows) << c.name;
    EXPECT_EQ(reply, c.reply) << c.name;
    EXPECT_EQ(data, "") << c.name;
  }
}

TEST(TelnetDecoderTest, StateCarriesAcrossReads) {
  std::string raw = std::string(
      "a\r\0\xFF\xFA\x1F\x00\x50\xFF\xF0\xFF\xFF"
      "b\r\n",
      15);
  TelnetDecoder d;
  std::string data, reply;
  for (char c : raw) d.Feed(reinterpret_cast<const uint8_t*>(&c), 1, data, reply);
  EXPECT_EQ(data,
            "a\r\xFF"
            "b\r");
  EXPECT_EQ(reply, "");
}

}  // namespace
}  // namespace zm
