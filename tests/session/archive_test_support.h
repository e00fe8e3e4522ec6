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
