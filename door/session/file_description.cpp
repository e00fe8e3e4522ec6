#include "door/session/file_description.h"

#include <optional>
#include <vector>

#include "common/colors.h"
#include "common/paths_record.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "door/session/external_tools.h"
#include "door/session/host_records.h"
#include "door/session/session_state.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

constexpr char kEsc = '\x1b';
// The names a description goes by, in the order they are preferred.
const char* const kDescriptionNames[] = {"FILE_ID.DIZ", "DESC.SDI"};

// Where one escape sequence that starts at `at` ends (one past its last
// byte), and whether it sets colours: ESC [ parameters and intermediates,
// then a final byte 40h-7Eh; m is the colour command.
size_t EscapeEnd(std::string_view text, size_t at, bool& isColour) {
  isColour = false;
  if (at + 1 >= text.size()) return text.size();
  const char kind = text[at + 1];
  // OSC, DCS, SOS, PM and APC strings run to BEL or ESC \ (or the line's
  // end): they set titles, the clipboard or terminal modes, and all go.
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    for (size_t i = at + 2; i < text.size(); ++i) {
      if (text[i] == '\a') return i + 1;
      if (text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
    }
    return text.size();
  }
  if (kind != '[') return at + 2;  // ESC and one more byte
  size_t i = at + 2;
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
         static_cast<unsigned char>(text[i]) <= 0x3F)
    ++i;
  if (i >= text.size()) return text.size();
  const auto final = static_cast<unsigned char>(text[i]);
  if (final < 0x40 || final > 0x7E) return i;  // broken off: drop what came
  isColour = final == 'm';
  return i + 1;
}

std::string DescriptionLine(std::string_view raw) {
  std::string line;
  size_t width = 0;
  for (size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == static_cast<unsigned char>(kEsc)) {
      bool isColour = false;
      const size_t end = EscapeEnd(raw, i, isColour);
      if (isColour) line.append(raw.substr(i, end - i));
      i = end;
      continue;
    }
    if (width < kDescriptionWidth) {
      line += IsControlByte(c) ? '?' : char(c);
      ++width;
    }
    ++i;
  }
  return line;
}

struct DescriptionMember {
  std::string storedName;
  int64_t size = 0;
  int64_t storedAt = -1;
};

bool IsTopLevel(const std::string& name) { return name.find_first_of("/\\") == std::string::npos; }

// The first member of the archive named like a description, the preferred
// name winning over the other wherever they stand.
std::optional<DescriptionMember> FindDescription(const std::string& archive) {
  ArchiveReader* reader = nullptr;
  if (!SelectReader(archive, reader) || reader == nullptr) return std::nullopt;
  std::optional<DescriptionMember> found;
  size_t foundRank = std::size(kDescriptionNames);
  reader->ReadFirst();
  for (; !reader->AtEnd && foundRank > 0; reader->ReadNext()) {
    const ArchiveEntry& entry = reader->Entry;
    const std::string& stored = entry.StoredName.empty() ? entry.Name : entry.StoredName;
    if (!IsTopLevel(stored)) continue;
    const std::string upper = UpperStr(stored);
    for (size_t rank = 0; rank < foundRank; ++rank) {
      if (upper != kDescriptionNames[rank]) continue;
      found = DescriptionMember{stored, entry.OrigSize, entry.StoredAt};
      foundRank = rank;
      break;
    }
  }
  return found;
}

std::string ReadWholeFile(const std::string& dosPath, int64_t at, int64_t size) {
  DosFile file;
  if (file.Open(dosPath, OpenFor::ReadShared) != kDosOk) return {};
  std::string text;
  if (file.Seek(at) == kDosOk) {
    std::vector<uint8_t> buf(static_cast<size_t>(size));
    size_t total = 0;
    while (total < buf.size()) {
      size_t got = 0;
      std::span<uint8_t> rest(buf.data() + total, buf.size() - total);
      if (file.Read(rest, got) != kDosOk || got == 0) break;
      total += got;
    }
    text.assign(reinterpret_cast<const char*>(buf.data()), total);
  }
  file.Close();
  return text;
}

std::string ExtractDescription(const DescriptionMember& member, int slot) {
  if (!IsSafeMemberName(member.storedName)) return {};
  RunDirectory run;
  if (run.Error() != kDosOk) return {};
  int exitCode = 0;
  const uint16_t rc =
      RunProgramIn(run, PathsRecord.HandlerPath(slot) + ExtractProgram(slot),
                   ExtractArgumentsFor(member.storedName, run.Path(), slot), exitCode);
  if (rc != kRunStarted || exitCode != 0) return {};
  const std::string extracted = run.Path() + member.storedName;
  DosFind find;
  DosSearchRec rec;
  if (find.First(extracted, kAttrArchive, rec) != kDosOk || rec.size > kDescriptionMaxBytes)
    return {};
  return ReadWholeFile(run.Path() + rec.name, 0, kDescriptionMaxBytes);
}

}  // namespace

std::vector<std::string> DescriptionLines(std::string_view text) {
  const size_t eof = text.find('\x1a');
  if (eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size() && lines.size() < kDescriptionLines) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(DescriptionLine(text.substr(i, end - i)));
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  while (!lines.empty() && TrimRight(lines.back()).empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> ReadFileDescription(const std::string& archive, int slot) {
  const std::optional<DescriptionMember> member = FindDescription(archive);
  if (!member || member->size <= 0 || member->size > kDescriptionMaxBytes) return {};
  if (member->storedAt >= 0)
    return DescriptionLines(ReadWholeFile(archive, member->storedAt, member->size));
  if (slot < 0) return {};  // a format that no archiver of the BBS unpacks
  return DescriptionLines(ExtractDescription(*member, slot));
}

void ShowFileDescription(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    SetColor(kLightCyan, kBlack);
    WriteOutLn(ClearEolCode() + line);
  }
}

}  // namespace zm
