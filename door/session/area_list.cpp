/*
 * Turns the text of an area list into ListedArea entries and finds the area whose directory holds
 * a given file. LoadAreaList reads the whole file into memory, has ParseAreaList split it, then
 * derives and checks each dosDirectory; a search relies on that field, so loading comes before
 * FindInAreas. The search writes back into the entries: AreaHolds keeps a directory's names and
 * stamp there, so a later search gains from them only when it is given the same vector. Loading
 * and parsing report failure as false with a text in `error`.
 */
#include "door/session/area_list.h"

#include <chrono>

#include "common/shown_text.h"
#include "common/util.h"
#include "door/session/session_state.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/failure_report.h"

namespace zm {

namespace {

// The carriage return counts as a blank, so a list with CR LF line ends parses like one with LF
// alone.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void SkipBlanks(std::string_view line, size_t& at) {
  while (at < line.size() && Blank(line[at])) ++at;
}

// Leaves `at` on the blank after the word or at the line's end, so calls in a row take one column
// each; an empty result means the line has run out.
std::string Word(std::string_view line, size_t& at) {
  SkipBlanks(line, at);
  size_t start = at;
  while (at < line.size() && !Blank(line[at])) ++at;
  return std::string(line.substr(start, at - start));
}

bool Level(const std::string& text, uint16_t& level) {
  // Five digits bound the sum at 99999, so it cannot overflow before the check against 65535.
  // Leading zeros count too: 00010 gives 10, 000010 is refused.
  if (text.empty() || text.size() > 5) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  if (v > 65535) return false;
  level = uint16_t(v);
  return true;
}

// The directory without its closing backslash, as DOS names a directory
// (a drive's root keeps it).
std::string DirectoryName(const std::string& dosDirectory) {
  // "C:\" has three characters and keeps its backslash, while "C:\FILES\" becomes "C:\FILES".
  if (dosDirectory.size() <= 3 || dosDirectory.back() != '\\') return dosDirectory;
  return dosDirectory.substr(0, dosDirectory.size() - 1);
}

// Far more than the lines of every area a board has: a larger file is no
// area list.
constexpr size_t kAreaListBytes = size_t(8) << 20;

bool Flags(const std::string& text, std::array<uint8_t, 4>& flags) {
  flags = {};
  if (text == "-") return true;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ',') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return false;
    // Clearing bit 0x20 turns a small letter into its capital, so a1 and A1 name the same flag.
    char set = char(text[i] & ~0x20);
    char flag = text[i + 1];
    if (set < 'A' || set > 'D' || flag < '1' || flag > '8') return false;
    // A1B8 sets bit 0 of flags[0] and bit 7 of flags[1], giving 0x01 and 0x80.
    flags[size_t(set - 'A')] |= uint8_t(1u << (flag - '1'));
    i += 2;
  }
  return !text.empty();
}

}  // namespace

bool ParseAreaList(std::string_view text, std::vector<ListedArea>& areas, std::string& error) {
  // Entries gather here and replace `areas` only after the last line, so a faulty line leaves the
  // caller's list as it was.
  std::vector<ListedArea> parsed;
  size_t start = 0;
  // Skipped lines are counted too, so the number in `error` is the line's true place in the file.
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    size_t at = 0;
    SkipBlanks(line, at);
    if (at >= line.size() || line[at] == '#') continue;

    auto fault = [&](const std::string& what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    ListedArea area;
    area.line = number;
    std::string level = Word(line, at);
    if (!Level(level, area.security))
      return fault(QuotedField(level) + " is no security level (0 to 65535)");
    std::string flags = Word(line, at);
    if (flags.empty()) return fault("the flags are missing (\"-\" for none)");
    if (!Flags(flags, area.flags))
      return fault(QuotedField(flags) + " are no flags (\"-\", or A1 to D8 as in A1B2)");
    SkipBlanks(line, at);
    if (at < line.size() && line[at] == '"') {
      // Two double quotes inside stand for one that the directory holds.
      bool closed = false;
      // "C:\A ""B""" with its outer quotes yields C:\A "B". The loop's own step also moves past
      // the closing quote, so `at` then stands on the character behind it.
      for (++at; at < line.size() && !closed; ++at) {
        if (line[at] != '"') {
          area.directory += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
          area.directory += '"';
          ++at;
        } else {
          closed = true;
        }
      }
      if (!closed) return fault("the directory's closing quote is missing");
      if (at < line.size() && !Blank(line[at])) return fault("a blank must follow the directory");
    } else {
      area.directory = Word(line, at);
    }
    if (area.directory.empty()) return fault("the directory is missing");
    for (char c : area.directory)
      if (uint8_t(c) < 32) return fault("the directory holds control characters");
    SkipBlanks(line, at);
    // The rest of the line may be empty: an area without a name is accepted.
    area.name = TrimRight(std::string(line.substr(at)));
    while (!area.name.empty() && Blank(area.name.back())) area.name.pop_back();
    parsed.push_back(std::move(area));
  }
  areas = std::move(parsed);
  return true;
}

