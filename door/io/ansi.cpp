/*
 * Draws text with ANSI sequences on the local console and plays the music embedded in it.
 * AnsiRenderPart writes plain runs directly and hands each ESC to Sequence, which moves the
 * cursor, erases, sets colours, switches modes or calls PlayMusic. Bold, the saved position and
 * the music settings outlive a single string, so the outcome of one call depends on earlier ones.
 * Notes are played with blocking delays, so a render call returns only after its music has ended.
 */
#include "door/io/ansi.h"

#include <cmath>
#include <string>

#include "door/io/dual_output.h"
#include "platform/cga.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace zm {

bool Bold = false;
bool AnsiWrap = false;
MusicStateRecord MusicState;

namespace {

constexpr int kMaxParameters = 11;

// ESC [s keeps the position for later strings too, as the caller's terminal
// does; until the first ESC [s there is nothing to go back to.
int savedColumn = 0, savedRow = 0;

Console& Screen() { return *TheMachine().console; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A parameter: the decimal number at the front (only its first five digits
// count, all are consumed), modulo 256; no digits give 0.
uint8_t ReadParameter(std::string_view s, size_t& pos) {
  uint32_t value = 0;
  int digits = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    // Five digits keep the value at 99999 or less, so it can't overflow however long the number
    // is.
    if (digits < 5) value = value * 10 + uint32_t(s[pos] - '0');
    ++digits;
    ++pos;
  }
  // Only the low byte is kept: 300 gives 44.
  return uint8_t(value & 0xFF);
}

void MoveSteps(uint8_t p0, int dx, int dy) {
  Console& con = Screen();
  int n = p0 == 0 ? 1 : p0;
  // One positioning per step: the console ignores a step off the window,
  // so the cursor stops at its edge.
  for (int i = 0; i < n; ++i) con.GotoXY(con.WhereX() + dx, con.WhereY() + dy);
}

void ClearRows(int from, int to) {
  Console& con = Screen();
  for (int row = from; row <= to; ++row) {
    con.GotoXY(1, row);
    // A row outside the window leaves the cursor where it was, and clearing then would wipe part
    // of a wrong row. The position is therefore checked first.
    if (con.WhereX() == 1 && con.WhereY() == row) con.ClrEol();
  }
}

void EraseDisplay(uint8_t p0) {
  Console& con = Screen();
  int x = con.WhereX(), y = con.WhereY();
  switch (p0) {
    case 2:
      con.ClrScr();
      return;
    case 1:
      // Whole rows above the cursor; with the cursor in row 1 the range 1 to 0 is empty and
      // nothing is cleared.
      ClearRows(1, y - 1);
      break;
    case 0:
      ClearRows(y + 1, 24);
      break;
    default:
      return;
  }
  con.GotoXY(x, y);
}

void SetAttributes(const uint8_t* p) {
  Console& con = Screen();
  for (int i = 0; i < kMaxParameters; ++i) {
    uint8_t v = p[i];
    // Unused places in p are 0, so a 0 after the first place ends the list. In the first place it
    // is a real reset, which is also how ESC [m without numbers works.
    if (i > 0 && v == 0) break;
    uint8_t a = con.TextAttr;
    if (v == 0) {
      a = 7;
      Bold = false;
    } else if (v == 1) {
      Bold = true;
      a |= 0x08;
    } else if (v == 5) {
      a |= 0x80;
    } else if (v == 7) {
      // Swaps the two three-bit colours and drops blink and intensity: 1Eh becomes 61h.
      a = uint8_t(((a >> 4) & 0x07) | ((a & 0x07) << 4));
    } else if (v == 8) {
      a = 0;
    } else if (v >= 30 && v <= 37) {
      // Keeps background and blink. Intensity comes from Bold and not from the old attribute, so a
      // colour chosen after ESC [1m stays bright.
      a = uint8_t((a & 0xF0) | (ColorMap[v - 30] + (Bold ? 8 : 0)));
    } else if (v >= 40 && v <= 47) {
      a = uint8_t((a & 0x8F) | (ColorMap[v - 40] << 4));
    }
    con.TextAttr = a;
  }
}

// ESC [= or ESC [? : the '=' or '?' is at pos.
void ModeSwitch(std::string_view s, size_t& pos) {
  ++pos;
  uint8_t mode = ReadParameter(s, pos);
  if (pos >= s.size()) return;
  char next = Upper(s[pos]);
  ++pos;
  if (next == 'H') {
    if (mode <= 3)
      Screen().TextMode(mode);
    else if (mode <= 6)
      CgaSetMode(mode);
    else if (mode == 7)
      AnsiWrap = false;
  } else if (next == 'L') {
    if (mode == 7) AnsiWrap = true;
  }
}

// ANSI music (ESC [ M or ESC [ m, its kind, the notes, ^N) starts at the
// ESC at pos: the test of Sequence below.
bool MusicAt(std::string_view s, size_t pos) {
  if (pos + 3 >= s.size() || s[pos + 1] != '[' || (s[pos + 2] != 'M' && s[pos + 2] != 'm'))
    return false;
  char kind = s[pos + 3];
  if (kind != ' ' && kind != 'B' && kind != 'b' && kind != 'F' && kind != 'f') return false;
  // Without the closing ^N there is no music to play, so the text before it need not be held
  // apart.
  return s.find('\x0E', pos + 4) != std::string_view::npos;
}

// One sequence; pos is at the ESC.
void Sequence(std::string_view s, size_t& pos) {
  ++pos;
  if (pos >= s.size() || s[pos] != '[') return;  // a stray ESC is dropped
  ++pos;
  if (pos + 1 < s.size() && (s[pos] == 'M' || s[pos] == 'm')) {
    char kind = s[pos + 1];
    if (kind == ' ' || kind == 'B' || kind == 'b' || kind == 'F' || kind == 'f') {
      pos += 2;
      size_t end = s.find('\x0E', pos);
      if (end == std::string_view::npos) return;  // the rest shows as text
      PlayMusic(s.substr(pos, end - pos));
      pos = end + 1;
      return;
    }
  }
  uint8_t p[kMaxParameters] = {};
  p[0] = ReadParameter(s, pos);
  int count = 1;
  while (pos < s.size() && s[pos] == ';' && count < kMaxParameters) {
    ++pos;
    p[count++] = ReadParameter(s, pos);
  }
  // A sequence cut off by the end of the string is dropped; nothing is carried over to the next
  // call.
  if (pos >= s.size()) return;
  char final = Upper(s[pos]);
  if (final == '=' || final == '?') {
    ModeSwitch(s, pos);
    return;
  }
  ++pos;
  Console& con = Screen();
  switch (final) {
    case 'A':
      MoveSteps(p[0], 0, -1);
      break;
    case 'B':
      MoveSteps(p[0], 0, 1);
      break;
    case 'C':
      MoveSteps(p[0], 1, 0);
      break;
    case 'D':
      MoveSteps(p[0], -1, 0);
      break;
    case 'H':
    case 'F':
      // The sequence gives row first, GotoXY takes column first: ESC [5;10H goes to column 10, row
      // 5. A missing or zero number means 1.
      con.GotoXY(p[1] ? p[1] : 1, p[0] ? p[0] : 1);
      break;
    case 'J':
      EraseDisplay(p[0]);
      break;
    case 'K':
      con.ClrEol();
      break;
    case 'S':
      savedColumn = con.WhereX();
      savedRow = con.WhereY();
      break;
    case 'U':
      con.GotoXY(savedColumn, savedRow);
      break;
    case 'M':
      SetAttributes(p);
      break;
    default:
      break;
  }
}

// ----- music ---------------------------------------------------------------

// A length number at pos: one digit 1-9 or two digits 01-64. Returns the
// number, 0 for one that is consumed but not valid, -1 when no digit is there.
int ReadLength(const std::string& t, size_t& i) {
  if (i >= t.size() || !IsDigit(t[i])) return -1;
  int n = t[i++] - '0';
  if (i < t.size() && IsDigit(t[i])) {
    n = n * 10 + (t[i++] - '0');
    // At most two digits are read: "16" gives 16, while "65" is consumed and gives 0, which
    // callers treat as no change.
    return n <= 64 ? n : 0;
  }
  return n;
}

// d(n) = trunc(60000 / (n x tempo / 4) x articulation), in exact arithmetic.
int32_t LengthMs(int n) {
  // 240000 is 60000 ms times the 4 quarters of a whole note. A quarter at tempo 120 with
  // articulation 7/8 gives 1680000 / 3840, cut to 437 ms.
  int64_t num = 240000LL * MusicState.ArticulationNum;
  int64_t den = int64_t(n) * MusicState.Tempo * MusicState.ArticulationDen;
  return int32_t(num / den);
}

void Wait(uint32_t ms) {
  if (ms > 0) TheMachine().clock->Delay(ms);
}

void PlayNote(char letter, const std::string& t, size_t& i) {
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  int s = kSemitone[letter - 'A'];
  if (i < t.size() && t[i] == '+') {
    // E and B have no sharp, and F and C below no flat; the sign is consumed but the pitch stays.
    if (letter != 'E' && letter != 'B') ++s;
    ++i;
  } else if (i < t.size() && t[i] == '-') {
    if (letter != 'F' && letter != 'C') --s;
    ++i;
  }
  // A number written after a note holds for that note only, so the standing length is put back at
  // the end.
  int32_t before = MusicState.NoteLength;
  int n = ReadLength(t, i);
  if (n > 0) MusicState.NoteLength = LengthMs(n);
  double length = MusicState.NoteLength, time = length, part = length;
  // Each dot adds half of the part before: 400 ms becomes 600 with one dot and 700 with two.
  while (i < t.size() && t[i] == '.') {
    part /= 2;
    time += part;
    ++i;
  }
  // Semitones count from C, and C in octave 4 is 2^8 = 256 Hz. A is 9 semitones higher, 2^8.75,
  // which rounds to 431 Hz.
  double hertz = std::round(std::pow(2.0, MusicState.Octave + 4 + s / 12.0));
  Machine& m = TheMachine();
  m.speaker->Sound(uint16_t(hertz));
  Wait(uint32_t(std::trunc(time)));
  m.speaker->NoSound();
  // The silent share of the note: at 7/8 a tone of 437 ms is followed by 62 ms of rest, and at 1/1
  // there is none.
  double rest =
      (MusicState.ArticulationDen - MusicState.ArticulationNum) * time / MusicState.ArticulationNum;
  Wait(uint32_t(std::trunc(rest)));
  MusicState.NoteLength = before;
}

}  // namespace

void AnsiInit() {
  MusicState.Octave = 4;
  MusicState.Tempo = 120;
  MusicState.ArticulationNum = 7;
  MusicState.ArticulationDen = 8;
  AnsiWrap = false;
  if (Console* con = TheMachine().console) con->TextAttr = 7;
}

size_t AnsiRenderPart(std::string_view s, size_t from) {
  size_t pos = from;
  while (pos < s.size()) {
    if (s[pos] == 27) {
      // Stops in front of music unless the call began there, so a caller can deal with the text
      // before it first. The next call starts at the music and plays it, so every call moves on
      // and the loop in AnsiRender ends.
      if (pos > from && MusicAt(s, pos)) return pos;
      Sequence(s, pos);
      continue;
    }
    size_t end = s.find(char(27), pos);
    if (end == std::string_view::npos) end = s.size();
    Screen().Write(s.substr(pos, end - pos));
    pos = end;
  }
  return s.size();
}

void AnsiRender(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) pos = AnsiRenderPart(s, pos);
}

