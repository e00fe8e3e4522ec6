// LHA and ARC/PAK adapters on small hand-built archives (stored members, so
// every name can be chosen), and on real archives from the shared fixtures.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/tools/tool_runner.h"

namespace zm::test {
namespace {

// CRC-16/ARC, as LHA and ARC use it.
uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

constexpr uint32_t kDosTime =
    (14u << 25) | (3u << 21) | (15u << 16) | (12u << 11);  // 1994-03-15 12:00

// A level-0 LHA archive with -lh0- (stored) members whose content is their name.
std::string LhaArchive(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    std::string h = "-lh0-";
    Put32(h, uint32_t(n.size()));
    Put32(h, uint32_t(n.size()));
    Put32(h, kDosTime);
    h += char(0x20);  // attribute
    h += char(0);     // level 0
    h += char(n.size());
    h += n;
    Put16(h, Crc16(n));
    uint8_t sum = 0;
    for (unsigned char c : h) sum = uint8_t(sum + c);
    out += char(h.size());
    out += char(sum);
    out += h + n;
  }
  out += char(0);
  return out;
}

// An ARC archive with stored (method 2) members; names of up to 12 characters.
std::string ArcArchive(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    out += char(0x1A);
    out += char(2);
    std::string name = n;
    name.resize(13, '\0');
    out += name;
    Put32(out, uint32_t(n.size()));
    Put32(out, kDosTime);  // date then time, as two 16-bit words
    Put16(out, Crc16(n));
    Put32(out, uint32_t(n.size()));
    out += n;
  }
  out += char(0x1A);
  out += char(0);
  return out;
}

// Names that fit the 12 characters of an ARC header.
const std::vector<std::string> kShortHostile = {"my file.txt", "-dash.txt", "$(touch p)",
                                                "a;touch p",   "st*r.txt",  "q?.txt",
                                                "a[1].txt",    "`id`.txt"};
const std::vector<std::string> kShortDecoys = {"dash.txt", "file.txt", "stXr.txt", "qX.txt",
                                               "a1.txt"};

struct Format {
  const char* adapter;
  std::string (*build)(const std::vector<std::string>&);
  const char* ext;
};

class StoredArchiveTest : public ::testing::TestWithParam<Format> {};

TEST_P(StoredArchiveTest, ExtractsExactlyTheNamedMember) {
  TempDir dir;
  std::vector<std::string> names = kShortHostile;
  names.insert(names.end(), kShortDecoys.begin(), kShortDecoys.end());
  fs::path archive = dir / (std::string("my arc;x.") + GetParam().ext);
  WriteText(archive, GetParam().build(names));
  std::vector<std::string> prog = {AdapterPath(GetParam().adapter), "e"};
  for (const auto& name : kShortHostile) {
    SCOPED_TRACE(name);
    ExtractOutcome o = ExtractThrough(prog, archive.string(), {name}, name);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.targetNames, std::vector<std::string>{name});
    EXPECT_EQ(o.content, name);
    EXPECT_TRUE(o.cwdNames.empty());
  }
  ExtractOutcome split = ExtractThrough(prog, archive.string(), {"my", "file.txt"}, "my file.txt");
  EXPECT_EQ(split.content, "my file.txt");
  ExtractOutcome missing = ExtractThrough(prog, archive.string(), {"none.txt"}, "none.txt");
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_TRUE(missing.targetNames.empty());
  EXPECT_FALSE(fs::exists(dir / "p"));
}

TEST_P(StoredArchiveTest, UpperCaseDosNameIsFound) {
  // lhasa shows all-capital DOS names in lower case; nomarch matches case.
  TempDir dir;
  fs::path archive = dir / (std::string("A.") + GetParam().ext);
  WriteText(archive, GetParam().build({"README.TXT", "OTHER.TXT"}));
  ExtractOutcome o = ExtractThrough({AdapterPath(GetParam().adapter), "e"}, archive.string(),
                                    {"README.TXT"}, "README.TXT");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.targetNames, std::vector<std::string>{"README.TXT"});
  EXPECT_EQ(o.content, "README.TXT");
}

INSTANTIATE_TEST_SUITE_P(Adapters, StoredArchiveTest,
                         ::testing::Values(Format{"LHA", LhaArchive, "lzh"},
                                           Format{"ARC", ArcArchive, "arc"},
                                           Format{"PKUNPAK", ArcArchive, "pak"}),
                         [](const auto& info) { return std::string(info.param.adapter); });

TEST(RealArchiveTest, FixturesThroughTheirAdapters) {
  const std::string f = ZM_FIXTURE_DIR;
  struct Case {
    const char* adapter;
    std::string archive;
    const char* member;  // stored under a directory in some of them
    size_t size;
  } cases[] = {
      {"LHA", f + "/lha/lha213_lh5.lzh", "GPL-2", 18092},
      {"LHA", f + "/lha/lharc113_subdir.lzh", "hello.txt", 12},
      // A Windows self-extractor whose archive lhasa does not find: 7z does.
      {"LHA", f + "/lha/explzh_723_declha_sfx_ansi.exe", "gpl-2", 18092},
      {"ARC", f + "/arc/patool_t.arc", "t2.txt", 2},
      {"PAK", f + "/pak/uniextract_gsarc_PAK251.pak", "0", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    ExtractOutcome o =
        ExtractThrough({AdapterPath(c.adapter), "e"}, c.archive, {c.member}, c.member);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.targetNames, std::vector<std::string>{c.member});
    EXPECT_EQ(o.content.size(), c.size);
  }
}

}  // namespace
}  // namespace zm::test
