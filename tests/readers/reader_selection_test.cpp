// Reader selection: the registration table, the signature search, and which
// reader SelectReader hands back for which first bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "door/readers/arc_reader.h"
#include "door/readers/hyp_reader.h"
#include "door/readers/reader_selection.h"
#include "door/readers/zip_reader.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

using test::Bytes;
using test::ReaderTableScope;
using test::WithStub;

// Records what SelectReader offers it and accepts when told to.
class ProbeReader : public ArchiveReader {
 public:
  explicit ProbeReader(bool accept, std::string tag = "PRB")
      : accept_(accept), tag_(std::move(tag)) {
    ShortName = tag_;
  }
  void ReadFirst() override { AtEnd = true; }
  void ReadNext() override { AtEnd = true; }
  bool Recognize(std::span<const uint8_t> buffer) override {
    InitBase();
    ShortName = tag_;
    ++calls;
    seenName = FileName;
    seenLength = uint16_t(buffer.size());
    seenSize = buffer.size();
    seenTail = buffer.empty() ? 1 : buffer.back();
    firstByte = buffer.empty() ? 0 : buffer[0];
    ReadPos = 0;
    return accept_;
  }
  int calls = 0;
  std::string seenName;
  uint16_t seenLength = 0;
  size_t seenSize = 0;
  uint8_t seenTail = 1;
  uint8_t firstByte = 0;

 private:
  bool accept_;
  std::string tag_;
};

TEST(FindSignatureTest, WindowIsLowerUpToButNotIncludingUpper) {
  std::vector<uint8_t> buf(100, 0);
  const uint8_t sig[] = {'A', 'B', 'C'};
  auto place = [&](size_t at) {
    std::fill(buf.begin(), buf.end(), 0);
    std::copy(std::begin(sig), std::end(sig), buf.begin() + ptrdiff_t(at));
  };
  struct Case {
    size_t at, lower, upper;
    bool found;
  } cases[] = {
      {10, 10, 20, true},                        // at the lower bound
      {19, 10, 20, true},                        // last start position; runs past the upper bound
      {20, 10, 20, false},                       // the upper bound itself is not tried
      {9, 10, 20, false},  {97, 90, 200, true},  // the match just fits at the buffer's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    place(c.at);
    size_t pos = 12345;
    EXPECT_EQ(FindSignature(buf, c.lower, c.upper, sig, pos), c.found);
    if (c.found) {
      EXPECT_EQ(pos, c.at);
    }
  }
  // The first of two matches; a signature cut by the buffer's end is none.
  place(30);
  std::copy(std::begin(sig), std::end(sig), buf.begin() + 50);
  size_t pos = 0;
  EXPECT_TRUE(FindSignature(buf, 0, 100, sig, pos));
  EXPECT_EQ(pos, 30u);
  std::fill(buf.begin(), buf.end(), 0);
  buf[98] = 'A';
  buf[99] = 'B';
  EXPECT_FALSE(FindSignature(buf, 0, 1000, sig, pos));
}

TEST(IsExeImageTest, UpperCaseMZOnly) {
  const uint8_t mz[] = {'M', 'Z', 0x90};
  const uint8_t lower[] = {'m', 'z'};
  const uint8_t zm[] = {'Z', 'M'};
  const uint8_t one[] = {'M'};
  EXPECT_TRUE(IsExeImage(mz));
  EXPECT_FALSE(IsExeImage(lower));
  EXPECT_FALSE(IsExeImage(zm));
  EXPECT_FALSE(IsExeImage(one));
}

TEST(RegisterReaderTest, SixteenAtMost) {
  ReaderTableScope scope({});
  std::vector<std::unique_ptr<ProbeReader>> readers;
  for (int i = 0; i < 17; ++i) readers.push_back(std::make_unique<ProbeReader>(false));
  for (auto& r : readers) RegisterReader(r.get());
  EXPECT_EQ(ReaderTable.count, 16);
  EXPECT_EQ(ReaderTable.readers[15], readers[15].get());
  for (size_t i = 0; i < 16; ++i) EXPECT_NE(ReaderTable.readers[i], readers[16].get());
}

