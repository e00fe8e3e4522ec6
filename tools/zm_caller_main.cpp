// zm_caller: a scripted caller for the door, and the 80 x 25 screen that an
// ANSI terminal would show him. The README's pictures are made with it.
//
//   zm_caller [--telnet] [OPTIONS] SCRIPT OUTDIR -- PROGRAM [ARGS...]
//       starts PROGRAM with the caller's end of a socket pair as descriptor 3
//       (ZM_COM1=raw-socket:3, or socket:3 with --telnet) and plays SCRIPT
//   zm_caller --connect HOST:PORT [OPTIONS] SCRIPT OUTDIR
//       plays SCRIPT as a telnet caller of a door started with
//       ZM_COM1=listen:HOST:PORT
//   OPTIONS (telnet callers):
//     --ttype NAME  answers the door's TTYPE with NAME and its NAWS with
//                   80 x 25; without it the caller refuses both
//     --utf8        the caller's terminal speaks UTF-8: received text is
//                   shown by its code page 437 glyphs in the kept screens
//   zm_caller --render IN OUT
//       turns a UTF-8 text screen (ZM_SCREEN_DUMP, or `tmux capture-pane -e -p`
//       with its colour sequences) into the code page 437 ANSI screen below
//
// SCRIPT lines (C escapes \r \n \e \t \\ \xHH in TEXT):
//   expect TEXT   wait (up to 20 s) until TEXT arrives after the last match
//   send TEXT     send the bytes of TEXT
//   shot NAME     once the line has been quiet for 300 ms, write the screen
//                 as OUTDIR/NAME.ans: code page 437, one ESC [ row ; 1 H per
//                 row, colours as ESC [ 0;1;3x;4x m, for ansilove
//   sleep MS      wait, reading what arrives
//   exit CODE     wait (up to 20 s) for the door to end with CODE
//   hangup        close the caller's end of the line
//   save NAME     write every byte received so far (telnet negotiation left
//                 out) as OUTDIR/NAME.raw
//   local NAME    run inside tmux: the pane's screen (the sysop's local
//                 screen of a door started by zm_caller) as OUTDIR/NAME.ans
// Exit code 0 when the whole script passed, 1 when a step failed (the
// received bytes are then kept in OUTDIR/failed.raw), 2 on a usage error.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"

namespace {

constexpr int kRows = 25, kColumns = 80;

// ----- the caller's terminal: what ANSI.SYS and the BBS terminals do --------

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
};

class Terminal {
 public:
  void Feed(uint8_t c) {
    switch (state_) {
      case kText:
        Text(c);
        return;
      case kEscape:
        if (c == '[') {
          state_ = kCsi;
          params_.clear();
        } else {
          state_ = kText;
        }
        return;
      case kCsi:
        if ((c >= '0' && c <= '9') || c == ';' || c == '?' || c == '=') {
          params_ += char(c);
          return;
        }
        state_ = kText;
        // ANSI music runs from ESC [ M (or N) to ^N.
        if ((c == 'M' || c == 'N') && params_.empty()) {
          state_ = kMusic;
          return;
        }
        Command(c);
        return;
      case kMusic:
        if (c == 0x0E) state_ = kText;
        return;
    }
  }

  void Put(int row, int column, uint8_t character) {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
    cells_[row][column] = {character, attribute_};
  }

  // A glyph in place, even one whose byte is a control character.
  void Glyph(uint8_t character) {
    Put(row_, column_, character);
    if (column_ < kColumns - 1) ++column_;
  }
  void MoveTo(int row, int column) {
    row_ = row;
    column_ = column;
  }

  // Off for screens given row by row: the last column then keeps the cursor.
  bool wrap = true;

