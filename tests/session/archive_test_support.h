// Archives for the archive-screen tests: packed by the real archivers from
// named members, hand-built ZIPs for names no archiver writes, program
// images with an archive behind them.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <cstdio>

#include "common/byte_reader.h"
#include "common/util.h"
#include "hostsim/demo.h"
#include "hostsim/host_files.h"

namespace zm::archivetest {

namespace fs = std::filesystem;
using Members = std::vector<std::pair<std::string, std::string>>;  // name, content

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void Spill(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

enum class Packer { Zip, Arj, Lha, SevenZip, TarGzip };

// Packs the members (in this order; a name ending in "/" is a directory)
// into `archive` with the real archiver. True when the archive was made.
inline bool Pack(Packer packer, const fs::path& archive, const Members& members) {
  fs::path stage = archive.parent_path() / (".stage_" + archive.filename().string());
  fs::remove_all(stage);
  fs::create_directories(stage);
  std::vector<std::string> names;
  for (const auto& [name, content] : members) {
    if (!name.empty() && name.back() == '/') {
      fs::create_directories(stage / name);
    } else {
      Spill(stage / name, content);
    }
    names.push_back(name);
  }
  fs::path out = fs::absolute(archive);
  fs::remove(out);
  std::vector<std::string> argv;
  switch (packer) {
    case Packer::Zip:
      argv = {"zip", "-q", out.string()};
      break;
    case Packer::Arj:
      argv = {"arj", "a", "-y", "-i", "-+", "-2d", out.string()};
      break;
    case Packer::Lha:
      argv = {"jlha", "a", out.string()};
      break;
    case Packer::SevenZip:
      argv = {"7z", "a", "-bd", "-y", "-bso0", out.string(), "--"};
      break;
    case Packer::TarGzip:
      argv = {"tar", "-czf", out.string(), "--"};
      break;
  }
  argv.insert(argv.end(), names.begin(), names.end());
  int rc = hostsim::RunTool(argv, stage.string());
  fs::remove_all(stage);
  return rc == 0 && fs::exists(out);
}

inline uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A ZIP of stored members with names exactly as given (../../x, ..\..\x),
// local headers, central directory and end record, dated 03-15-1994 12:34:56.
inline std::string StoredZip(const Members& members) {
  constexpr uint16_t kTime = (12 << 11) | (34 << 5) | (56 / 2);
  constexpr uint16_t kDate = ((1994 - 1980) << 9) | (3 << 5) | 15;
  hostsim::Bytes local, central;
  auto u16 = [](hostsim::Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](hostsim::Bytes& b, uint32_t v) {
    u16(b, uint16_t(v));
    u16(b, uint16_t(v >> 16));
  };
  auto str = [](hostsim::Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };
  for (const auto& [name, content] : members) {
    uint32_t offset = uint32_t(local.size()), crc = Crc32(content), size = uint32_t(content.size());
    u32(local, 0x04034B50);
    u16(local, 10);
    u16(local, 0);
    u16(local, 0);
    u16(local, kTime);
    u16(local, kDate);
    u32(local, crc);
    u32(local, size);
    u32(local, size);
    u16(local, uint16_t(name.size()));
    u16(local, 0);
    str(local, name);
    str(local, content);
    u32(central, 0x02014B50);
    u16(central, 10);
    u16(central, 10);
    u16(central, 0);
    u16(central, 0);
    u16(central, kTime);
    u16(central, kDate);
    u32(central, crc);
    u32(central, size);
    u32(central, size);
    u16(central, uint16_t(name.size()));
    for (int i = 0; i < 4; ++i) u16(central, 0);
    u32(central, 0);
    u32(central, offset);
    str(central, name);
  }
  hostsim::Bytes out = local;
  out.insert(out.end(), central.begin(), central.end());
  u32(out, 0x06054B50);
  u16(out, 0);
  u16(out, 0);
  u16(out, uint16_t(members.size()));
  u16(out, uint16_t(members.size()));
  u32(out, uint32_t(central.size()));
  u32(out, uint32_t(local.size()));
  u16(out, 0);
  return std::string(out.begin(), out.end());
}

// CRC-16 as ZOO and ARC use it (polynomial A001h, reflected, starting at 0).
inline uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = uint16_t((crc >> 1) ^ (0xA001u & (0u - (crc & 1u))));
  }
  return crc;
}