TEST(RegisterAllReadersTest, FixedOrderStartingWithZip) {
  ReaderTableScope scope({});
  RegisterAllReaders();
  const std::vector<std::string> order = {"ZIP2", "ARJ", "LHA", "SQZ",  "ARC", "HYP", "DWC",
                                          "MD",   "ZOO", "RAR", "RAR5", "7Z",  "TAR"};
  ASSERT_EQ(ReaderTable.count, order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(ReaderTable.readers[i]->ShortName, order[i]);
  EXPECT_EQ(ReaderTable.readers[0], CreateZipReader());
  // Registering again starts from an empty table.
  RegisterAllReaders();
  EXPECT_EQ(ReaderTable.count, order.size());
}

TEST(SelectReaderTest, FirstRecognisingReaderInTableOrder) {
  TempDir dir{"ZMRD"};
  std::string name = dir.Write("ANY.DAT", std::string("hello"));
  ProbeReader no(false, "NO"), yes(true, "YES"), later(true, "LAT");
  ReaderTableScope scope({&no, &yes, &later});
  ArchiveReader* got = nullptr;
  ASSERT_TRUE(SelectReader(name, got));
  EXPECT_EQ(got, &yes);
  EXPECT_EQ(got->FileName, name);
  EXPECT_EQ(no.calls, 1);
  EXPECT_EQ(later.calls, 0);
  // The buffer holds only the bytes that were read, so that no reader
  // takes zero padding for the file's content.
  EXPECT_EQ(no.seenName, name);
  EXPECT_EQ(yes.seenLength, 5);
  EXPECT_EQ(yes.seenSize, 5u);
  EXPECT_EQ(yes.seenTail, 'o');
  EXPECT_EQ(yes.firstByte, 'h');
}

TEST(SelectReaderTest, LongFileIsProbedByItsFirstBytesOnly) {
  TempDir dir{"ZMRD"};
  std::string name = dir.Write("BIG.DAT", std::vector<uint8_t>(40000, 0xEE));
  ProbeReader yes(true);
  ReaderTableScope scope({&yes});
  ArchiveReader* got = nullptr;
  ASSERT_TRUE(SelectReader(name, got));
  EXPECT_EQ(yes.seenLength, kProbeBufferSize);
  EXPECT_EQ(yes.seenTail, 0xEE);
}

TEST(SelectReaderTest, FailuresAndNoReader) {
  TempDir dir{"ZMRD"};
  ProbeReader no(false);
  ReaderTableScope scope({&no});
  ArchiveReader* const sentinel = &no;

  ArchiveReader* got = sentinel;
  EXPECT_FALSE(SelectReader(dir.Write("EMPTY.ZIP", std::string()), got));
  EXPECT_EQ(got, sentinel);  // an empty file leaves the reference alone
  EXPECT_EQ(no.calls, 0);

  EXPECT_FALSE(SelectReader(dir.DosPath("MISSING.ZIP"), got));
  EXPECT_EQ(got, sentinel);

  EXPECT_FALSE(SelectReader(dir.Write("TEXT.TXT", std::string("just text")), got));
  EXPECT_EQ(got, nullptr);  // read, but no reader knows it
  EXPECT_EQ(no.calls, 1);
}

// ----- with the registered readers ------------------------------------------

std::vector<uint8_t> MinimalZip() {
  // One stored member A (1 byte), then its central record and the end record.
  Bytes b;
  b.Str("PK\x03\x04").U16(10).U16(0).U16(0).U32(0).U32(0).U32(1).U32(1).U16(1).U16(0);
  b.Str("A").Str("x");
  b.Str("PK\x01\x02").U16(10).U16(10).U16(0).U16(0).U32(0).U32(0).U32(1).U32(1);
  b.U16(1).U16(0).U16(0).U16(0).U16(0).U32(0).U32(0).Str("A");
  b.Str("PK\x05\x06").U16(0).U16(0).U16(1).U16(1).U32(47).U32(32).U16(0);
  return b.b;
}

// The stubs in front of the ZIP are filled with NOP bytes.
constexpr uint8_t kNop = 0x90;

TEST(SelectReaderTest, ZipByContentNotExtension) {
  auto readers = ReaderTableScope::AllReaders();
  TempDir dir{"ZMRD"};
  ArchiveReader* got = nullptr;
  ASSERT_TRUE(SelectReader(dir.Write("REALLY.ARJ", MinimalZip()), got));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got, CreateZipReader());
  EXPECT_EQ(got->ReadPos, 0);
  EXPECT_FALSE(got->SelfExtractor);
  EXPECT_EQ(got->FileName, dir.DosPath("REALLY.ARJ"));
}