  // One ESC [ row ; 1 H per row, each row up to its last visible cell, so
  // the picture is the screen whatever the renderer does at column 80.
  std::string ToAnsi() const {
    std::string out = "\x1b[0m";
    int current = -1;
    for (int r = 0; r < kRows; ++r) {
      int last = kColumns - 1;
      while (last >= 0 && cells_[r][last].character == ' ' &&
             (cells_[r][last].attribute & 0x70) == 0)
        --last;
      if (r == kRows - 1 && last < 0) last = 0;  // keeps all 25 rows in the picture
      if (last < 0) continue;
      out += "\x1b[" + std::to_string(r + 1) + ";1H";
      for (int col = 0; col <= last; ++col) {
        const Cell& cell = cells_[r][col];
        if (cell.attribute != current) {
          current = cell.attribute;
          out += Sgr(current);
        }
        uint8_t ch = cell.character;
        // ansilove draws the glyphs of control bytes, except of those it
        // obeys.
        if (ch == '\b' || ch == '\t' || ch == '\n' || ch == '\r' || ch == 0x1A || ch == 0x1B)
          ch = ' ';
        out += char(ch);
      }
    }
    out += "\x1b[0m";
    return out;
  }

 private:
  enum State { kText, kEscape, kCsi, kMusic };

  static std::string Sgr(int attribute) {
    static const int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string s = "\x1b[0;";
    if (attribute & 0x08) s += "1;";
    if (attribute & 0x80) s += "5;";
    s += std::to_string(30 + kPcToAnsi[attribute & 7]) + ";" +
         std::to_string(40 + kPcToAnsi[(attribute >> 4) & 7]) + "m";
    return s;
  }

  void Text(uint8_t c) {
    switch (c) {
      case 0x1B:
        state_ = kEscape;
        return;
      case '\r':
        column_ = 0;
        return;
      case '\n':
        LineFeed();
        return;
      case '\b':
        if (column_ > 0) --column_;
        return;
      case 0x07:
        return;
      case 0x0C:
        Clear();
        return;
      case '\t':
        column_ = std::min(kColumns - 1, (column_ / 8 + 1) * 8);
        return;
      default:
        break;
    }
    Put(row_, column_, c);
    // DOS wraps at once: a glyph in the last column moves the cursor on.
    if (!wrap && column_ == kColumns - 1) return;
    if (++column_ >= kColumns) {
      column_ = 0;
      LineFeed();
    }
  }

  void LineFeed() {
    if (++row_ < kRows) return;
    row_ = kRows - 1;
    for (int r = 1; r < kRows; ++r) cells_[r - 1] = cells_[r];
    cells_[kRows - 1].fill(Cell{' ', 7});
  }