void AnsiRenderLn(std::string_view s) {
  AnsiRender(s);
  Screen().WriteLn();
}

void PlayMusic(std::string_view text) {
  // What came before the music is on the screen while it plays.
  PresentScreen();
  std::string t;
  t.reserve(text.size() + 1);
  for (char c : text) t += Upper(c);
  t += ' ';
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i++];
    switch (c) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G':
        PlayNote(c, t, i);
        break;
      case 'L': {
        int n = ReadLength(t, i);
        // The length is worked out now and stored in milliseconds, so a later T or M command
        // doesn't change it until another length number is read.
        if (n > 0) MusicState.NoteLength = LengthMs(n);
        break;
      }
      case 'P': {
        int n = ReadLength(t, i);
        if (n > 0) Wait(uint32_t(LengthMs(n)));
        break;
      }
      case 'O':
        if (i >= t.size()) break;
        if (t[i] >= '1' && t[i] <= '7') {
          MusicState.Octave = uint8_t(t[i++] - '0');
        } else if (t[i] == '+') {
          if (MusicState.Octave < 7) ++MusicState.Octave;
          ++i;
        } else if (t[i] == '-') {
          if (MusicState.Octave > 1) --MusicState.Octave;
          ++i;
        }
        break;
      case 'T':
        if (i + 1 < t.size() && IsDigit(t[i]) && IsDigit(t[i + 1])) {
          int tempo = (t[i] - '0') * 10 + (t[i + 1] - '0');
          i += 2;
          if (i < t.size() && IsDigit(t[i])) tempo = tempo * 10 + (t[i++] - '0');
          // The limits fit the tempo into a byte and keep it from being 0, by which LengthMs would
          // divide: T20 gives 32 and T999 gives 255.
          MusicState.Tempo = uint8_t(tempo < 32 ? 32 : tempo > 255 ? 255 : tempo);
        }
        break;
      case 'M':
        if (i >= t.size()) break;
        switch (t[i++]) {
          case 'N':
            MusicState.ArticulationNum = 7;
            MusicState.ArticulationDen = 8;
            break;
          case 'L':
            MusicState.ArticulationNum = 1;
            MusicState.ArticulationDen = 1;
            break;
          case 'S':
            MusicState.ArticulationNum = 3;
            MusicState.ArticulationDen = 4;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace zm
