// Members of 2 GiB and more, in archives written by the real archivers and
// then grown into sparse files: the first member's sizes are raised to
// 3 GiB and everything behind its data moves with them, so the second
// member stands past the reach of 32 bits. Every reader lists both, the
// size whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "door/readers/listing_view.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

constexpr int64_t kThreeGiB = int64_t(3) << 30;

struct Format {
  const char* name;
  const char* archive;
  const char* command;  // run in the scratch directory
  // Which header holds the first member: the n-th occurrence of `mark`.
  std::vector<uint8_t> mark;
  int occurrence;
  size_t packOffset, origOffset;  // from the header's mark
};

std::vector<Format> Formats() {
  return {
      {"ZIP", "BIG.ZIP", "zip -q -0 -X BIG.ZIP FIRST.BIN SECOND.TXT", {'P', 'K', 3, 4}, 1, 18, 22},
      {"ARJ", "BIG.ARJ", "arj a -m0 -e BIG.ARJ FIRST.BIN SECOND.TXT", {0x60, 0xEA}, 2, 16, 20},
      {"LHA level 0",
       "BIG0.LZH",
       "jlha a0 BIG0.LZH FIRST.BIN SECOND.TXT",
       {'-', 'l', 'h'},
       1,
       5,
       9},
      {"LHA level 1",
       "BIG1.LZH",
       "jlha a1 BIG1.LZH FIRST.BIN SECOND.TXT",
       {'-', 'l', 'h'},
       1,
       5,
       9},
      {"LHA level 2",
       "BIG2.LZH",
       "jlha a2 BIG2.LZH FIRST.BIN SECOND.TXT",
       {'-', 'l', 'h'},
       1,
       5,
       9},
      {"ARC", "BIG.ARC", "arc a BIG.ARC FIRST.BIN SECOND.TXT", {0x1A}, 1, 15, 25},
  };
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | bytes[at + size_t(i)];
  return v;
}

class LargeMemberTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override { test::UseUtc(); }
  TempDir dir_{"ZMRD"};
};

// The archive as the tool wrote it, then grown: the first member's data
// (64 incompressible bytes, so every tool stores them) gets 3 GiB - 64
// more bytes of hole, and its sizes say so.
std::string GrownArchive(const TempDir& dir, const Format& f) {
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 151 + 17) ^ (i >> 2) * 89);
  dir.Write("FIRST.BIN", data);
  dir.Write("SECOND.TXT", std::string("the member behind the big one\r\n"));
  int status = 0;
  test::RunCommand("cd '" + dir.Path() + "' && " + f.command + " >/dev/null 2>&1", &status);
  std::vector<uint8_t> bytes = test::ReadHostFile(dir.Join(f.archive));
  if (status != 0 || bytes.empty()) return {};

  size_t header = 0;
  auto at = bytes.begin();
  for (int n = 0; n < f.occurrence; ++n) {
    at = std::search(n == 0 ? bytes.begin() : at + 1, bytes.end(), f.mark.begin(), f.mark.end());
    if (at == bytes.end()) return {};
  }
  header = size_t(at - bytes.begin());
  auto found = std::search(bytes.begin(), bytes.end(), data.begin(), data.end());
  if (found == bytes.end()) return {};
  size_t dataEnd = size_t(found - bytes.begin()) + data.size();

  const uint32_t grow = uint32_t(kThreeGiB - int64_t(data.size()));
  PutU32(bytes, header + f.packOffset, GetU32(bytes, header + f.packOffset) + grow);
  PutU32(bytes, header + f.origOffset, uint32_t(kThreeGiB));

  std::string path = dir.Join(f.archive);
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return {};
  bool ok = ::pwrite(fd, bytes.data(), dataEnd, 0) == ssize_t(dataEnd) &&
            ::pwrite(fd, bytes.data() + dataEnd, bytes.size() - dataEnd,
                     off_t(dataEnd) + off_t(grow)) == ssize_t(bytes.size() - dataEnd);
  ::close(fd);
  return ok ? dir.DosPath(f.archive) : std::string();
}

TEST_P(LargeMemberTest, ListsTheMemberBehindAThreeGigabyteOne) {
  const Format& f = GetParam();
  std::string dos = GrownArchive(dir_, f);
  ASSERT_FALSE(dos.empty()) << f.command << ": scripts/install-deps.sh installs the archivers";

  ArchiveReader* reader = test::SelectAmongAll(dos);
  ASSERT_NE(reader, nullptr) << f.name;
  test::WalkResult walk;
  test::WalkReader(*reader, walk);
  EXPECT_TRUE(walk.ended);
  ASSERT_EQ(walk.entries.size(), 2u) << f.name;
  EXPECT_EQ(walk.entries[0].Name, "FIRST.BIN");
  EXPECT_EQ(walk.entries[0].OrigSize, kThreeGiB);
  EXPECT_GT(walk.entries[0].PackSize, int64_t(1) << 31);
  EXPECT_EQ(walk.entries[1].Name, "SECOND.TXT");
  EXPECT_EQ(walk.entries[1].OrigSize, 31);
}

INSTANTIATE_TEST_SUITE_P(Formats, LargeMemberTest, ::testing::ValuesIn(Formats()),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// A line whose listing shows a ten-digit size: the digits stand whole and
// the padding that keeps shorter sizes in their column is left out.
TEST(LargeMemberListingTest, SizesLongerThanTheColumnAreWrittenWhole) {
  test::CallerLine caller;
  struct Line : ListingLine {
    std::string sent;
    void Write(std::string_view text) override { sent += text; }
    void WriteLine(std::string_view text) override { (sent += text) += "\r\n"; }
    char Choose(std::string_view, char defaultChoice) override { return defaultChoice; }
  } line;
  struct OneEntry : ArchiveReader {
    void ReadFirst() override {}
    void ReadNext() override {}
    bool Recognize(std::span<const uint8_t>) override { return false; }
  } reader;
  reader.Entry.Name = "FIRST.BIN";
  reader.Entry.OrigSize = kThreeGiB;
  reader.EntryNumber = 1;
  ShowEntry(reader, line);
  EXPECT_NE(line.sent.find("3221225472" + test::Fg(15) + " bytes" + test::Fg(3) + "\xB3"),
            std::string::npos)
      << line.sent;
}

}  // namespace
}  // namespace zm
