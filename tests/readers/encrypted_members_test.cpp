// Members packed under a password are marked by their readers ("-EN" in the
// Security column, MemberLock::Encrypted) exactly where lsar reports them
// encrypted: ZIP's general purpose bit 0, ARJ's garbled flag, RAR 5.0's
// encryption record; the others stay unmarked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/name_charset.h"
#include "door/readers/archive_reader.h"
#include "tests/readers/reader_oracles.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

struct Marked {
  std::string name;
  bool encrypted = false;
  bool operator==(const Marked&) const = default;
};
void PrintTo(const Marked& m, std::ostream* os) {
  *os << "{\"" << m.name << "\", " << (m.encrypted ? "encrypted" : "plain") << "}";
}

// lsar -j: each member's name and whether its XADIsEncrypted is 1.
std::vector<Marked> LsarMarks(const std::string& hostPath) {
  const std::string json = test::RunCommand("lsar -j " + test::Quoted(hostPath) + " 2>/dev/null");
  std::vector<Marked> out;
  size_t pos = 0;
  while ((pos = json.find("\n    {", pos)) != std::string::npos) {
    const size_t end = json.find("\n    }", pos);
    const std::string entry = json.substr(pos, end - pos);
    Marked m;
    const size_t key = entry.find("\"XADFileName\": ");
    if (key != std::string::npos)
      m.name = test::ComparableName(Utf8ToCp437(test::JsonString(entry, key + 15)));
    m.encrypted = entry.find("\"XADIsEncrypted\": 1") != std::string::npos;
    out.push_back(m);
    pos = end;
  }
  return out;
}

std::vector<Marked> ReaderMarks(const std::string& dosPath) {
  std::vector<Marked> out;
  ArchiveReader* r = test::SelectAmongAll(dosPath);
  if (r == nullptr) return out;
  for (const ArchiveEntry& e : test::WalkEntries(*r)) {
    const bool locked = e.Lock == MemberLock::Encrypted;
    EXPECT_EQ(e.Security, locked ? "-EN" : "") << e.Name;
    out.push_back({test::ComparableName(e.Name), locked});
  }
  return out;
}

TEST(EncryptedMembers, MarkedWhereLsarSeesThemEncrypted) {
  // Made here by Info-ZIP: one member in the clear, one under a password.
  TempDir dir{"ZMRD"};
  ASSERT_EQ(std::system(("cd '" + dir.Path() +
                         "' && printf 'open' > OPEN.TXT && printf 'secret' > SECRET.TXT && "
                         "zip -q -X MIXED.ZIP OPEN.TXT && "
                         "zip -q -X -e -P password MIXED.ZIP SECRET.TXT")
                            .c_str()),
            0)
      << "zip: scripts/install-deps.sh installs it";
  struct Case {
    std::string host, dos;
    std::vector<Marked> marks;
  } cases[] = {
      {dir.Join("MIXED.ZIP"),
       dir.DosPath("MIXED.ZIP"),
       {{"OPEN.TXT", false}, {"SECRET.TXT", true}}},
      {test::FixtureHostPath("zip/libarchive_traditional_encryption_data.zip"),
       test::FixtureDosPath("zip/libarchive_traditional_encryption_data.zip"),
       {{"bar.txt", true}, {"foo.txt", true}}},
      // Folders are garbled as well.
      {test::FixtureHostPath("arj/sharpcompress_Arj.encrypted.arj"),
       test::FixtureDosPath("arj/sharpcompress_Arj.encrypted.arj"),
       {{"EXE/TEST.EXE", true},
        {"JPG/TEST.JPG", true},
        {"EXE", true},
        {"JPG", true},
        {"TECT.TXT", true}}},
      {test::FixtureHostPath("rar5/libarchive_rar5_encrypted.rar"),
       test::FixtureDosPath("rar5/libarchive_rar5_encrypted.rar"),
       {{"a.txt", false}, {"b.txt", true}, {"c.txt", false}, {"d.txt", true}}},
      {test::FixtureHostPath("zip/patool_t.zip"),
       test::FixtureDosPath("zip/patool_t.zip"),
       {{"t", false}, {"t/t.txt", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(ReaderMarks(c.dos), c.marks);
    EXPECT_EQ(LsarMarks(c.host), c.marks) << "the case differs from lsar";
  }
}

}  // namespace
}  // namespace zm
