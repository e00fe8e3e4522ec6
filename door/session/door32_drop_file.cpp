/*
 * Checks a drop file's text in stages: the first eleven lines are cut out, control characters
 * refused, the numeric lines held to a table of ranges, and a local session filled. The first
 * fault found ends the parse with its message. The caller's session is assigned only after the
 * last check, so a failed parse leaves it unchanged.
 */
#include "door/session/door32_drop_file.h"

#include <vector>

#include "common/shown_text.h"

namespace zm {

namespace {

constexpr int kDoor32Lines = 11;

// A trailing CR goes too, so CR LF and LF files give the same lines; a CR before other text stays
// and is refused later as a control character.
std::string Trimmed(std::string_view s) {
  size_t start = 0, end = s.size();
  while (start < end && (s[start] == ' ' || s[start] == '\t')) ++start;
  while (end > start && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
  return std::string(s.substr(start, end - start));
}

// A decimal number within [low, high]; false for anything else.
bool Number(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  // Twelve characters cannot overflow int64_t, yet leave room for INT32_MIN, which takes eleven
  // with its sign.
  if (text.empty() || text.size() > 12) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (text[0] == '-') v = -v;
  if (v < low || v > high) return false;
  value = v;
  return true;
}

}  // namespace

bool ParseDoor32(std::string_view text, Door32Session& session, std::string& error) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size() && lines.size() < size_t(kDoor32Lines)) {
    size_t end = text.find('\n', start);
    // A last line without a line end still counts, and an empty line keeps its place so that later
    // numbers stay right.
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(Trimmed(text.substr(start, end - start)));
    start = end + 1;
  }
  if (lines.size() < size_t(kDoor32Lines)) {
    error = "it has " + std::to_string(lines.size()) + " lines, a DOOR32.SYS has " +
            std::to_string(kDoor32Lines);
    return false;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    for (char c : lines[i]) {
      // Without the cast, bytes from 128 up would be negative where char is signed, and accented
      // names would be refused.
      if (uint8_t(c) < 32 && c != '\t') {
        error = "line " + std::to_string(i + 1) + " holds control characters";
        return false;
      }
    }
  }

  struct NumberLine {
    int line;
    const char* what;
    int64_t low, high;
  };
  // These ranges keep the narrowing casts below lossless.
  const NumberLine numbers[] = {
      {1, "the comm type (0, 1 or 2)", 0, 2}, {2, "the comm or socket handle", 0, INT32_MAX},
      {3, "the speed", 0, INT32_MAX},         {5, "the user's record number", INT32_MIN, INT32_MAX},
      {8, "the security level", 0, 65535},    {9, "the minutes left", INT32_MIN, INT32_MAX},
      {10, "the emulation (0 to 4)", 0, 4},   {11, "the node number (1 to 250)", 1, 250},
  };
  int64_t value[kDoor32Lines + 1] = {};
  for (const NumberLine& n : numbers) {
    if (!Number(lines[size_t(n.line - 1)], n.low, n.high, value[n.line])) {
      error = "line " + std::to_string(n.line) + " (" + QuotedField(lines[size_t(n.line - 1)]) +
              ") is not " + n.what;
      return false;
    }
  }
  Door32Session parsed;
  parsed.comm = Door32Comm(value[1]);
  parsed.commHandle = int32_t(value[2]);
  // This range depends on the comm type, so the table cannot hold it: handle 0 passes for type 0
  // but not for type 1.
  if (parsed.comm == Door32Comm::kSerial && (parsed.commHandle < 1 || parsed.commHandle > 255)) {
    error = "line 2 (" + QuotedField(lines[1]) + ") is no serial port number (1 to 255)";
    return false;
  }
  parsed.speed = int32_t(value[3]);
  parsed.bbsName = lines[3];
  parsed.userRecord = int32_t(value[5]);
  parsed.realName = lines[5];
  parsed.alias = lines[6];
  parsed.securityLevel = uint16_t(value[8]);
  parsed.minutesLeft = int32_t(value[9]);
  parsed.emulation = Door32Emulation(value[10]);
  parsed.node = uint8_t(value[11]);
  if (parsed.CallerName().empty()) {
    error = "lines 6 and 7 give the caller no name";
    return false;
  }
  session = parsed;
  return true;
}

}  // namespace zm