  void Clear() {
    for (auto& row : cells_) row.fill(Cell{' ', attribute_});
    row_ = column_ = 0;
  }

  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    std::string p = params_;
    if (!p.empty() && (p[0] == '?' || p[0] == '=')) p.erase(0, 1);
    std::stringstream in(p);
    std::string item;
    while (std::getline(in, item, ';'))
      numbers.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
    if (!p.empty() && p.back() == ';') numbers.push_back(0);
    return numbers;
  }

  void Command(uint8_t c) {
    std::vector<int> n = Numbers();
    int first = n.empty() ? 0 : n[0];
    int count = first < 1 ? 1 : first;
    switch (c) {
      case 'A':
        row_ = std::max(0, row_ - count);
        break;
      case 'B':
        row_ = std::min(kRows - 1, row_ + count);
        break;
      case 'C':
        column_ = std::min(kColumns - 1, column_ + count);
        break;
      case 'D':
        column_ = std::max(0, column_ - count);
        break;
      case 'H':
      case 'f': {
        int r = n.size() > 0 && n[0] > 0 ? n[0] : 1;
        int col = n.size() > 1 && n[1] > 0 ? n[1] : 1;
        row_ = std::min(kRows, r) - 1;
        column_ = std::min(kColumns, col) - 1;
        break;
      }
      case 'J':
        if (first == 2) Clear();
        break;
      case 'K':
        for (int col = column_; col < kColumns; ++col) cells_[row_][col] = {' ', attribute_};
        break;
      case 's':
        savedRow_ = row_, savedColumn_ = column_;
        break;
      case 'u':
        row_ = savedRow_, column_ = savedColumn_;
        break;
      case 'm':
        if (n.empty()) n.push_back(0);
        for (size_t i = 0; i < n.size(); ++i) Select(n, i);
        break;
      default:
        break;  // modes and the like change nothing on the screen
    }
  }

  void Select(const std::vector<int>& n, size_t& i) {
    static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int v = n[i];
    if (v == 0)
      attribute_ = 7;
    else if (v == 1)
      attribute_ |= 0x08;
    else if (v == 2 || v == 22)
      attribute_ &= ~0x08;
    else if (v == 5)
      attribute_ |= 0x80;
    else if (v == 25)
      attribute_ &= ~0x80;
    else if (v == 7)
      attribute_ = uint8_t(((attribute_ & 7) << 4) | ((attribute_ >> 4) & 7));
    else if (v >= 30 && v <= 37)
      attribute_ = uint8_t((attribute_ & 0xF8) | kAnsiToPc[v - 30]);
    else if (v == 39)
      attribute_ = uint8_t((attribute_ & 0xF8) | 7);
    else if (v >= 40 && v <= 47)
      attribute_ = uint8_t((attribute_ & 0x8F) | (kAnsiToPc[v - 40] << 4));
    else if (v == 49)
      attribute_ &= 0x8F;
    else if (v >= 90 && v <= 97)
      attribute_ = uint8_t((attribute_ & 0xF0) | 8 | kAnsiToPc[v - 90]);
    else if (v >= 100 && v <= 107)
      attribute_ = uint8_t((attribute_ & 0x0F) | 0x80 | (kAnsiToPc[v - 100] << 4));
    else if ((v == 38 || v == 48) && i + 2 < n.size() && n[i + 1] == 5) {
      // 256-colour form: only its first 16 entries are PC colours.
      int colour = n[i + 2];
      i += 2;
      if (colour > 15) return;
      int pc = kAnsiToPc[colour & 7] | (colour & 8);
      if (v == 38)
        attribute_ = uint8_t((attribute_ & 0xF0) | pc);
      else
        attribute_ = uint8_t((attribute_ & 0x0F) | (pc << 4));
    }
  }

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int row_ = 0, column_ = 0, savedRow_ = 0, savedColumn_ = 0;
  uint8_t attribute_ = 7;
  State state_ = kText;
  std::string params_;
};

// ----- UTF-8 text screens ------------------------------------------------------

// Each line of IN is one row; the colour sequences in it are obeyed, every
// other character is shown by its code page 437 glyph.
std::string RenderTextScreen(const std::string& text) {
  Terminal terminal;
  terminal.wrap = false;
  int row = 0;
  size_t i = 0;
  terminal.MoveTo(0, 0);
  while (i < text.size() && row < kRows) {
    uint8_t c = uint8_t(text[i]);
    if (c == '\n') {
      terminal.MoveTo(++row, 0);
      ++i;
      continue;
    }
    if (c < 0x80) {
      terminal.Feed(c);
      ++i;
      continue;
    }
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int k = 1; k < length && i + k < text.size(); ++k)
      cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
    i += size_t(length);
    uint8_t glyph = zm::UnicodeToCp437(cp);
    // The glyphs of the control bytes would act instead of showing: put
    // them in place.
    terminal.Glyph(glyph == 0 ? '?' : glyph);
  }
  return terminal.ToAnsi();
}

// ----- the line to the door ----------------------------------------------------

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 'e':
        out += '\x1b';
        break;
      case 't':
        out += '\t';
        break;
      case 's':
        out += ' ';
        break;
      case 'x':
        if (i + 2 < text.size() + 0 && std::isxdigit(uint8_t(text[i + 1])) &&
            std::isxdigit(uint8_t(text[i + 2]))) {
          out += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        }
        break;
      default:
        out += e;
        break;
    }
  }
  return out;
}