std::string AreaDirectory(const std::string& written) {
  std::string dos = written[0] == '/' ? HostToDosPath(written) : written;
  if (!dos.empty() && dos.back() != '\\') dos += '\\';
  return dos;
}

bool LoadAreaList(const std::string& path, std::vector<ListedArea>& areas, std::string& error) {
  DosFile file;
  int result = OpenWithShareRetry(file, path, OpenFor::ReadShared);
  if (result == kDosFileNotFound) {
    error = "the file is missing";
    return false;
  }
  if (result != 0) {
    error = "it cannot be read (DOS error " + std::to_string(result) + ")";
    return false;
  }
  std::string text;
  std::array<uint8_t, 4096> buffer{};
  for (;;) {
    size_t got = 0;
    result = file.Read(buffer, got);
    if (result != 0) {
      error = "it cannot be read (DOS error " + std::to_string(result) + ")";
      return false;
    }
    if (got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), got);
    // Checked after each block, so an oversized file is given up at most 4096 bytes past the
    // limit.
    if (text.size() > kAreaListBytes) {
      error = "it is larger than " + std::to_string(kAreaListBytes >> 20) + " MB";
      return false;
    }
  }
  // Once this succeeds `areas` holds the new list, even when a check below returns false; only a
  // true result makes it usable.
  if (!ParseAreaList(text, areas, error)) return false;
  if (areas.empty()) {
    error = "it names no area";
    return false;
  }
  for (ListedArea& area : areas) {
    area.dosDirectory = AreaDirectory(area.directory);
    // The found area's record carries the directory.
    if (area.dosDirectory.size() > FileAreaLayout::kAreaPath.capacity) {
      error = "line " + std::to_string(area.line) + ": the directory is longer than " +
              std::to_string(FileAreaLayout::kAreaPath.capacity) + " characters in its DOS form";
      return false;
    }
    // A directory that is not there would only ever answer "not found".
    uint8_t attributes = 0;
    const std::string directory = DirectoryName(area.dosDirectory);
    if (GetFileAttributes(directory, attributes) != kDosOk) {
      error = "line " + std::to_string(area.line) + ": the directory " +
              DosAndHostPath(area.dosDirectory) + " does not exist";
      return false;
    }
    if ((attributes & kAttrDirectory) == 0) {
      error = "line " + std::to_string(area.line) + ": " + DosAndHostPath(directory) +
              " is a file, not a directory";
      return false;
    }
  }
  return true;
}

namespace {

// A directory's stamp tells every later change once it is this old.
constexpr int64_t kSettledSeconds = 2;

bool AreaHolds(ListedArea& area, const std::string& upperName) {
  // Taken before the names are read: a change during the reading then leaves an older stamp in the
  // entry, and the next search reads again.
  const FileStamp stamp = StampOf(DirectoryName(area.dosDirectory));
  if (!stamp.exists) {
    area.names.clear();
    area.namesStamp = stamp;
    return false;
  }
  if (!(stamp == area.namesStamp) || !area.namesSettled) {
    std::vector<std::string> names;
    ListDirectoryNames(area.dosDirectory, names);
    area.names.clear();
    area.names.reserve(names.size());
    // Of host names that differ only in case, the first one listed is kept, since emplace leaves
    // an existing key alone.
    for (std::string& n : names) area.names.emplace(UpperStr(n), std::move(n));
    area.namesStamp = stamp;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // A directory changed at second 100 and read at 101 stays unsettled and is read again next
    // time; read at 102, its names are kept until the stamp changes.
    area.namesSettled = now - stamp.modifiedSeconds >= kSettledSeconds;
  }
  auto entry = area.names.find(upperName);
  if (entry == area.names.end()) return false;
  // The name may be a directory, or gone since the directory was read; its
  // own spelling finds it at once.
  uint8_t attributes = 0;
  return GetFileAttributes(area.dosDirectory + entry->second, attributes) == kDosOk &&
         (attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0;
}

}  // namespace

int FindInAreas(std::vector<ListedArea>& areas, const std::string& name,
                const std::function<void(size_t searched)>& progress) {
  const std::string upperName = UpperStr(name);
  for (size_t i = 0; i < areas.size(); ++i) {
    bool found = AreaHolds(areas[i], upperName);
    // Told before the result is looked at, so the area with the match counts as well: a hit in the
    // third area reports 3 and returns 2.
    if (progress) progress(i + 1);
    if (found) return int(i);
  }
  return -1;
}

}  // namespace zm
