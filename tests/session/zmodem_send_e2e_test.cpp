// The custom archive sent by ZMODEM under a BBS that writes DOOR32.SYS: a
// scripted BBS hands the door one end of a socket pair, the caller downloads
// a member into his custom archive, takes the offer, and then rz of lrzsz
// is his terminal's ZMODEM receiver, on the raw line or behind a telnet
// layer of the caller's own (255 doubled on the way out, negotiation taken
// out on the way in). Cases: a whole transfer, a caller who cancels with
// five Ctrl-X, a caller who hangs up in the middle.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "common/shown_text.h"
#include "door/session/zmodem_send.h"
#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

using archivetest::Pack;
using archivetest::Packer;

const std::string kCancelHint = "Press Ctrl-X five times to cancel.";

struct ZmodemBbs {
  explicit ZmodemBbs(const std::string& name) : bbs(name) {
    door = bbs.root / "doors" / "zomrel";
    node = bbs.root / "node3";
    files = bbs.root / "files";
    caller = bbs.root / "caller";
    for (const fs::path& dir : {door, node, files, caller}) fs::create_directories(dir);
    WriteText(door / "AREAS.ZM", "10 - " + files.string() + " Public files\n");
    WriteText(node / "door32.sys",
              "2\r\n3\r\n38400\r\nSynchronet 3.19c\r\n42\r\nJane Public\r\nJane\r\n50\r\n"
              "57\r\n1\r\n3\r\n");
  }
  DoorOptions Options(bool telnet) const {
    DoorOptions options;
    options.args = {"-D" + (node / "door32.sys").string(), "-P" + door.string() + "/",
                    "-O" + SendList().string()};
    // Comm type 2 is the socket with telnet; ZM_COM1=raw-socket:3 names it
    // without.
    options.lineInDropFile = telnet;
    options.comspec = false;
    options.ezycom = false;
    options.cwd = node.string();
    return options;
  }
  fs::path Custom() const { return door / "WORK" / "CUSTOM3.ZIP"; }
  fs::path SendList() const { return node / "send.lst"; }

  Bbs bbs;
  fs::path door, node, files, caller;
};

// Noise does not compress: the archive is as large as the member, so that
// the transfer takes many ZMODEM frames, 255 included.
std::string Noise(size_t size) {
  std::mt19937 random(24);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random() & 0xFF);
  return bytes;
}

int NumberOf(const std::string& listing, const std::string& name) {
  size_t at = listing.rfind(name + " ");
  if (at == std::string::npos) return 0;
  size_t row = listing.rfind('\xB3', listing.rfind('\xB3', at) - 1);
  while (row < at && !(listing[row] >= '0' && listing[row] <= '9')) {
    if (listing[row] == '\x1b') row = listing.find('m', row);
    ++row;
  }
  return std::atoi(listing.c_str() + row);
}

// Telnet's receiving side as a caller's client has it: IAC IAC is 255,
// commands and subnegotiations carry no data.
class TelnetStripper {
 public:
  std::string Feed(const char* data, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
      uint8_t b = uint8_t(data[i]);
      switch (state_) {
        case kData:
          if (b == 255)
            state_ = kCommand;
          else
            out += char(b);
          break;
        case kCommand:
          if (b == 255) {
            out += char(255);
            state_ = kData;
          } else if (b >= 251) {
            state_ = kOption;
          } else {
            state_ = b == 250 ? kSub : kData;
          }
          break;
        case kOption:
          state_ = kData;
          break;
        case kSub:
          if (b == 255) state_ = kSubCommand;
          break;
        case kSubCommand:
          state_ = b == 240 ? kData : kSub;
          break;
      }
    }
    return out;
  }

 private:
  enum { kData, kCommand, kOption, kSub, kSubCommand } state_ = kData;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// rz in `dir` as the caller's ZMODEM receiver on `line`. Without telnet and
