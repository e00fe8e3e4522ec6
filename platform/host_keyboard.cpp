// The local keyboard on Linux: the terminal on standard input in raw mode.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/host_terminal.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/terminal_presenter.h"

namespace zm {

namespace {

// How long the rest of an escape sequence may take to arrive before a lone
// ESC counts as the Esc key.
constexpr int kEscapeWaitMs = 40;

constexpr uint8_t kAltLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};

// The cursor block, unmodified / Ctrl / Alt (Shift gives the plain code).
enum CursorKey { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kCursorKeys };
constexpr uint8_t kCursorScan[kCursorKeys][3] = {
    {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4B, 0x73, 0x9B}, {0x4D, 0x74, 0x9D},
    {0x47, 0x77, 0x97}, {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1},
    {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

void PushExtended(std::deque<uint8_t>& keys, uint8_t scan) {
  keys.push_back(0);
  keys.push_back(scan);
}

// xterm's modifier parameter is 1 + (1 shift, 2 alt, 4 ctrl).
enum Modifier { kPlain, kShift, kCtrl, kAlt };
Modifier ModifierOf(int parameter) {
  if (parameter < 2) return kPlain;
  int bits = parameter - 1;
  if (bits & 4) return kCtrl;
  if (bits & 2) return kAlt;
  if (bits & 1) return kShift;
  return kPlain;
}

void PushCursor(std::deque<uint8_t>& keys, CursorKey key, Modifier mod) {
  int column = mod == kCtrl ? 1 : mod == kAlt ? 2 : 0;
  PushExtended(keys, kCursorScan[key][column]);
}

// Function key 1-12.
void PushFunction(std::deque<uint8_t>& keys, int number, Modifier mod) {
  if (number <= 10) {
    static constexpr uint8_t base[4] = {0x3B, 0x54, 0x5E, 0x68};
    PushExtended(keys, uint8_t(base[mod] + number - 1));
    return;
  }
  static constexpr uint8_t high[4] = {0x85, 0x87, 0x89, 0x8B};
  PushExtended(keys, uint8_t(high[mod] + number - 11));
}

// ESC [ n ~ as the VT220 numbers its keys.
void PushTilde(std::deque<uint8_t>& keys, int n, Modifier mod) {
  switch (n) {
    case 1:
    case 7:
      PushCursor(keys, kHome, mod);
      return;
    case 2:
      PushCursor(keys, kIns, mod);
      return;
    case 3:
      PushCursor(keys, kDel, mod);
      return;
    case 4:
    case 8:
      PushCursor(keys, kEnd, mod);
      return;
    case 5:
      PushCursor(keys, kPgUp, mod);
      return;
    case 6:
      PushCursor(keys, kPgDn, mod);
      return;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      PushFunction(keys, n - 10, mod);
      return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      PushFunction(keys, n - 11, mod);
      return;
    case 23:
    case 24:
      PushFunction(keys, n - 12, mod);
      return;
    default:
      return;  // a key the PC does not have
  }
}

// A final letter of CSI or SS3: arrows, Home, End, F1-F4.
bool PushLetterKey(std::deque<uint8_t>& keys, char final, Modifier mod) {
  switch (final) {
    case 'A':
      PushCursor(keys, kUp, mod);
      return true;
    case 'B':
      PushCursor(keys, kDown, mod);
      return true;
    case 'C':
      PushCursor(keys, kRight, mod);
      return true;
    case 'D':
      PushCursor(keys, kLeft, mod);
      return true;
    case 'H':
      PushCursor(keys, kHome, mod);
      return true;
    case 'F':
      PushCursor(keys, kEnd, mod);
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      PushFunction(keys, final - 'P' + 1, mod);
      return true;
    default:
      return false;
  }
}

// Alt with an ordinary key, as ESC and the key arrive.
bool PushAlt(std::deque<uint8_t>& keys, uint8_t c) {
  if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') {
    PushExtended(keys, kAltLetterScan[c - 'A']);
    return true;
  }
  if (c >= '1' && c <= '9') {
    PushExtended(keys, uint8_t(0x78 + c - '1'));
    return true;
  }
  switch (c) {
    case '0':
      PushExtended(keys, 0x81);
      return true;
    case '-':
      PushExtended(keys, 0x82);
      return true;
    case '=':
      PushExtended(keys, 0x83);
      return true;
    case '[':
      PushExtended(keys, 0x1A);
      return true;
    case ']':
      PushExtended(keys, 0x1B);
      return true;
    case ';':
      PushExtended(keys, 0x27);
      return true;
    case '\'':
      PushExtended(keys, 0x28);
      return true;
    case '`':
      PushExtended(keys, 0x29);
      return true;
    case '\\':
      PushExtended(keys, 0x2B);
      return true;
    case ',':
      PushExtended(keys, 0x33);
      return true;
    case '.':
      PushExtended(keys, 0x34);
      return true;
    case '/':
      PushExtended(keys, 0x35);
      return true;
    case 0x7F:
    case 8:
      PushExtended(keys, 0x0E);
      return true;  // Alt-Backspace
    default:
      return false;
  }
}

// Length of the UTF-8 sequence that `lead` opens, or 0 when it opens none.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes one escape sequence at the front of `in` (in[0] is ESC). Returns
// the bytes used, or 0 when the sequence is still incomplete.
size_t DecodeEscape(std::string_view in, bool atEnd, std::deque<uint8_t>& keys) {
  if (in.size() < 2) {
    if (!atEnd) return 0;
    keys.push_back(27);
    return 1;
  }
  uint8_t second = uint8_t(in[1]);
  if (second == '[' || second == 'O') {
    if (second == '[' && in.size() >= 3 && in[2] == '[') {
      // The Linux console's F1-F5: ESC [ [ A .. E.
      if (in.size() < 4) {
        if (!atEnd) return 0;
      } else {
        char f = in[3];
        if (f >= 'A' && f <= 'E') PushFunction(keys, f - 'A' + 1, kPlain);
        return 4;
      }
    }
    // Parameter and intermediate bytes (20h-3Fh), then a final byte
    // 40h-7Eh. Only digits and ';' make a key; anything else (ESC [ ? ...,
    // ESC [ > ...) is a terminal's report or mode and gives no key.
    size_t i = 2;
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    bool key = true;
    while (i < in.size() && uint8_t(in[i]) >= 0x20 && uint8_t(in[i]) <= 0x3F) {
      if (in[i] == ';') {
        if (count < 3) ++count;
      } else if (in[i] < '0' || in[i] > '9') {
        key = false;
      } else if (params[count] < 10000) {
        params[count] = params[count] * 10 + (in[i] - '0');
      }
      ++i;
    }
    if (i < in.size() && uint8_t(in[i]) >= 0x40 && uint8_t(in[i]) <= 0x7E) {
      char final = in[i];
      Modifier mod = ModifierOf(params[1]);
      if (second == 'O') mod = ModifierOf(params[0]);
      // ESC [ row ; col R reports the cursor; F3 with a modifier has row 1.
      if (final == 'R' && second == '[' && params[0] > 1) key = false;
      if (!key) return i + 1;
      if (final == '~')
        PushTilde(keys, params[0], mod);
      else
        PushLetterKey(keys, final, mod);
      return i + 1;
    }
    if (i >= in.size() && !atEnd) return 0;
    // Nothing more came: ESC [ or ESC O typed on their own is Alt-[ or Alt-O.
    if (i == 2 && i >= in.size()) {
      PushAlt(keys, second);
      return 2;
    }
    if (second == 'O' && i == 2) {
      PushAlt(keys, 'O');
      return 2;
    }
    // A sequence cut short: its bytes are no characters either.
    if (i > 2) return i;
    keys.push_back(27);
    return 1;
  }
  if (PushAlt(keys, second)) return 2;
  // ESC before a key that has no Alt form: the Esc key, then that key.
  keys.push_back(27);
  return 1;
}

}  // namespace

size_t DecodeTerminalKeys(std::string_view input, bool atEnd, std::deque<uint8_t>& keys) {
  size_t pos = 0;
  while (pos < input.size()) {
    std::string_view rest = input.substr(pos);
    uint8_t c = uint8_t(rest[0]);
    if (c == 27) {
      size_t used = DecodeEscape(rest, atEnd, keys);
      if (used == 0) break;
      pos += used;
      continue;
    }
    if (c >= 0x80) {
      size_t len = Utf8Length(c);
      if (len == 0) {
        keys.push_back(c);  // not UTF-8: taken as the PC character it is
        ++pos;
        continue;
      }
      if (rest.size() < len) {
        if (!atEnd) break;
        keys.push_back(c);
        ++pos;
        continue;
      }
      char32_t cp = c & (0x7F >> len);
      bool valid = true;
      for (size_t k = 1; k < len; ++k) {
        uint8_t b = uint8_t(rest[k]);
        if ((b & 0xC0) != 0x80) valid = false;
        cp = (cp << 6) | (b & 0x3F);
      }
      if (!valid) {
        keys.push_back(c);
        ++pos;
        continue;
      }
      if (uint8_t pc = UnicodeToCp437(cp)) keys.push_back(pc);
      pos += len;
      continue;
    }
    if (c == 0x7F) {
      keys.push_back(8);  // the terminal's Backspace
    } else if (c == 0) {
      PushExtended(keys, 0x03);  // Ctrl-@, as the PC gives it
    } else {
      keys.push_back(c);
    }
    ++pos;
  }
  return pos;
}

namespace {

termios rawFrom(const termios& cooked) {
  termios raw = cooked;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// The terminal's own modes, taken once: a second keyboard on the same
// terminal must not take the raw modes for the normal ones.
termios cookedModes;
bool haveCookedModes = false;

// Sets the modes even when a child's job control left us in the background
// (the door had the terminal before it handed it over).
void SetModes(int fd, const termios& modes) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &old);
  pid_t group = getpgrp();
  if (tcgetpgrp(fd) != group) tcsetpgrp(fd, group);
  tcsetattr(fd, TCSANOW, &modes);
  sigaction(SIGTTOU, &old, nullptr);
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd) {
  if (!haveCookedModes) haveCookedModes = tcgetattr(fd_, &cookedModes) == 0;
  InstallTerminalCleanup();
  TakeTerminal();
}

TerminalKeyboard::~TerminalKeyboard() {
  if (!suspended_ && raw_ && OwnsTerminal(fd_)) tcsetattr(fd_, TCSANOW, &cookedModes);
  SetSavedTerminalModes(nullptr);
}

// Raw mode only on a terminal the program has in the foreground: a door in
// a background job leaves the shell's terminal alone and reads no keys
// until it is brought to the foreground.
bool TerminalKeyboard::TakeTerminal() {
  if (!OwnsTerminal(fd_)) return false;
  if (!raw_) {
    SetSavedTerminalModes(&cookedModes);
    termios raw = rawFrom(cookedModes);
    tcsetattr(fd_, TCSANOW, &raw);
    raw_ = true;
  }
  return true;
}

bool TerminalKeyboard::Present() const { return suspended_ || OwnsTerminal(fd_); }

int TerminalKeyboard::WaitDescriptor() const { return suspended_ || !OwnsTerminal(fd_) ? -1 : fd_; }

void TerminalKeyboard::Suspend() {
  if (suspended_) return;
  suspended_ = true;
  heldBeforeSuspend_ = raw_ && OwnsTerminal(fd_);
  if (heldBeforeSuspend_) tcsetattr(fd_, TCSADRAIN, &cookedModes);
}

void TerminalKeyboard::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  if (heldBeforeSuspend_) SetModes(fd_, rawFrom(cookedModes));
}

