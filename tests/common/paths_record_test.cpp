// PATHS.ZM: the record's byte layout, the defaults of a new record, and the
// door's read-count-write-back of it.
#include "common/paths_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/byte_reader.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

std::string PascalAt(const PathsRecordType& r, size_t offset) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()) + offset + 1, r.bytes[offset]);
}

struct FieldCase {
  const char* name;
  size_t offset;
  void (PathsRecordType::*set)(const std::string&);
  std::string (PathsRecordType::*get)() const;
};

TEST(PathsRecordLayout, StringFieldsSitAtTheirOffsets) {
  const FieldCase cases[] = {
      {"Version", 0, &PathsRecordType::SetVersion, &PathsRecordType::Version},
      {"EzycomPath", 256, &PathsRecordType::SetEzycomPath, &PathsRecordType::EzycomPath},
      {"DoorPath", 512, &PathsRecordType::SetDoorPath, &PathsRecordType::DoorPath},
      {"CommentFile", 768, &PathsRecordType::SetCommentFile, &PathsRecordType::CommentFile},
      {"FileToAdd", 1024, &PathsRecordType::SetFileToAdd, &PathsRecordType::FileToAdd},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    PathsRecordType r;
    (r.*c.set)("C:\\X\\");
    EXPECT_EQ(PascalAt(r, c.offset), "C:\\X\\");
    EXPECT_EQ((r.*c.get)(), "C:\\X\\");
    // Nothing else of the record was touched.
    size_t changed = 0;
    for (uint8_t b : r.bytes) changed += b != 0;
    EXPECT_EQ(changed, 6u);
  }
}

TEST(PathsRecordLayout, HandlerSlotsFlagAndCounter) {
  PathsRecordType r;
  for (int slot = 0; slot < kHandlerSlots; ++slot) {
    r.SetHandlerPath(slot, "P" + std::to_string(slot));
    r.SetHandlerExt(slot, "E" + std::to_string(slot));
  }
  for (int slot = 0; slot < kHandlerSlots; ++slot) {
    EXPECT_EQ(PascalAt(r, 1280 + 256 * size_t(slot)), "P" + std::to_string(slot));
    EXPECT_EQ(PascalAt(r, 3840 + 256 * size_t(slot)), "E" + std::to_string(slot));
  }
  r.SetShowFileIdDiz(true);
  r.SetRunCount(0x1234);
  EXPECT_EQ(r.bytes[6400], 1);
  EXPECT_EQ(r.bytes[6401], 0x34);
  EXPECT_EQ(r.bytes[6402], 0x12);
  EXPECT_TRUE(r.ShowFileIdDiz());
  EXPECT_EQ(r.RunCount(), 0x1234);
}

// Files written before the 7-Zip and tar slots leave slots 8 and 9 empty:
// they read as 7Z and TAR, unsupported until a directory is set, which
// writes the type name with it. A slot the sysop named stays as named.
TEST(PathsRecordLayout, EmptySevenZipAndTarSlotsReadAsUnused) {
  PathsRecordType r = NewPathsRecord();
  EXPECT_EQ(r.HandlerExt(8), "7Z");
  EXPECT_EQ(r.HandlerExt(9), "TAR");
  EXPECT_EQ(r.HandlerPath(8), "Unused");
  EXPECT_EQ(r.HandlerPath(9), "Unused");
  EXPECT_EQ(PascalAt(r, 3840 + 256 * 8), "");  // the file keeps them empty
  // An empty slot below 8 is the current directory, as always.
  r.SetHandlerPath(3, "");
  EXPECT_EQ(r.HandlerPath(3), "");

  r.SetHandlerPath(8, "C:\\7ZIP\\");
  EXPECT_EQ(PascalAt(r, 3840 + 256 * 8), "7Z");
  EXPECT_EQ(r.HandlerPath(8), "C:\\7ZIP\\");
  r.SetHandlerPath(9, "");
  EXPECT_EQ(PascalAt(r, 3840 + 256 * 9), "TAR");
  EXPECT_EQ(r.HandlerPath(9), "");  // the current directory once named

  PathsRecordType named;
  named.SetHandlerExt(9, "TGZ");
  named.SetHandlerPath(9, "C:\\GNU\\");
  EXPECT_EQ(named.HandlerExt(9), "TGZ");
  EXPECT_EQ(named.HandlerPath(9), "C:\\GNU\\");
}

TEST(PathsRecordLayout, BytesBehindAShorterTextAreCarriedOver) {
  PathsRecordType r;
  r.SetDoorPath("C:\\LONGER\\");
  r.SetDoorPath("D:\\");
  EXPECT_EQ(r.DoorPath(), "D:\\");
  EXPECT_EQ(r.bytes[512], 3);
  EXPECT_EQ(r.bytes[512 + 4], 'L');  // "C:\" overwritten, "LONGER\" kept
  // A text of more than 255 characters is cut to the field.
  r.SetVersion(std::string(300, 'v'));
  EXPECT_EQ(r.bytes[0], 255);
  EXPECT_EQ(r.bytes[256], 0);
}

TEST(PathsRecordLayout, NewRecordHasTheSetupDefaults) {
  PathsRecordType r = NewPathsRecord();
  const char* ext[] = {"ZIP", "LZH", "ARJ", "ARC", "PAK", "ZOO", "SQZ", "RAR"};
  for (int slot = 0; slot < 8; ++slot) {
    EXPECT_EQ(r.HandlerPath(slot), "Unused");
    EXPECT_EQ(r.HandlerExt(slot), ext[slot]);
  }
  for (int slot = 8; slot < 10; ++slot)
    for (size_t i = 0; i < 256; ++i) {
      EXPECT_EQ(r.bytes[1280 + 256 * size_t(slot) + i], 0);
      EXPECT_EQ(r.bytes[3840 + 256 * size_t(slot) + i], 0);
    }
  EXPECT_EQ(r.Version(), "");
  EXPECT_EQ(r.DoorPath(), "Unknown");
  EXPECT_EQ(r.CommentFile(), "Unused");
  EXPECT_EQ(r.FileToAdd(), "Unused");
  EXPECT_FALSE(r.ShowFileIdDiz());
  EXPECT_EQ(r.RunCount(), 0);
}

class PathsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { MapDrive('Q', dir_.string()); }
  void TearDown() override { MapDrive('Q', ""); }
  void WriteRaw(const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / "PATHS.ZM", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> ReadRaw() {
    std::ifstream in(dir_ / "PATHS.ZM", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A record of this version with a pattern in every other byte.
  static std::vector<uint8_t> Patterned() {
    std::vector<uint8_t> bytes(kPathsRecordSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    const std::string version = kZomrelVersion;
    bytes[0] = uint8_t(version.size());
    std::copy(version.begin(), version.end(), bytes.begin() + 1);
    return bytes;
  }
  static PathsRecordType CurrentRecord() {
    PathsRecordType r = NewPathsRecord();
    r.SetVersion(kZomrelVersion);
    return r;
  }
  TempDir scratch_{"zm_paths"};
  fs::path dir_ = scratch_.Path();
  const std::string path_ = "Q:\\PATHS.ZM";
};

TEST_F(PathsFileTest, ThreeStartsCountThreeAndChangeNothingElse) {
  std::vector<uint8_t> before = Patterned();
  before[6401] = 0;
  before[6402] = 0;
  WriteRaw(before);
  PathsRecordType r;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadAndCountPathsFile(path_, r), 0);
  EXPECT_EQ(r.RunCount(), 3);
  std::vector<uint8_t> after = ReadRaw();
  ASSERT_EQ(after.size(), kPathsRecordSize);
  for (size_t i = 0; i < 6401; ++i) ASSERT_EQ(after[i], before[i]) << "byte " << i;
  EXPECT_EQ(GetU16(after, 6401), 3);
}

TEST_F(PathsFileTest, CounterWrapsAt65535) {
  PathsRecordType r = CurrentRecord();
  r.SetRunCount(65535);
  WritePathsFile(path_, r);
  ASSERT_EQ(ReadAndCountPathsFile(path_, r), 0);
  EXPECT_EQ(r.RunCount(), 0);
  EXPECT_EQ(GetU16(ReadRaw(), 6401), 0);
}

TEST_F(PathsFileTest, LongerFileIsCutToOneRecord) {
  std::vector<uint8_t> bytes = Patterned();
  bytes.resize(kPathsRecordSize + 100, 0xAA);
  WriteRaw(bytes);
  PathsRecordType r;
  ASSERT_EQ(ReadAndCountPathsFile(path_, r), 0);
  std::vector<uint8_t> after = ReadRaw();
  ASSERT_EQ(after.size(), kPathsRecordSize);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 6401, bytes.begin()));
}

// A record of another version, or bytes that are no record, are read but
// neither counted nor written: the file stays as it was, however long.
TEST_F(PathsFileTest, RecordOfAnotherVersionIsNeverWritten) {
  std::vector<uint8_t> older = Patterned();
  older[11] = '7';  // "Zomrel 1.07"
  std::vector<uint8_t> longer = Patterned();
  longer[0] = 0;  // no version at all
  longer.resize(size_t(1) << 20, 0xAA);
  for (const std::vector<uint8_t>& bytes : {older, longer}) {
    WriteRaw(bytes);
    PathsRecordType r;
    EXPECT_EQ(ReadAndCountPathsFile(path_, r), kPathsOtherVersion);
    EXPECT_EQ(ReadRaw(), bytes);
  }
}

TEST_F(PathsFileTest, ShortFileIsAReadErrorAndMissingFileIsError2) {
  PathsRecordType r;
  EXPECT_EQ(ReadAndCountPathsFile(path_, r), kDosFileNotFound);
  EXPECT_EQ(ReadPathsFile(path_, r), kDosFileNotFound);
  WriteRaw(std::vector<uint8_t>(kPathsRecordSize - 1, 1));
  try {
    ReadAndCountPathsFile(path_, r);
    FAIL() << "a short file was read";
  } catch (const IoRunTimeError& e) {
    EXPECT_EQ(e.code(), 100);
  }
  EXPECT_THROW(ReadPathsFile(path_, r), IoRunTimeError);
}

TEST_F(PathsFileTest, ReadAndWriteRoundTrip) {
  PathsRecordType r = NewPathsRecord();
  r.SetVersion(kZomrelVersion);
  r.SetHandlerPath(2, "C:\\ARJ\\");
  WritePathsFile(path_, r);
  PathsRecordType back;
  ASSERT_EQ(ReadPathsFile(path_, back), 0);
  EXPECT_EQ(back.bytes, r.bytes);
}

// Another node holding the file makes the start wait, not fail and not read
// a half-written record; it goes on once the file is free.
TEST_F(PathsFileTest, WaitsWhileAnotherNodeHoldsTheFile) {
  PathsRecordType r = CurrentRecord();
  WritePathsFile(path_, r);
  DosFile other;
  ASSERT_EQ(other.Open(path_, OpenFor::ReadShared), 0);
  std::atomic<bool> done{false};
  std::thread node([&] {
    PathsRecordType mine;
    ReadAndCountPathsFile(path_, mine);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(GetU16(ReadRaw(), 6401), 0);
  other.Close();
  node.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(GetU16(ReadRaw(), 6401), 1);
}

}  // namespace
}  // namespace zm