// Stubs in the window 14000 to 16000 are found there; a stub of another
// length (this one has no page count to tell where its image ends) through
// the archive's end record.
TEST(SelectReaderTest, ZipSelfExtractorWindow) {
  auto readers = ReaderTableScope::AllReaders();
  TempDir dir{"ZMRD"};
  for (size_t stub : {14000, 15000, 15999, 13999, 16000}) {
    SCOPED_TRACE(stub);
    ArchiveReader* got = nullptr;
    ASSERT_TRUE(SelectReader(dir.Write("SFX.EXE", WithStub(stub, MinimalZip(), true, kNop)), got));
    EXPECT_EQ(got, CreateZipReader());
    EXPECT_EQ(got->ReadPos, int32_t(stub));
    EXPECT_TRUE(got->SelfExtractor);
  }
}

// Program stubs among all readers: each format's mark in its window is
// taken by its reader; LHA's loose search for a method id in the first
// bytes claims any program that shows one, before the readers tried after
// it; a program without any mark is no archive.
TEST(SelectReaderTest, ProgramStubsAmongAllReaders) {
  auto readers = ReaderTableScope::AllReaders();
  TempDir dir{"ZMRD"};
  auto stub = [](const std::vector<std::pair<size_t, std::string>>& marks) {
    std::vector<uint8_t> b(20000, 0x90);
    b[0] = 'M';
    b[1] = 'Z';
    for (const auto& [at, text] : marks)
      std::copy(text.begin(), text.end(), b.begin() + ptrdiff_t(at));
    return b;
  };
  const std::string arj("\x60\xEA\x20\x00", 4);
  const std::string rar("Rar!\x1A\x07\x00", 7);
  const std::string arc("it?\x00\x1A", 5);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reader;  // empty: none
    int32_t startPos;
  } cases[] = {
      {"no mark", stub({}), "", 0},
      {"ARJ header id outside the windows", stub({{5000, arj}, {17000, arj}}), "", 0},
      {"ARJ at 6100", stub({{6100, arj}}), "ARJ", 6100},
      {"ARJ at 14500", stub({{14500, arj}}), "ARJ", 14500},
      {"-lh in the first 2000 bytes", stub({{1500, "-lh"}}), "LHA", 1498},
      {"-lz in the first 1000 bytes", stub({{900, "-lz"}, {1500, "-lh"}}), "LHA", 898},
      {"ARC's mark at 8500", stub({{8500, arc}}), "ARC", 8504},
      {"ZOO at 2450", stub({{2450, "ZOO"}}), "ZOO", 2450},
      {"ZOO at 2450 behind -lh", stub({{1500, "-lh"}, {2450, "ZOO"}}), "LHA", 1498},
      {"RAR at 6500", stub({{6500, rar}}), "RAR", 6500},
      {"RAR at 6500 behind ARJ's id at 6100", stub({{6100, arj}, {6500, rar}}), "ARJ", 6100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveReader* got = nullptr;
    bool selected = SelectReader(dir.Write("STUB.EXE", c.bytes), got);
    if (*c.reader == 0) {
      EXPECT_FALSE(selected);
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_TRUE(selected);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->ShortName, c.reader);
    EXPECT_EQ(got->ReadPos, c.startPos);
    EXPECT_TRUE(got->SelfExtractor);
  }
}

