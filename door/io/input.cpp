#include "door/io/input.h"

#include <deque>
#include <random>

#include "common/colors.h"
#include "common/multitasker.h"
#include "common/shown_text.h"
#include "door/io/dos_shell.h"
#include "door/io/dual_output.h"
#include "door/io/session_limits.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/failure_report.h"
#include "platform/machine.h"

namespace zm {

std::string UserName;
std::string SysopName;
std::string VersionText = "Zomrel 1.08";
TextWindow DoorWindow;

namespace {

constexpr uint16_t kAltC = 0x2E00, kAltG = 0x2200, kAltH = 0x2300, kAltJ = 0x2400, kAltN = 0x3100;
constexpr uint8_t kBs = 8, kLf = 10, kCr = 13, kEsc = 27, kDel = 0x7F;

// How long the next byte of a caller's escape sequence may take to arrive
// before a lone ESC counts as the Esc key and a sequence cut short is
// dropped: a slow modem line needs some of it.
constexpr uint32_t kEscapeWaitMs = 200;
constexpr uint32_t kEscapePollMs = 5;
// A sequence that has not ended within this time, or that runs past this
// length, is dropped: no terminal key takes either, and the sequence is read
// a byte at a time between looks at the local keyboard, so a caller who
// drips one never holds up the sysop.
constexpr uint64_t kEscapeLimitMs = 1000;
constexpr size_t kLongestSequence = 32;

// The caller's escape sequence being read, from its ESC.
struct OpenEscape {
  std::string bytes;  // empty: none is open
  uint64_t startMs = 0;
  uint64_t lastByteMs = 0;
  bool dropped = false;  // past its length: the rest of it is swallowed
};

// The key reader's memory of each side: a CR that an LF may follow (CR LF is
// one Enter, LF alone is Enter too), and for the caller the keys of a
// sequence already read, a byte read ahead that belongs to no sequence and
// the sequence still arriving.
struct KeyReaderState {
  bool localAfterCr = false;
  bool callerAfterCr = false;
  std::deque<uint16_t> callerKeys;
  int callerReadAhead = -1;
  OpenEscape escape;
};
KeyReaderState keyReader;

uint8_t UpCase(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

bool LocalKeyboardPresent() {
  Keyboard* kb = TheMachine().keyboard;
  return kb && kb->Present();
}

// A session that can never get a key ends at its first prompt; a BBS that
// started it without a terminal learns why from standard error.
void ReportNoKeysOnce() {
  static bool told = false;
  // A door that is already ending for a reason has said it.
  if (told || HangupRequested() || !FailureReason().empty()) return;
  told = true;
  ReportFailure("A local session without a terminal ends at its first prompt",
                "there is no caller's line, and standard input is no terminal for the sysop's keys",
                "run a local session in a terminal, or give the door the caller's line",
                "local session without a terminal");
}

void ShellToDos() {
  WriteOutLn("");
  SetColor(kLightRed, kBlack);
  WriteOutLn("SysOp is Shelling to DOS... Please wait...");
  DosShell("Shelled out! Type 'EXIT' to return to " + VersionText + "... $_ [$P$G]", DoorWindow);
  WriteOutLn("SysOp is Back from DOS... Thank you for Waiting...");
}

void LineNoise() {
  Clock* clock = TheMachine().clock;
  std::minstd_rand random(clock ? uint32_t(clock->Milliseconds()) : 1u);
  auto below = [&random](int n) { return int(random() % unsigned(n)); };
  int count;
  do {
    count = below(50);
  } while (count < 6);
  for (int i = 0; i < count; ++i) {
    uint8_t c = uint8_t(128 + below(128));
    uint32_t pause = uint32_t(below(50));
    if (clock) clock->Delay(pause);
    char one = char(c);
    WriteOut(std::string_view(&one, 1));
  }
}

// ----- split-screen chat -----------------------------------------------------

struct CursorSpot {
  int col, row;
};

constexpr int kUserTop = 2, kUserLimit = 13;     // user types on rows 2-12
constexpr int kSysopTop = 14, kSysopLimit = 24;  // sysop on rows 14-23
constexpr uint8_t kUserColor = 3, kSysopColor = 10;

int CursorCol() {
  Console* c = TheMachine().console;
  return c ? c->WhereX() : 1;
}

int CursorRow() {
  Console* c = TheMachine().console;
  return c ? c->WhereY() : 1;
}

uint8_t ScreenAttr() {
  Console* c = TheMachine().console;
  return c ? c->TextAttr : kSysopColor;
}

// Blanks up to column 79; bounded in case the local screen does not move.
void FillBar() {
  for (int i = 0; i < kScreenColumns && CursorCol() < 80; ++i) WriteOut(" ");
}

void ClearHalf(int top) {
  WriteOut(GotoXYCode(1, uint16_t(top)));
  for (int row = 0; row < 11; ++row) WriteOut(ClearEolCode() + CursorDownCode(1));
  WriteOut(GotoXYCode(1, uint16_t(top)));
}

// At column 80 the unfinished word moves to the next row of the side.
void WordWrap(std::string& line, int top, int limit) {
  size_t blank = line.rfind(' ');
  int p = blank == std::string::npos ? 80 : int(blank) + 2;
  WriteOutLn(CursorLeftCode(uint16_t(80 - p)) + ClearEolCode());
  if (CursorRow() == limit) ClearHalf(top);
  std::string carried;
  if (size_t(p - 1) < line.size()) carried = line.substr(size_t(p - 1), size_t(80 - p));
  for (char c : carried) WriteOutChar(uint8_t(c));
  line = carried;
}

// LF after CR is dropped (returns false), LF alone is Enter.
bool EnterFromLineEnd(uint8_t& c, bool& afterCr) {
  bool wasCr = afterCr;
  afterCr = c == kCr;
  if (c != kLf) return true;
  if (wasCr) return false;
  c = kCr;
  return true;
}

uint64_t NowMs() {
  Clock* clock = TheMachine().clock;
  return clock ? clock->Milliseconds() : 0;
}

// The caller's next byte if one has come, or -1; never waits.
int NextCallerByte() {
  if (keyReader.callerReadAhead >= 0) {
    int b = keyReader.callerReadAhead;
    keyReader.callerReadAhead = -1;
    return b;
  }
  return ComCharReady() ? ComReadChar() : -1;
}

// The finished sequence as at most one key: CSI (ESC [ parameters final)
// and SS3 (ESC O final) as the local keyboard reads them, reports and
// unknown sequences as no key at all.
void DecodeCallerEscape(const std::string& sequence) {
  std::deque<uint8_t> pcKeys;
  DecodeTerminalKeys(sequence, true, pcKeys);
  if (pcKeys.size() >= 2 && pcKeys[0] == 0)
    keyReader.callerKeys.push_back(uint16_t(pcKeys[1] << 8));
}

// Takes the bytes of the open escape sequence that have come, or ends it
// when its time is up; never waits longer than one short poll. A lone ESC
// that nothing follows in time is the Esc key; ESC before any byte but "["
// or "O" is ESC, then that byte. A sequence cut short, too slow or too long
// is dropped: nothing of it is a character.
void AdvanceCallerEscape() {
  OpenEscape& open = keyReader.escape;
  while (!open.bytes.empty()) {
    const int b = NextCallerByte();
    const uint64_t now = NowMs();
    if (b < 0) {
      const bool lone = open.bytes.size() == 1;
      if (now - open.lastByteMs >= kEscapeWaitMs ||
          (!lone && now - open.startMs >= kEscapeLimitMs)) {
        if (lone) keyReader.callerKeys.push_back(kEsc);
        open = OpenEscape{};
        return;
      }
      if (Clock* clock = TheMachine().clock) clock->Delay(kEscapePollMs);
      return;
    }
    open.lastByteMs = now;
    if (open.bytes.size() == 1 && b != '[' && b != 'O') {
      keyReader.callerKeys.push_back(kEsc);
      keyReader.callerReadAhead = b;
      open = OpenEscape{};
      return;
    }
    if (open.bytes.size() > 1 && (b < 0x20 || b > 0x7E)) {
      keyReader.callerReadAhead = b;  // a control byte ends the broken sequence
      open = OpenEscape{};
      return;
    }
    if (now - open.startMs >= kEscapeLimitMs) {
      keyReader.callerReadAhead = b;  // the sequence is over; this byte is the caller's next
      open = OpenEscape{};
      return;
    }
    const bool final = open.bytes.size() > 1 && b >= 0x40;
    if (open.dropped) {
      if (final) open = OpenEscape{};
      continue;
    }
    open.bytes.push_back(char(b));
    // The Linux console's F1-F5 are ESC [ [ and a letter.
    if (open.bytes == "\x1b[[") continue;
    if (final) {
      const std::string sequence = std::move(open.bytes);
      open = OpenEscape{};
      DecodeCallerEscape(sequence);
      return;
    }
    if (open.bytes.size() >= kLongestSequence) open.dropped = true;
  }
}

// One key from the caller's bytes; false when they made none yet (a report,
// a dropped LF, a sequence still arriving).
bool ReadCallerKey(uint16_t& key) {
  if (keyReader.callerKeys.empty()) {
    if (keyReader.escape.bytes.empty()) {
      int b = NextCallerByte();
      if (b < 0) return false;
      uint8_t c = uint8_t(b);
      if (!EnterFromLineEnd(c, keyReader.callerAfterCr)) return false;
      if (c == kEsc) {
        keyReader.escape.bytes = std::string(1, char(kEsc));
        keyReader.escape.startMs = keyReader.escape.lastByteMs = NowMs();
      } else {
        keyReader.callerKeys.push_back(c == kDel ? kBs : c);
      }
    }
    if (!keyReader.escape.bytes.empty()) AdvanceCallerEscape();
    if (keyReader.callerKeys.empty()) return false;
  }
  key = keyReader.callerKeys.front();
  keyReader.callerKeys.pop_front();
  return true;
}

// Bytes or keys of the caller that can be taken at once.
bool CallerKeyWaiting() {
  return !keyReader.callerKeys.empty() || keyReader.callerReadAhead >= 0 || ComCharReady();
}

}  // namespace

void ResetKeyReader() { keyReader = KeyReaderState{}; }

uint16_t PollKey() {
  // The caller's idle time is counted from the start of this wait: the
  // door's own work between his keys is no idleness of his.
  Clock* clock = TheMachine().clock;
  const uint64_t waitStart = clock ? clock->Milliseconds() : 0;
  SessionLimits.idleWarned = false;
  for (;;) {
    if (HangupRequested()) {
      Comms.ComStatus = 1;
      return 0;
    }
    Keyboard* kb = TheMachine().keyboard;
    if (kb && kb->KeyPressed()) {
      uint8_t c = kb->ReadKey();
      Comms.LastKeyLocal = true;
      if (c == 0) {
        keyReader.localAfterCr = false;
        return uint16_t(kb->ReadKey() << 8);
      }
      if (EnterFromLineEnd(c, keyReader.localAfterCr)) return c;
      continue;
    }
    // An open escape sequence is taken a byte at a time, so the local
    // keyboard is looked at on every pass while it arrives.
    if (CallerKeyWaiting() || !keyReader.escape.bytes.empty()) {
      uint16_t key = 0;
      if (ReadCallerKey(key)) {
        Comms.LastKeyLocal = false;
        return key;
      }
      if (CallerKeyWaiting()) continue;
    }
    if (Comms.ComStatus > 0) return 0;
    // Neither a sysop nor a caller: no key can ever come.
    if (!Comms.RemoteIn && !LocalKeyboardPresent()) {
      ReportNoKeysOnce();
      Comms.ComStatus = 1;
      return 0;
    }
    if (EnforceSessionLimits(waitStart)) return 0;
    ReleaseTimeSlice();
  }
}

uint16_t GetKey() {
  for (;;) {
    uint16_t k = PollKey();
    if (k == 0 && Comms.ComStatus > 0) return 0;
    if (!Comms.LastKeyLocal) return k;
    switch (k) {
      case kAltC:
        Chat();
        break;
      case kAltG:
        RingBell();
        break;
      case kAltH:
        if (Comms.RemoteOut) HangUp();
        return k;
      case kAltJ:
        ShellToDos();
        break;
      case kAltN:
        LineNoise();
        break;
      default:
        return k;
    }
  }
}

char GetChoice(std::string_view valid, char defaultChoice) {
  for (;;) {
    uint16_t key = GetKey();
    if (Comms.ComStatus == 1) return 0;
    if (key > 0xFF) continue;  // arrows and the like answer nothing
    uint8_t k = UpCase(uint8_t(key));
    for (char v : valid)
      if (k == UpCase(uint8_t(v))) return char(k);
    if (k == kCr && defaultChoice != ' ') return defaultChoice;
  }
}

std::string ReadLine(bool upcase, uint8_t maxlen) {
  std::string line;
  for (;;) {
    uint16_t key = GetKey();
    if (Comms.ComStatus == 1) return {};
    // An extended key (a cursor or function key, from either side) is no
    // character of the line: it changes nothing.
    if (key > 0xFF) continue;
    uint8_t k = uint8_t(key);
    if (upcase) k = UpCase(k);
    if (k == kBs) {
      if (!line.empty()) {
        line.pop_back();
        WriteOut("\b \b");
      }
    } else if (k == kCr) {
      return line;
    } else if (line.size() < maxlen) {
      line.push_back(char(k));
      // A control key is kept but never echoed as such: it would act on
      // both screens.
      WriteOutChar(IsControlByte(k) ? uint8_t('?') : k);
    }
  }
}

int16_t ReadNumber(uint8_t maxlen) {
  std::string digits;
  for (;;) {
    uint8_t k = uint8_t(GetKey() & 0xFF);
    if (Comms.ComStatus == 1) return 0;
    if (k == kBs) {
      if (!digits.empty()) {
        digits.pop_back();
        WriteOut("\b \b");
      }
    } else if (k == kCr) {
      break;
    } else if (k >= '0' && k <= '9' && digits.size() < maxlen) {
      digits.push_back(char(k));
      WriteOutChar(k);
    }
  }
  // Values past the 16-bit range stay at its top instead of wrapping negative.
  int32_t value = 0;
  for (char d : digits) value = std::min<int32_t>(value * 10 + (d - '0'), 32767);
  return int16_t(value);
}

void PressEnter() {
  WriteOut("Press [ENTER] to Continue...");
  for (;;) {
    if (Comms.RemoteIn && !ComCarrier()) return;
    uint16_t k = GetKey();
    if (k == kCr) break;
    if (k == 0 && Comms.ComStatus > 0) return;  // a local wait that can never end
  }
  WriteOut("\r\x1b[K");
}

void Chat() {
  SetColor(kWhite, kBlack);
  WriteOut(ClearScreenCode() + ColorCode(kWhite, kBlue) + " \xFE User: " + UserName);
  FillBar();
  WriteOut(GotoXYCode(1, 13) + " \xFE SysOp: " + SysopName);
  FillBar();
  WriteOut(GotoXYCode(1, kSysopTop));
  SetColor(kUserColor, 0);
  std::string sysopLine, userLine;
  SetColor(kSysopColor, 0);
  CursorSpot sysop{1, kSysopTop}, user{1, kUserTop};

  for (bool done = false; !done;) {
    uint16_t key = PollKey();
    if (key == 0 && Comms.ComStatus > 0) {
      // The caller's line is gone: the sysop can still end the chat with
      // ESC, unless no one is at the keyboard or the door must stop.
      if (HangupRequested() || !LocalKeyboardPresent()) break;
      ReleaseTimeSlice();
      continue;
    }
    uint8_t k = uint8_t(key & 0xFF);
    bool local = Comms.LastKeyLocal;
    if (local && ScreenAttr() == kUserColor) {
      WriteOut(GotoXYCode(uint16_t(sysop.col), uint16_t(sysop.row)));
      SetColor(kSysopColor, 0);
    } else if (!local && ScreenAttr() == kSysopColor) {
      WriteOut(GotoXYCode(uint16_t(user.col), uint16_t(user.row)));
      SetColor(kUserColor, 0);
    }
    std::string& line = local ? sysopLine : userLine;
    int top = local ? kSysopTop : kUserTop;
    int limit = local ? kSysopLimit : kUserLimit;
    if (CursorCol() == 80) WordWrap(line, top, limit);

    if (k >= 32) {
      WriteOutChar(k);
      if (line.size() < 80) line.push_back(char(k));
    } else if (k == kBs) {
      WriteOut("\b \b");
      if (!line.empty()) line.pop_back();
    } else if (k == kCr) {
      if (CursorRow() != kSysopLimit && CursorRow() != kUserLimit) {
        WriteOut("\r\n");
        line.clear();
      }
      if (CursorRow() == kSysopLimit) {
        ClearHalf(kSysopTop);
        WriteOut(GotoXYCode(1, kSysopTop) + sysopLine);
      } else if (CursorRow() == kUserLimit) {
        ClearHalf(kUserTop);
        WriteOut(GotoXYCode(1, kUserTop) + userLine);
      }
    } else if (k == kEsc && local) {
      done = true;
    }
    (local ? sysop : user) = {CursorCol(), CursorRow()};
  }

  SetColor(kWhite, kBlack);
  WriteOutLn("");
  WriteOutLn(ClearScreenCode() + "SysOp ending Chat");
}

}  // namespace zm