// What the caller's telnet client says of itself.
struct CallerTerminal {
  std::string type;   // empty: refuses TTYPE and NAWS
  bool utf8 = false;  // received text is UTF-8
};

class Line {
 public:
  Line(int fd, bool telnet, CallerTerminal terminal = {})
      : fd_(fd), telnet_(telnet), caller_(std::move(terminal)) {}
  ~Line() {
    if (fd_ >= 0) close(fd_);
  }
  // Reads what arrives within `ms`; false once the line is closed.
  bool Pump(int ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    uint8_t buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    for (ssize_t k = 0; k < n; ++k) Take(buffer[k]);
    return true;
  }
  void Send(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
      out += c;
      if (telnet_ && uint8_t(c) == 0xFF) out += c;
    }
    if (fd_ >= 0 && write(fd_, out.data(), out.size()) < 0) closed_ = true;
  }
  void HangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Closed() const { return closed_ || fd_ < 0; }
  const std::string& Received() const { return received_; }
  Terminal& Screen() { return terminal_; }
  std::chrono::steady_clock::time_point LastByte() const { return last_; }

 private:
  static constexpr uint8_t kIac = 255, kWill = 251, kWont = 252, kDo = 253, kSb = 250, kSe = 240;
  static constexpr uint8_t kTtype = 24, kNaws = 31;

  void Answer(const std::string& bytes) {
    if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) < 0) closed_ = true;
  }

  // Telnet negotiation is kept out of what was received; the client agrees
  // to TTYPE and NAWS when it has a type to tell, and refuses them otherwise.
  void Negotiate(uint8_t verb, uint8_t option) {
    if (verb != kDo || (option != kTtype && option != kNaws)) return;
    if (caller_.type.empty()) {
      Answer(std::string{char(kIac), char(kWont), char(option)});
      return;
    }
    Answer(std::string{char(kIac), char(kWill), char(option)});
    if (option == kNaws)
      Answer(std::string{char(kIac), char(kSb), char(kNaws), 0, 80, 0, 25, char(kIac), char(kSe)});
  }

  void EndSubnegotiation() {
    if (sub_.size() >= 2 && uint8_t(sub_[0]) == kTtype && sub_[1] == 1 && !caller_.type.empty())
      Answer(std::string{char(kIac), char(kSb), char(kTtype), 0} + caller_.type +
             std::string{char(kIac), char(kSe)});
    sub_.clear();
  }

  void Take(uint8_t b) {
    last_ = std::chrono::steady_clock::now();
    if (telnet_) {
      switch (telnetState_) {
        case kOption:
          telnetState_ = kData;
          Negotiate(verb_, b);
          return;
        case kSub:
          if (b == kIac)
            telnetState_ = kSubIac;
          else
            sub_ += char(b);
          return;
        case kSubIac:
          if (b == kSe) {
            telnetState_ = kData;
            EndSubnegotiation();
          } else {
            sub_ += char(b);
            telnetState_ = kSub;
          }
          return;
        case kAfterIac:
          telnetState_ = kData;
          if (b >= kWill && b <= 254) {
            verb_ = b;
            telnetState_ = kOption;
            return;
          }
          if (b == kSb) {
            telnetState_ = kSub;
            sub_.clear();
            return;
          }
          if (b != kIac) return;
          break;
        case kData:
          if (b == kIac) {
            telnetState_ = kAfterIac;
            return;
          }
          break;
      }
    }
    received_ += char(b);
    Show(b);
  }

  // The kept screen shows what the caller's terminal would.
  void Show(uint8_t b) {
    if (!caller_.utf8 || (b < 0x80 && utf8_.empty())) {
      terminal_.Feed(b);
      return;
    }
    utf8_ += char(b);
    uint8_t lead = uint8_t(utf8_[0]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (utf8_.size() < length && (utf8_.size() == 1 || (b & 0xC0) == 0x80)) return;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < utf8_.size(); ++k) cp = (cp << 6) | (uint8_t(utf8_[k]) & 0x3F);
    utf8_.clear();
    uint8_t glyph = zm::UnicodeToCp437(cp);
    if (glyph >= 0x20)
      terminal_.Feed(glyph);
    else
      terminal_.Glyph(glyph == 0 ? '?' : glyph);
  }

  enum TelnetState { kData, kAfterIac, kOption, kSub, kSubIac };
  int fd_;
  bool telnet_;
  CallerTerminal caller_;
  bool closed_ = false;
  TelnetState telnetState_ = kData;
  uint8_t verb_ = 0;
  std::string sub_;
  std::string utf8_;
  std::string received_;
  Terminal terminal_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

