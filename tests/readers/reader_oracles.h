// Listings of other archive tools, to hold a reader's walk against: lsar
// (unar) and 7z, run as child programs on the same file, and the shared
// real fixtures by path. Names are compared in one form: "/" between
// directories and no "/" after a directory.
#pragma once
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "platform/dos_files.h"
#include "tests/readers/readers_test_support.h"

namespace zm::test {

struct Listed {
  std::string name;
  int64_t size = 0;
  bool operator==(const Listed&) const = default;
};
inline void PrintTo(const Listed& l, std::ostream* os) {
  *os << "{\"" << l.name << "\", " << l.size << "}";
}

inline std::string ComparableName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

inline std::vector<Listed> ListedOf(const std::vector<ArchiveEntry>& entries) {
  std::vector<Listed> out;
  for (const auto& e : entries) out.push_back({ComparableName(e.Name), e.OrigSize});
  return out;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The text of one JSON string value starting at the opening quote; only the
// escapes lsar writes for plain names are decoded.
inline std::string JsonString(const std::string& s, size_t quote) {
  std::string out;
  for (size_t i = quote + 1; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    if (e == 'u' && i + 4 < s.size()) {
      out += char(std::stoi(s.substr(i + 1, 4), nullptr, 16) & 0xFF);
      i += 4;
    } else {
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
  }
  return out;
}

// `lsar -j`: one object per member, "    {" to "    }", with "XADFileName"
// and, for files, "XADFileSize".
inline std::vector<Listed> LsarListing(const std::string& hostPath) {
  std::string json = RunCommand("lsar -j " + Quoted(hostPath) + " 2>/dev/null");
  std::vector<Listed> out;
  Listed cur;
  bool inside = false;
  size_t pos = 0;
  while (pos < json.size()) {
    size_t end = json.find('\n', pos);
    if (end == std::string::npos) end = json.size();
    std::string line = json.substr(pos, end - pos);
    pos = end + 1;
    if (line == "    {") {
      inside = true;
      cur = Listed{};
      continue;
    }
    if (!inside) continue;
    if (line.rfind("    }", 0) == 0) {
      out.push_back(cur);
      inside = false;
      continue;
    }
    size_t key = line.find("\"XADFileName\": ");
    if (key != std::string::npos) cur.name = ComparableName(JsonString(line, key + 15));
    key = line.find("\"XADFileSize\": ");
    if (key != std::string::npos) cur.size = std::stoll(line.substr(key + 15));
  }
  return out;
}

// `7z l -slt`: after the "----------" line, one block of "Key = value"
// lines per member.
inline std::vector<Listed> SevenZipListing(const std::string& hostPath) {
  std::string text = RunCommand("7z l -slt " + Quoted(hostPath) + " 2>/dev/null");
  std::vector<Listed> out;
  size_t start = text.find("\n----------\n");
  if (start == std::string::npos) return out;
  size_t pos = start + 12;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("Path = ", 0) == 0) out.push_back({ComparableName(line.substr(7)), 0});
    if (line.rfind("Size = ", 0) == 0 && !out.empty() && line.size() > 7)
      out.back().size = std::stoll(line.substr(7));
  }
  return out;
}

// `bsdtar -tvf --numeric-owner`: one line per member, eight fields (mode,
// links, owner, group, size, month, day, time or year) and the name.
inline std::vector<Listed> BsdtarListing(const std::string& hostPath) {
  std::string text = RunCommand("bsdtar -tvf " + Quoted(hostPath) + " --numeric-owner 2>/dev/null");
  std::vector<Listed> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t field = 0, at = 0;
    std::string size;
    while (field < 8 && at < line.size()) {
      size_t start = line.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      at = line.find(' ', start);
      if (at == std::string::npos) at = line.size();
      if (field == 4) size = line.substr(start, at - start);
      ++field;
    }
    if (field < 8 || at + 1 > line.size()) continue;
    std::string name = line.substr(at + 1);
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    out.push_back({ComparableName(name), std::stoll(size)});
  }
  return out;
}

// The door's own lister on one file: `zm_list --plain`, in UTC.
inline std::string ZmListPlain(const std::string& hostPath) {
  return RunCommand("TZ=UTC " + Quoted(std::string(ZM_BIN_DIR) + "/zm_list") + " --plain " +
                    Quoted(hostPath) + " 2>&1");
}

// DOS path of a shared real fixture, such as "arj/patool_t.arj".
inline std::string FixtureDosPath(const std::string& relative) {
  return HostToDosPath(std::string(ZM_FIXTURE_DIR) + "/" + relative);
}
inline std::string FixtureHostPath(const std::string& relative) {
  return std::string(ZM_FIXTURE_DIR) + "/" + relative;
}

// Sets a host file's modification time to a UTC date and time.
inline void SetFileTime(const std::string& hostPath, int year, int month, int day, int hour,
                        int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  time_t t = timegm(&tm);
  std::string stamp = std::to_string(long(t));
  RunCommand("touch -d @" + stamp + " " + Quoted(hostPath));
}

}  // namespace zm::test
