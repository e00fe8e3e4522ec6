/*
 * Chooses the caller's character set from a setting or a terminal name, and converts between code
 * page 437 and UTF-8 in both directions. Both converters keep state between calls, so a sequence
 * or character may arrive in pieces; each stream needs its own object and its bytes in order. The
 * encoder holds an escape sequence until its final byte, when EndSequence rewrites it; other bytes
 * go through PutText.
 */
#include "platform/caller_charset.h"

#include <array>

#include "platform/console.h"

namespace zm {
namespace {

constexpr uint8_t kEsc = 0x1B;
// Bounds what is held when no final byte comes: a 65th parameter byte releases the sequence
// unchanged.
constexpr size_t kLongestParameters = 64;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Today's terminals, by the start of the name they give (xterm-256color,
// screen.xterm-256color, tmux-256color, putty-256color, ...). Everything
// else, ANSI-BBS and SyncTERM among them, is taken for a BBS terminal.
constexpr std::array<std::string_view, 24> kUtf8Terminals = {
    "xterm",  "screen", "tmux",  "linux", "rxvt",  "putty",     "konsole", "gnome",
    "vte",    "kitty",  "foot",  "st-",   "eterm", "alacritty", "wezterm", "iterm",
    "mlterm", "vt100",  "vt102", "vt220", "vt320", "vt420",     "vt520",   "cygwin",
};

void Append(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Gives 0 for bytes that cannot begin a multi-byte character: continuation bytes, C0h, C1h and F5h
// up.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::optional<CharsetChoice> ParseCharsetChoice(std::string_view value) {
  std::string v = Lower(value);
  if (v.empty() || v == "auto") return CharsetChoice::kAuto;
  if (v == "cp437") return CharsetChoice::kCp437;
  if (v == "utf8" || v == "utf-8") return CharsetChoice::kUtf8;
  return std::nullopt;
}

CallerCharset CharsetForTerminalType(std::string_view type) {
  std::string name = Lower(type);
  // The table holds only "st-", so the bare name is tested by itself.
  if (name == "st") return CallerCharset::kUtf8;
  for (std::string_view start : kUtf8Terminals)
    if (name.compare(0, start.size(), start) == 0) return CallerCharset::kUtf8;
  return CallerCharset::kCp437;
}

void Utf8CallerEncoder::Put(uint8_t c, std::vector<uint8_t>& out) {
  switch (state_) {
    case kText:
      PutText(c, out);
      return;
    case kEscape:
      if (c == '[') {
        state_ = kCsi;
        params_.clear();
        return;
      }
      // The held ESC goes out first; c then takes the normal path, so a second ESC can still open
      // a sequence.
      out.push_back(kEsc);
      state_ = kText;
      PutText(c, out);
      return;
    case kCsi:
      if (c >= 0x20 && c <= 0x3F && params_.size() < kLongestParameters) {
        params_ += char(c);
        return;
      }
      if (c >= 0x40 && c <= 0x7E) {
        EndSequence(c, out);
        return;
      }
      // Not a sequence after all: what was held goes out as it came.
      Append(out, "\x1b[");
      Append(out, params_);
      state_ = kText;
      PutText(c, out);
      return;
  }
}

void Utf8CallerEncoder::PutText(uint8_t c, std::vector<uint8_t>& out) {
  if (c == kEsc) {
    state_ = kEscape;
    return;
  }
  if (c < 0x7F) {
    out.push_back(c);
    return;
  }
  std::string utf8;
  AppendCp437AsUtf8(utf8, c);
  Append(out, utf8);
}

void Utf8CallerEncoder::EndSequence(uint8_t final, std::vector<uint8_t>& out) {
  state_ = kText;
  std::string params = params_;
  if (final == 'm' && params.find_first_not_of("0123456789;") == std::string::npos) {
    std::string kept;
    int count = 0;
    bool removed = false;
    // With <=, empty parameters still give one empty item, so ESC [ m passes as it came. "0;2;1"
    // becomes "0;1".
    for (size_t start = 0; start <= params.size();) {
      size_t end = params.find(';', start);
      if (end == std::string::npos) end = params.size();
      std::string item = params.substr(start, end - start);
      start = end + 1;
      if (item == "2") {
        removed = true;
        continue;
      }
      if (count++ > 0) kept += ';';
      kept += item;
    }
    // ESC [ 2 m alone asks for nothing a UTF-8 terminal should do.
    if (removed && count == 0) return;
    params = kept;
  }
  Append(out, "\x1b[");
  Append(out, params);
  out.push_back(final);
  if (final == 'J' && params == "2") Append(out, "\x1b[H");
}

void Utf8CallerDecoder::Feed(std::string_view in, std::string& out) {
  pending_.append(in);
  size_t pos = 0;
  while (pos < pending_.size()) {
    uint8_t c = uint8_t(pending_[pos]);
    size_t len = c < 0x80 ? 1 : Utf8Length(c);
    if (len <= 1) {
      out += char(c);
      ++pos;
      continue;
    }
    // The mask keeps the lead byte's value bits: for C3h A9h, C3h & 1Fh = 3, and the loop makes (3
    // << 6) | 29h = E9h.
    char32_t cp = c & (0x7F >> len);
    size_t k = 1;
    for (; k < len && pos + k < pending_.size(); ++k) {
      uint8_t b = uint8_t(pending_[pos + k]);
      if ((b & 0xC0) != 0x80) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Tested before the malformed case, because a character cut off by the end of the input may be
    // completed by the next Feed.
    if (k < len && pos + k >= pending_.size()) break;  // the rest is still coming
    if (k < len) {
      // Only the lead byte is used up; the bytes after it are examined afresh.
      out += char(c);  // no UTF-8: the PC character itself
      ++pos;
      continue;
    }
    if (uint8_t pc = UnicodeToCp437(cp)) out += char(pc);
    pos += len;
  }
  // What stays is an unfinished character of at most three bytes.
  pending_.erase(0, pos);
}

}  // namespace zm