// A ZOO 2.x archive of stored members as zoo 2.10 writes them for long
// names: each directory entry of type 2 holds the name's first 12
// characters as its short name, then the whole file name and the folder
// ("/" between its parts) in its variable part. Dated 03-15-1994 12:34:56.
inline std::string StoredZoo(const Members& members) {
  constexpr uint16_t kTime = (12 << 11) | (34 << 5) | (56 / 2);
  constexpr uint16_t kDate = ((1994 - 1980) << 9) | (3 << 5) | 15;
  constexpr uint32_t kTag = 0xFDC4A7DC;
  constexpr uint32_t kHeaderSize = 34, kFixedEntrySize = 56;
  hostsim::Bytes out;
  auto u8 = [&](uint8_t v) { out.push_back(v); };
  auto u16 = [&](uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  };
  auto str = [&](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
  str("ZOO 2.10 Archive.\x1A");
  out.resize(20);
  u32(kTag);
  u32(kHeaderSize);
  u32(uint32_t(-int32_t(kHeaderSize)));
  u8(2);
  u8(0);
  auto entry = [&](const std::string& path, const std::string& content, bool closing) {
    const size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    // lengths, the names with their NULs, system, attributes, version
    const uint16_t variable = uint16_t(2 + (file.empty() ? 0 : file.size() + 1) +
                                       (folder.empty() ? 0 : folder.size() + 1) + 2 + 3 + 2);
    const uint32_t at = uint32_t(out.size());
    const uint32_t data = at + kFixedEntrySize + variable;
    u32(kTag);
    u8(2);
    u8(0);
    u32(closing ? 0 : data + uint32_t(content.size()));
    u32(closing ? 0 : data);
    u16(kDate);
    u16(kTime);
    u16(Crc16(content));
    u32(uint32_t(content.size()));
    u32(uint32_t(content.size()));
    u8(2);
    u8(1);
    u8(0);
    u8(0);
    u32(0);
    u16(0);
    std::string shortName = file.substr(0, 12);
    shortName.resize(13, '\0');
    str(shortName);
    u16(variable);
    u8(0);
    u16(0);
    u8(uint8_t(file.empty() ? 0 : file.size() + 1));
    u8(uint8_t(folder.empty() ? 0 : folder.size() + 1));
    if (!file.empty()) str(file + std::string(1, '\0'));
    if (!folder.empty()) str(folder + std::string(1, '\0'));
    u16(0);
    u8(0xA4);
    u8(0x81);
    u8(0);
    u16(0);
    str(content);
  };
  for (const auto& [name, content] : members) entry(name, content, false);
  entry("", "", true);  // the closing entry: packed size 0
  return std::string(out.begin(), out.end());
}

// A program image of `size` bytes ("MZ", its length in pages in the header)
// with `tail` behind it. ZIP self-extractors keep their archive 14000 to
// 16000 bytes into the file.
inline std::string ProgramImage(const std::string& tail = {}, size_t size = 64) {
  std::string image(size, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  size_t pages = (size + 511) / 512, last = size % 512;
  image[2] = char(last & 0xFF);
  image[3] = char(last >> 8);
  image[4] = char(pages & 0xFF);
  image[5] = char(pages >> 8);
  return image + tail;
}

// Halt as a test sees it: the exit procedure throws instead of ending the
// test program. Halt clears the procedure, so a test sets it again.
struct Halted {
  int code;
};
inline void ThrowOnHalt() { throw Halted{ExitCode}; }

// The standard output of a host command.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string Gif(uint16_t width, uint16_t height) {
  hostsim::Bytes gif = hostsim::MakeGif(width, height);
  return std::string(gif.begin(), gif.end());
}

}  // namespace zm::archivetest