// without a hang-up it has the socket itself; otherwise its bytes pass
// through the caller's side of the line here. With `hangUpAfter` the caller
// drops the line once that many bytes of the transfer have come. Returns
// rz's exit status (-1 when it had to be stopped).
int ReceiveWithRz(int line, const fs::path& dir, bool telnet, size_t hangUpAfter = 0) {
  int toRz[2], fromRz[2];
  if (pipe(toRz) != 0 || pipe(fromRz) != 0) return -2;
  const bool direct = !telnet && hangUpAfter == 0;
  test::ChildOptions options;
  options.argv = {"rz", "-b", "-vv"};
  options.inheritEnvironment = true;
  options.cwd = dir.string();
  options.inputFd = direct ? line : toRz[0];
  options.outputFd = direct ? line : fromRz[1];
  options.errors = (dir / "rz.log").string();
  test::ChildProcess rz(options);
  close(toRz[0]);
  close(fromRz[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  auto timedOut = [&] { return std::chrono::steady_clock::now() > deadline; };
  bool hungUp = false;
  if (!direct) {
    TelnetStripper stripper;
    size_t received = 0;
    bool rzOpen = true;
    while (rzOpen && !hungUp && !timedOut()) {
      pollfd p[2] = {{line, POLLIN, 0}, {fromRz[0], POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      char buffer[8192];
      if (p[0].revents) {
        ssize_t n = read(line, buffer, sizeof buffer);
        if (n <= 0) break;
        received += size_t(n);
        std::string data = telnet ? stripper.Feed(buffer, size_t(n)) : std::string(buffer, n);
        if (!WriteAll(toRz[1], data)) break;
        if (hangUpAfter > 0 && received >= hangUpAfter) hungUp = true;
      }
      if (p[1].revents) {
        ssize_t n = read(fromRz[0], buffer, sizeof buffer);
        if (n <= 0) {
          rzOpen = false;
          continue;
        }
        std::string data;
        for (ssize_t i = 0; i < n; ++i) {
          data += buffer[i];
          if (telnet && uint8_t(buffer[i]) == 255) data += char(255);
        }
        if (!WriteAll(line, data)) break;
      }
    }
  }
  close(toRz[1]);
  close(fromRz[0]);
  if (hungUp) {
    shutdown(line, SHUT_RDWR);
    rz.Signal(SIGKILL);
  }
  int code = rz.Wait(std::max(0, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now())
                                         .count())));
  return hungUp ? -1 : code;
}

// Processes whose command line names `text` (the door's sz names the archive).
std::vector<std::string> ProcessesNaming(const std::string& text) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string cmdline = ReadText(fs::path("/proc") / e->d_name / "cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(text) != std::string::npos) found.push_back(cmdline);
  }
  closedir(proc);
  return found;
}

// The caller downloads BIG.BIN of demo.zip into his custom archive, leaves
// and takes the offer; true once the door has told him how to cancel.
bool TakeTheOffer(Door& door, const std::string& custom) {
  auto expect = [&](const std::string& text) {
    bool ok = door.Expect(text, 20000);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  };
  if (!expect("Enter Filename: ")) return false;
  door.Send("demo.zip\r");
  if (!expect(kNumberPrompt)) return false;
  const int number = NumberOf(door.Received(), "BIG.BIN");
  EXPECT_GT(number, 0) << door.Received();
  door.Send(std::to_string(number) + "\r");
  if (!expect(kChoicePrompt)) return false;
  door.Send("D");
  if (!expect("Adding selected file to archive via PKZIP.EXE") || !expect(kNumberPrompt))
    return false;
  door.Send("\r");
  if (!expect(" (y/N)  ")) return false;
  door.Send("N");
  if (!expect("Would you like to download your selected files?")) return false;
  door.Send("Y");
  return expect("Sending " + custom + " (") && expect(kCancelHint);
}

enum class CallerDoes { kReceive, kCancel, kHangUp };

enum class DoorPath { kSet, kUnset, kEmpty };

struct TransferCase {
  const char* name;
  bool telnet;
  CallerDoes caller;
  // A door that inetd or a wrapper starts without PATH finds sz and the
  // archivers on the system's default path.
  DoorPath path = DoorPath::kSet;
};

class ZmodemDownload : public ::testing::TestWithParam<TransferCase> {};

TEST_P(ZmodemDownload, TheDoorSendsTheCustomArchiveOverTheCallersLine) {
  const TransferCase& c = GetParam();
  ZmodemBbs bbs(c.name);
  const std::string big = Noise(size_t(300) * 1024);
  ASSERT_TRUE(Pack(Packer::Zip, bbs.files / "demo.zip",
                   {{"BIG.BIN", big}, {"README.TXT", "Read me.\r\n"}}));

  DoorOptions options = bbs.Options(c.telnet);
  if (c.path == DoorPath::kUnset) options.unset = {"PATH"};
  if (c.path == DoorPath::kEmpty) options.path = "";
  Door door(bbs.bbs, options);
  auto expect = [&](const std::string& text, int timeoutMs = 20000) {
    bool ok = door.Expect(text, timeoutMs);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  };
  ASSERT_TRUE(TakeTheOffer(door, "CUSTOM3.ZIP"));
  const std::string archive = ReadText(bbs.Custom());
  ASSERT_GT(archive.size(), big.size());
  const std::string size = std::to_string(archive.size());

  switch (c.caller) {
    case CallerDoes::kReceive:
      EXPECT_EQ(ReceiveWithRz(door.Line(), bbs.caller, c.telnet), 0)
          << ReadText(bbs.caller / "rz.log");
      ASSERT_TRUE(expect("Transfer complete: " + size + " bytes sent."));
      break;
    case CallerDoes::kCancel:
      ASSERT_TRUE(
          expect("**\x18"
                 "B00"));  // the sender's ZRQINIT
      door.Send(std::string(5, '\x18'));
      ASSERT_TRUE(expect("Transfer not completed: 0 of " + size + " bytes sent."));
      break;
    case CallerDoes::kHangUp:
      EXPECT_EQ(ReceiveWithRz(door.Line(), bbs.caller, c.telnet, size_t(64) * 1024), -1);
      door.HangUp();
      break;
  }
  if (c.caller != CallerDoes::kHangUp) {
    ASSERT_TRUE(expect(kPressEnter));
    door.Send("\r");
  }
  EXPECT_EQ(door.Wait(), 0) << door.Output();
  EXPECT_EQ(ProcessesNaming(bbs.Custom().string()), std::vector<std::string>{});

  const std::string log = ReadText(bbs.door / "ZOMREL3.LOG");
  if (c.caller == CallerDoes::kReceive) {
    EXPECT_EQ(ReadText(bbs.caller / "CUSTOM3.ZIP"), archive);
    EXPECT_FALSE(fs::exists(bbs.Custom()));
    EXPECT_FALSE(fs::exists(bbs.SendList()));
    EXPECT_NE(log.find("ZMODEM: CUSTOM3.ZIP sent, " + size + " bytes"), std::string::npos) << log;
  } else {
    // The archive stays for the BBS, named in the -O file.
    EXPECT_EQ(ReadText(bbs.Custom()), archive);
    EXPECT_EQ(ReadText(bbs.SendList()), bbs.Custom().string() + "\n");
    EXPECT_NE(log.find("ZMODEM: CUSTOM3.ZIP not sent, "), std::string::npos) << log;
  }
  // The local screen showed sz's progress.
  if (c.caller == CallerDoes::kReceive) {
    EXPECT_NE(door.Screen().find("ZMODEM: " + size + " of " + size + " bytes sent"),
              std::string::npos)
        << door.Screen();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZmodemDownload,
    ::testing::Values(TransferCase{"raw", false, CallerDoes::kReceive},
                      TransferCase{"telnet", true, CallerDoes::kReceive},
                      TransferCase{"cancel", true, CallerDoes::kCancel},
                      TransferCase{"hangup", false, CallerDoes::kHangUp},
                      TransferCase{"nopath", false, CallerDoes::kReceive, DoorPath::kUnset},
                      TransferCase{"emptypath", true, CallerDoes::kReceive, DoorPath::kEmpty}),
    [](const auto& info) { return std::string(info.param.name); });

// A ZMODEM hex header as a receiver sends it: type, four bytes (a position
// low byte first, or flags), CRC-16, CR and LF with their parity bit set
// (which the sender takes for CR LF, and the door at a prompt for no
// Enter), XON.
std::string HexHeader(uint8_t type, uint32_t word) {
  const uint8_t bytes[5] = {type, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                            uint8_t(word >> 24)};
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    crc = uint16_t(crc ^ (b << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out =
      "**\x18"
      "B";
  auto put = [&](uint8_t b) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  for (uint8_t b : bytes) put(b);
  put(uint8_t(crc >> 8));
  put(uint8_t(crc));
  return out + "\x8d\x8a\x11";
}

constexpr uint8_t kZrinit = 1, kZack = 3, kZrpos = 9;

// What the door takes for acknowledged: positions of ZRPOS and ZACK, the
// whole file at a ZRINIT after the file began; a header with a wrong CRC,
// or a ZRINIT before the file, counts for nothing.
TEST(ZmodemReceipt, CountsWhatTheReceiverAcknowledged) {
  const int64_t kFile = 100000;
  struct Case {
    const char* what;
    std::string answers;
    int64_t acknowledged;
    bool complete;
  } cases[] = {
      {"a ZRINIT before the file", HexHeader(kZrinit, 0x03000000), 0, false},
      {"ZRPOS 0 again and again", HexHeader(kZrpos, 0) + HexHeader(kZrpos, 0), 0, false},
      {"ZACK and ZRPOS positions",
       HexHeader(kZrpos, 0) + HexHeader(kZack, 4096) + HexHeader(kZrpos, 2048), 4096, false},
      {"a wrong CRC",
       [] {
         std::string h = HexHeader(kZrpos, 5000);
         h[h.size() - 4] = h[h.size() - 4] == '0' ? '1' : '0';
         return h;
       }(),
       0, false},
      {"a position past the file", HexHeader(kZack, 900000), kFile, false},
      {"the whole file", HexHeader(kZrpos, 0) + HexHeader(kZrinit, 0x03000000), kFile, true},
      {"a skipped file", HexHeader(kZrpos, 0) + HexHeader(5, 0) + HexHeader(kZrinit, 0), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZmodemReceipt receipt;
    // Fed a byte at a time, as a slow line brings it.
    for (char b : c.answers) receipt.Feed(std::string_view(&b, 1), kFile);
    EXPECT_EQ(receipt.acknowledged, c.acknowledged);
    EXPECT_EQ(receipt.complete, c.complete);
  }
}

// Receivers that never finish, against the transfer's bounds (no progress
// for 3 s here): one answers every frame with ZRPOS(0) and acknowledges
// nothing; one acknowledges a byte more every half second on a 1200 bps
// line, so it is the three times the archive needs at that speed that ends
// it. Each ends as a failed transfer with the bytes acknowledged, sz with
// it, and the archive stays for the BBS.
struct BoundCase {
  const char* name;
  size_t member;          // bytes of noise in BIG.BIN
  const char* speed;      // DOOR32.SYS line 3
  bool acknowledgesMore;  // else ZRPOS(0) for every frame
  std::string why;
};

class ZmodemDownloadBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ZmodemDownloadBounds, AReceiverThatNeverFinishesIsStopped) {
  const BoundCase& c = GetParam();
  ZmodemBbs bbs(c.name);
  WriteText(bbs.node / "door32.sys",
            std::string("2\r\n3\r\n") + c.speed +
                "\r\nSynchronet 3.19c\r\n42\r\nJane Public\r\nJane\r\n50\r\n"
                "57\r\n1\r\n3\r\n");
  ASSERT_TRUE(Pack(Packer::Zip, bbs.files / "demo.zip",
                   {{"BIG.BIN", Noise(c.member)}, {"README.TXT", "Read me.\r\n"}}));
  DoorOptions options = bbs.Options(false);
  options.env = {"ZM_ZMODEM_STALL_SECONDS=3"};
  Door door(bbs.bbs, options);
  ASSERT_TRUE(TakeTheOffer(door, "CUSTOM3.ZIP"));
  const std::string archive = ReadText(bbs.Custom());
  const std::string size = std::to_string(archive.size());
  const auto start = std::chrono::steady_clock::now();
  // The line is read here: the door's own reading would take sz's binary
  // frames for telnet commands.
  const int line = door.Line();
  const std::string stopText = "The transfer was stopped: " + c.why + ".";
  std::string seen;
  uint32_t acknowledged = 0;
  bool fileOffered = false;
  auto lastAck = start;
  auto over = [&] {
    const size_t stop = seen.find(stopText);
    return stop != std::string::npos && seen.find(kPressEnter, stop) != std::string::npos;
  };
  // sz's ZRQINIT is answered with ZRINIT, its ZFILE (a binary header) with
  // ZRPOS(0); then the one receiver asks for the start again at every
  // frame, the other acknowledges a byte more every half second.
  const std::string zrqinit =
      "**\x18"
      "B00";
  size_t answered = 0;
  while (!over() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    const bool stopped = seen.find(stopText) != std::string::npos;
    if (!stopped && fileOffered && c.acknowledgesMore &&
        std::chrono::steady_clock::now() - lastAck > std::chrono::milliseconds(500)) {
      lastAck = std::chrono::steady_clock::now();
      ASSERT_TRUE(WriteAll(line, HexHeader(kZack, ++acknowledged)));
    }
    pollfd p = {line, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[8192];
    ssize_t n = read(line, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, size_t(n));
    if (stopped) continue;
    const std::string fresh = seen.substr(answered);
    answered = seen.size();
    if (fresh.find(zrqinit) != std::string::npos) {
      ASSERT_TRUE(WriteAll(line, HexHeader(kZrinit, 0x03000000)));  // full duplex, overlapped I/O
    } else if (!fileOffered && (fresh.find("\x18"
                                           "A\x04") != std::string::npos ||
                                fresh.find("\x18"
                                           "C\x04") != std::string::npos)) {
      fileOffered = true;
      ASSERT_TRUE(WriteAll(line, HexHeader(kZrpos, 0)));
    } else if (fileOffered && !c.acknowledgesMore) {
      ASSERT_TRUE(WriteAll(line, HexHeader(kZrpos, 0)));
    }
  }
  const size_t stoppedAt = seen.find(stopText);
  ASSERT_NE(stoppedAt, std::string::npos) << CaretNotation(seen);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  const size_t notCompleted = seen.find("Transfer not completed: ", stoppedAt);
  ASSERT_NE(notCompleted, std::string::npos) << seen.substr(stoppedAt);
  const std::string sent =
      seen.substr(notCompleted + 24, seen.find(' ', notCompleted + 24) - notCompleted - 24);
  if (c.acknowledgesMore) {
    EXPECT_GT(std::stoul(sent), 3u);
    EXPECT_LE(std::stoul(sent), acknowledged);
  } else {
    EXPECT_EQ(sent, "0");
  }
  EXPECT_EQ(
      seen.find("Transfer not completed: " + sent + " of " + size + " bytes sent.", notCompleted),
      notCompleted);
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0) << door.Output();
  EXPECT_EQ(ProcessesNaming(bbs.Custom().string()), std::vector<std::string>{});
  EXPECT_EQ(ReadText(bbs.Custom()), archive);
  EXPECT_EQ(ReadText(bbs.SendList()), bbs.Custom().string() + "\n");
  const std::string log = ReadText(bbs.door / "ZOMREL3.LOG");
  // A log line keeps its first 80 characters.
  EXPECT_NE(log.find("ZMODEM: transfer stopped, " + c.why.substr(0, 30)), std::string::npos) << log;
  EXPECT_NE(log.find("ZMODEM: CUSTOM3.ZIP not sent, " + sent + " of " + size + " bytes"),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Receivers, ZmodemDownloadBounds,
                         ::testing::Values(BoundCase{"zrpos", size_t(300) * 1024, "38400", false,
                                                     "it made no progress for 3 seconds"},
                                           BoundCase{
                                               "slowack", 100, "1200", true,
                                               "it took three times as long as the line needs"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under Ezycom the sysop asks for ZMODEM: a completed transfer leaves the
// questionnaire without its download line, so Ezycom sends nothing more.
TEST(ZmodemDownloadUnderEzycom, ACompletedTransferLeavesNoDownloadLine) {
  Bbs bbs("zmodem_ezycom");
  bbs.paths.handlerPath = "Z:" + std::string(ZM_BIN_DIR "/archivers/");
  std::replace(bbs.paths.handlerPath.begin(), bbs.paths.handlerPath.end(), '/', '\\');
  bbs.index.push_back({"DEMO.ZIP", 1});
  bbs.Build();
  const std::string big = Noise(size_t(100) * 1024);
  ASSERT_TRUE(Pack(Packer::Zip, bbs.drive / "FILES/ONE/DEMO.ZIP", {{"BIG.BIN", big}}));
  const fs::path custom = bbs.drive / "EZY/WORK/CUSTOM1.ZIP";
  const fs::path caller = bbs.root / "caller";
  fs::create_directories(caller);

  DoorOptions options;
  options.path = ZM_BIN_DIR "/archivers:/usr/bin:/bin";
  options.env = {"ZM_SEND=zmodem"};
  Door door(bbs, options);
  ASSERT_TRUE(TakeTheOffer(door, "CUSTOM1.ZIP"));
  const std::string archive = ReadText(custom);
  EXPECT_EQ(ReceiveWithRz(door.Line(), caller, false), 0) << ReadText(caller / "rz.log");
  ASSERT_TRUE(door.Expect("Transfer complete: " + std::to_string(archive.size()) + " bytes sent."))
      << door.Rest();
  ASSERT_TRUE(door.Expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0) << door.Output();
  EXPECT_EQ(ReadText(caller / "CUSTOM1.ZIP"), archive);
  EXPECT_FALSE(fs::exists(custom));
  EXPECT_EQ(bbs.Questionnaire(),
            "MenuCmnd 7 C:\\DOOR\\ZOMREL.EXE -N*N -PC:\\DOOR\\ *M\r\nGoSub Custom\r\n"
            "Quit\r\n\r\n:Custom\r\nReturn\r\n");
}

}  // namespace
}  // namespace zm::doortest