TEST(SelectReaderTest, OneByteEofFileIsArcAndHypIsNotArc) {
  auto readers = ReaderTableScope::AllReaders();
  TempDir dir{"ZMRD"};
  ArchiveReader* got = nullptr;
  ASSERT_TRUE(SelectReader(dir.Write("ONE.BIN", std::string("\x1A", 1)), got));
  EXPECT_EQ(got->ShortName, "ARC");

  Bytes hyp;
  hyp.Str("\x1AHP%").Fill(40);
  ASSERT_TRUE(SelectReader(dir.Write("A.HYP", hyp.b), got));
  EXPECT_EQ(got->ShortName, "HYP");
}

// A file shorter than a reader's test is not recognised on bytes it does
// not have: the tests see only what was read, never zero padding.
TEST(SelectReaderTest, FileShorterThanTheTestIsNotRecognised) {
  auto readers = ReaderTableScope::AllReaders();
  TempDir dir{"ZMRD"};
  std::vector<uint8_t> sfxArjAtEnd(6101, 0x90);
  sfxArjAtEnd[0] = 'M';
  sfxArjAtEnd[1] = 'Z';
  sfxArjAtEnd[6099] = 0x60;
  sfxArjAtEnd[6100] = 0xEA;  // the header id, but no basic header size behind it
  std::vector<uint8_t> sfxRarAtEnd(6506, 0x90);
  sfxRarAtEnd[0] = 'M';
  sfxRarAtEnd[1] = 'Z';
  const std::string rarCut("Rar!\x1A\x07", 6);
  std::copy(rarCut.begin(), rarCut.end(), sfxRarAtEnd.begin() + 6500);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reader;  // empty: none
  } cases[] = {
      {"ARJ header id without its size", {0x60, 0xEA}, ""},
      {"ARJ header id and one byte of its size", {0x60, 0xEA, 0x20}, ""},
      {"ARJ header id and its size", {0x60, 0xEA, 0x20, 0x00}, "ARJ"},
      {"RAR marker without its last byte", {'R', 'a', 'r', '!', 0x1A, 0x07}, ""},
      {"RAR marker", {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}, "RAR"},
      {"ARJ self-extractor cut behind the header id", sfxArjAtEnd, ""},
      {"RAR self-extractor cut inside the marker", sfxRarAtEnd, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveReader* got = nullptr;
    bool selected = SelectReader(dir.Write("SHORT.BIN", c.bytes), got);
    if (*c.reader == 0) {
      EXPECT_FALSE(selected);
      continue;
    }
    ASSERT_TRUE(selected);
    EXPECT_EQ(got->ShortName, c.reader);
  }
}

TEST(SelectReaderTest, ReselectingReinitialisesTheSharedInstance) {
  auto readers = ReaderTableScope::AllReaders();
  TempDir dir{"ZMRD"};
  ArchiveReader* got = nullptr;
  ASSERT_TRUE(SelectReader(dir.Write("SFX.EXE", WithStub(15000, MinimalZip(), true, kNop)), got));
  got->Secured = true;
  got->AtEnd = true;
  got->Compressor = "PK(un)zip 2.0";
  ASSERT_TRUE(SelectReader(dir.Write("PLAIN.ZIP", MinimalZip()), got));
  EXPECT_FALSE(got->SelfExtractor);
  EXPECT_FALSE(got->Secured);
  EXPECT_FALSE(got->AtEnd);
  EXPECT_EQ(got->Compressor, "PK(un)zip");
  EXPECT_EQ(got->ReadPos, 0);
}

}  // namespace
}  // namespace zm
