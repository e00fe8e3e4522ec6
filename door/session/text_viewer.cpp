#include "door/session/text_viewer.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/colors.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/external_tools.h"
#include "door/session/host_records.h"
#include "door/session/session_state.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

constexpr size_t kMaxLine = 255;
constexpr int kMaxPage = 255;
constexpr char kEsc = 27;
constexpr char kCtrlZ = 26;

// Lines of a DOS text file read with a position that can be stored and
// returned to: CR LF, LF or a lone CR end a line, ^Z ends the file, and
// only the first 255 characters of a line are kept.
class TextLines {
 public:
  explicit TextLines(const std::string& dosPath) {
    int rc = file_.Open(dosPath, OpenFor::ReadShared);
    if (rc != kDosOk) throw IoRunTimeError(rc, dosPath);
  }
  int64_t Position() const { return position_; }
  void Seek(int64_t position) {
    position_ = position;
    buffer_.clear();
    at_ = 0;
  }
  bool AtEnd() {
    int c = Peek();
    return c < 0 || c == kCtrlZ;
  }
  std::string ReadLine() {
    std::string line;
    for (;;) {
      int c = Peek();
      if (c < 0 || c == kCtrlZ) return line;
      Advance();
      if (c == '\n') return line;
      if (c == '\r') {
        if (Peek() == '\n') Advance();
        return line;
      }
      if (line.size() < kMaxLine) line += char(c);
    }
  }

 private:
  int Peek() {
    if (at_ >= buffer_.size() && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_]);
  }
  void Advance() {
    ++at_;
    ++position_;
  }
  bool Fill() {
    at_ = 0;
    buffer_.assign(4096, 0);
    if (file_.Seek(position_) != kDosOk) return false;
    size_t got = 0;
    int rc = file_.Read(
        std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer_.data()), buffer_.size()), got);
    if (rc != kDosOk) throw IoRunTimeError(kRtDiskRead, file_.HostPath());
    buffer_.resize(got);
    return got > 0;
  }

  DosFile file_;
  std::string buffer_;
  size_t at_ = 0;
  int64_t position_ = 0;
};

constexpr char kBel = 7, kEnq = 5;

bool IsParameter(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// A control sequence that only draws: its parameters are plain numbers and
// its command colours, moves the cursor or clears.
bool KeepsControlSequence(std::string_view parameters, std::string_view intermediates, char final) {
  if (!intermediates.empty()) return false;
  for (char c : parameters)
    if (!(c >= '0' && c <= '9') && c != ';') return false;
  static constexpr std::string_view kDrawing = "mABCDEFGHfdJK";
  if (kDrawing.find(final) != std::string_view::npos) return true;
  // Saving and restoring the cursor; with parameters "s" sets margins.
  return (final == 's' || final == 'u') && parameters.empty();
}

// Where the string command whose body starts at `at` ends: after its BEL
// (an OSC's) or its ESC \, else at the line's end.
size_t StringCommandEnd(std::string_view line, size_t at, bool bellEnds) {
  for (size_t i = at; i < line.size(); ++i) {
    if (bellEnds && line[i] == kBel) return i + 1;
    if (line[i] == kEsc && i + 1 < line.size() && line[i + 1] == '\\') return i + 2;
  }
  return line.size();
}

void Header(int m, int page, int64_t position) {
  SetColor(kLightCyan, kBlue);
  WriteOutLn("File: " + ScreenSafe(MemberTable[m].MemberName) + "  Page: " + IntToStr(page) +
             ClearEolCode() + "  Position: " + IntToStr(int32_t(position)));
  SetColor(kWhite, kBlack);
}

}  // namespace

std::string ViewerSafeLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == kEnq) {  // asks for the terminal's answerback
      ++i;
      continue;
    }
    if (c != kEsc) {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) break;
    const char kind = line[i + 1];
    if (kind == '[') {
      size_t at = i + 2;
      const size_t parametersAt = at;
      while (at < line.size() && IsParameter(line[at])) ++at;
      const size_t intermediatesAt = at;
      while (at < line.size() && IsIntermediate(line[at])) ++at;
      if (at >= line.size() || !IsFinal(line[at])) {
        i = at;  // broken: what it held so far goes, the byte that broke it stays
        continue;
      }
      if (KeepsControlSequence(line.substr(parametersAt, intermediatesAt - parametersAt),
                               line.substr(intermediatesAt, at - intermediatesAt), line[at]))
        out.append(line.substr(i, at + 1 - i));
      i = at + 1;
      continue;
    }
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
      i = StringCommandEnd(line, i + 2, kind == ']');
      continue;
    }
    // ESC, intermediates, a final byte: only the cursor's own few stay.
    size_t at = i + 1;
    while (at < line.size() && IsIntermediate(line[at])) ++at;
    if (at >= line.size() || line[at] < 0x30 || line[at] > 0x7E) {
      i = at;
      continue;
    }
    if (at == i + 1 && std::string_view("78DEM").find(line[at]) != std::string_view::npos)
      out.append(line.substr(i, 2));
    i = at + 1;
  }
  return out;
}

void ViewTextFile(int m) {
  std::array<int64_t, kMaxPage + 1> positions{};
  int page = 1;
  positions[1] = 0;
  WriteOut("View" + ClearScreenCode());
  Header(m, page, positions[page]);
  LogLine("User viewed file " + MemberTable[m].MemberName);
  // A lost caller leaves the loop first: the open file would keep the exit
  // handler from deleting it.
  bool lost = false;
  {
    TextLines text(ExtractedFile(m));
    uint8_t k = 1;
    const int pauseAt = int(ScreenLength()) - 1;
    while (!text.AtEnd()) {
      std::string line = text.ReadLine();
      WriteOutLn(ViewerSafeLine(line));
      ++k;
      if (int(k) != pauseAt) continue;
      SetColor(kLightGreen, kBlack);
      WriteOut("N)ext page, P)revious page, or Q)uit (N/p/q)? ");
      SetColor(kLightRed, kBlack);
      char choice = GetChoice("NPQ", 'N');
      if (Comms.ComStatus == 1 || choice == 0) {
        lost = true;
        break;
      }
      if (choice == 'Q') {
        WriteOut("Quit \r" + ClearEolCode());
        break;
      }
      if (choice == 'N') {
        WriteOut("Next \r" + ClearEolCode());
        // Past the last stored page the count stays and its start moves on.
        if (page < kMaxPage) ++page;
        positions[page] = text.Position();
        SetColor(kWhite, kBlack);
      } else {
        WriteOut("Previous \r" + ClearEolCode());
        SetColor(kWhite, kBlack);
        if (page > 1) --page;
        text.Seek(positions[page]);
      }
      k = 2;
      WriteOut(ClearScreenCode());
      Header(m, page, positions[page]);
    }
  }
  if (lost) Halt(0);
  SetColor(kLightBlue, kBlack);
  WriteOut("End of file - ");
  SetColor(kLightGreen, kBlack);
  PressEnter();
}

}  // namespace zm