using Clock = std::chrono::steady_clock;

int ElapsedMs(Clock::time_point since) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F)
      out += char(c);
    else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

// `tmux capture-pane` of the pane this program runs in, with its colours
// and the blanks at the rows' ends (a coloured bar ends in them).
std::string CaptureLocalScreen(const std::string& target) {
  const char* pane = std::getenv("TMUX_PANE");
  if (!pane) return "local needs to run inside tmux";
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "cannot make a pipe";
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execlp("tmux", "tmux", "capture-pane", "-p", "-e", "-N", "-t", pane,
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "tmux capture-pane failed";
  std::ofstream out(target, std::ios::binary);
  out << RenderTextScreen(text);
  return out ? "" : "cannot write " + target;
}

int PlayScript(const std::string& scriptPath, const std::string& outDir, Line& line, pid_t door) {
  std::ifstream script(scriptPath);
  if (!script) {
    std::fprintf(stderr, "zm_caller: cannot read %s\n", scriptPath.c_str());
    return 2;
  }
  size_t matched = 0;
  int number = 0;
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "zm_caller: %s:%d: %s\n", scriptPath.c_str(), number, why.c_str());
    std::ofstream(outDir + "/failed.raw", std::ios::binary) << line.Received();
    return 1;
  };
  std::string text;
  while (std::getline(script, text)) {
    ++number;
    if (text.empty() || text[0] == '#') continue;
    size_t blank = text.find(' ');
    std::string verb = text.substr(0, blank);
    std::string argument = blank == std::string::npos ? "" : Unescape(text.substr(blank + 1));
    if (verb == "expect") {
      Clock::time_point start = Clock::now();
      for (;;) {
        size_t at = line.Received().find(argument, matched);
        if (at != std::string::npos) {
          matched = at + argument.size();
          break;
        }
        if (ElapsedMs(start) > 20000 || !line.Pump(100)) {
          if (line.Received().find(argument, matched) != std::string::npos) continue;
          return fail("did not receive \"" + Shown(argument) + "\"");
        }
      }
    } else if (verb == "send") {
      line.Send(argument);
    } else if (verb == "sleep") {
      Clock::time_point start = Clock::now();
      int ms = std::atoi(argument.c_str());
      while (ElapsedMs(start) < ms && line.Pump(std::max(1, ms - ElapsedMs(start)))) {
      }
    } else if (verb == "shot") {
      Clock::time_point start = Clock::now();
      while (ElapsedMs(start) < 5000 && line.Pump(50) &&
             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - line.LastByte())
                     .count() < 300) {
      }
      std::ofstream out(outDir + "/" + argument + ".ans", std::ios::binary);
      out << line.Screen().ToAnsi();
      if (!out) return fail("cannot write " + argument + ".ans");
    } else if (verb == "local") {
      std::string error = CaptureLocalScreen(outDir + "/" + argument + ".ans");
      if (!error.empty()) return fail(error);
    } else if (verb == "save") {
      std::ofstream out(outDir + "/" + argument + ".raw", std::ios::binary);
      out << line.Received();
      if (!out) return fail("cannot write " + argument + ".raw");
    } else if (verb == "hangup") {
      line.HangUp();
    } else if (verb == "exit") {
      if (door <= 0) continue;
      int status = 0;
      Clock::time_point start = Clock::now();
      for (;;) {
        line.Pump(20);
        if (waitpid(door, &status, WNOHANG) == door) break;
        if (ElapsedMs(start) > 20000) {
          kill(door, SIGKILL);
          waitpid(door, &status, 0);
          return fail("the door did not end");
        }
      }
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (code != std::atoi(argument.c_str()))
        return fail("the door ended with " + std::to_string(code) + ", not " + argument);
    } else {
      return fail("unknown step \"" + verb + "\"");
    }
  }
  return 0;
}