bool TerminalKeyboard::ReadAvailable() {
  char buf[256];
  bool got = false;
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return got;
    pending_.append(buf, size_t(n));
    got = true;
    if (size_t(n) < sizeof buf) return got;
  }
}

void TerminalKeyboard::Fill() {
  if (suspended_ || !TakeTerminal()) return;
  ReadAvailable();
  while (!pending_.empty()) {
    size_t used = DecodeTerminalKeys(pending_, false, keys_);
    pending_.erase(0, used);
    if (pending_.empty()) break;
    // The start of a sequence: wait briefly for the rest of it.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kEscapeWaitMs) > 0 && ReadAvailable()) continue;
    used = DecodeTerminalKeys(pending_, true, keys_);
    pending_.erase(0, used);
  }
}

bool TerminalKeyboard::KeyPressed() {
  PresentScreen();
  if (keys_.empty()) Fill();
  return !keys_.empty();
}

uint8_t TerminalKeyboard::ReadKey() {
  while (keys_.empty()) {
    PresentScreen();
    Fill();
    if (!keys_.empty()) break;
    if (suspended_ || HangupRequested() || !OwnsTerminal(fd_)) return 0;
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) return 0;
  }
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

bool NoKeyboard::KeyPressed() {
  PresentScreen();
  return false;
}

Keyboard* CreateHostKeyboard() {
  if (!isatty(STDIN_FILENO) || LocalSideOff()) return new NoKeyboard;
  return new TerminalKeyboard(STDIN_FILENO);
}

}  // namespace zm