// A door the script has not waited for is hung up on and, when it does not
// end by itself, stopped: no door is left behind on the node.
void EndDoor(Line& line, pid_t door) {
  line.HangUp();
  int status = 0;
  Clock::time_point start = Clock::now();
  while (waitpid(door, &status, WNOHANG) == 0) {
    if (ElapsedMs(start) > 10000) {
      kill(door, SIGKILL);
      waitpid(door, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int ConnectTo(const std::string& where) {
  size_t colon = where.rfind(':');
  if (colon == std::string::npos) return -1;
  std::string host = where.substr(0, colon), port = where.substr(colon + 1);
  Clock::time_point start = Clock::now();
  // The door opens its port a moment after it starts.
  while (ElapsedMs(start) < 15000) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) == 0) {
      for (addrinfo* a = list; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
          freeaddrinfo(list);
          return fd;
        }
        close(fd);
      }
      freeaddrinfo(list);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

void Usage() {
  std::fputs(
      "Usage: zm_caller [--telnet] [--ttype NAME] [--utf8] SCRIPT OUTDIR -- PROGRAM [ARGS...]\n"
      "       zm_caller --connect HOST:PORT [--ttype NAME] [--utf8] SCRIPT OUTDIR\n"
      "       zm_caller --render IN OUT\n"
      "A scripted caller of the door, saving the caller's 80 x 25 screens as\n"
      "code page 437 ANSI files (see the comment at the top of its source).\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    Usage();
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--render") {
    if (args.size() != 3) return Usage(), 2;
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zm_caller: cannot read %s\n", args[1].c_str());
      return 1;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream out(args[2], std::ios::binary);
    out << RenderTextScreen(text);
    return out ? 0 : 1;
  }
  std::string connect;
  bool telnet = false;
  CallerTerminal terminal;
  while (!args.empty() && args[0].rfind("--", 0) == 0 && args[0] != "--") {
    std::string option = args[0];
    args.erase(args.begin());
    if (option == "--telnet") {
      telnet = true;
    } else if (option == "--utf8") {
      terminal.utf8 = true;
    } else if ((option == "--ttype" || option == "--connect") && !args.empty()) {
      (option == "--ttype" ? terminal.type : connect) = args[0];
      args.erase(args.begin());
    } else {
      return Usage(), 2;
    }
  }
  if (!connect.empty()) {
    if (args.size() != 2) return Usage(), 2;
    int fd = ConnectTo(connect);
    if (fd < 0) {
      std::fprintf(stderr, "zm_caller: cannot connect to %s\n", connect.c_str());
      return 1;
    }
    Line line(fd, true, terminal);
    return PlayScript(args[0], args[1], line, -1);
  }
  if (args.size() < 4 || args[2] != "--") return Usage(), 2;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    std::perror("zm_caller: socketpair");
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  pid_t door = fork();
  if (door == 0) {
    dup2(pair[1], 3);  // dup2 clears close-on-exec on the copy
    setenv("ZM_COM1", telnet ? "socket:3" : "raw-socket:3", 1);
    std::vector<char*> argv2;
    for (size_t i = 3; i < args.size(); ++i) argv2.push_back(args[i].data());
    argv2.push_back(nullptr);
    execvp(argv2[0], argv2.data());
    std::perror("zm_caller: exec");
    _exit(127);
  }
  close(pair[1]);
  Line line(pair[0], telnet, terminal);
  int result = PlayScript(args[0], args[1], line, door);
  EndDoor(line, door);
  return result;
}
