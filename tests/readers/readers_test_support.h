// Shared by the reader tests: scratch files, little-endian byte building, a
// caller's line that records every byte the door sends, and walks that
// collect the entries a reader gives.
//
//   TempDir dir{"ZMRD"};                        // removed at the end of the test
//   std::string dos = dir.Write("A.ZIP", bytes);   // DOS path of the file
//   CallerLine line("y");                  // caller connected, types y
//   ... ShowHeader / ShowEntry ...
//   EXPECT_EQ(line.Sent(), "...");         // every byte, CR LF included
//   auto walk = WalkArchive(dos);          // SelectReader, PreScan, walk
//
// and the fixtures the format tests share: AllReadersFixture (select among
// all readers, as the archive screens do) and OneReaderFixture (only the
// format's own reader, over archives built byte by byte).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/io/dual_output.h"
#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "platform/dos_files.h"
#include "tests/support/fake_line.h"
#include "platform/fossil.h"
#include "platform/machine.h"
#include "tests/support/machine_scope.h"
#include "tests/support/temp_dir.h"

namespace zm::test {

inline std::vector<uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Little-endian bytes for hand-built headers.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
  Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
  Bytes& Str(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& Fill(size_t n, uint8_t v = 0) {
    b.insert(b.end(), n, v);
    return *this;
  }
  Bytes& Add(const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  size_t size() const { return b.size(); }
};

// The members' bytes, one after another, as `item` lays each out.
template <class Member, class Item>
std::vector<uint8_t> Joined(std::initializer_list<Member> members, Item item) {
  Bytes b;
  for (const Member& m : members) b.Add(item(m));
  return b.b;
}

// An "MZ" program of `stub` bytes (without "MZ" when `exe` is false) with
// the archive behind it.
inline std::vector<uint8_t> WithStub(size_t stub, const std::vector<uint8_t>& archive,
                                     bool exe = true, uint8_t fill = 0) {
  std::vector<uint8_t> sfx(stub, fill);
  if (exe) {
    sfx[0] = 'M';
    sfx[1] = 'Z';
  }
  sfx.insert(sfx.end(), archive.begin(), archive.end());
  return sfx;
}

// DOS packed date (high word) and time (low word).
inline uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = uint32_t(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = uint32_t((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

// Stamps are local time, as on DOS; the tests and the archivers they run
// work in UTC so that expected texts do not depend on the machine.
inline void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

// A connected caller for the length of a test: the machine's FOSSIL is a
// FakeLine (every byte sent is recorded), the port is open and output goes
// to the caller. When the typed keys have run out and the door keeps
// polling without sending (it waits for a key), the caller hangs up, so a
// wait that was not meant to happen ends as a lost carrier instead of
// hanging the test.
class CallerLine {
 public:
  static constexpr int kIdlePollsBeforeHangUp = 50;

  explicit CallerLine(std::string_view keys = "") {
    line_.Receive(keys);
    line_.onStatus = [this] {
      if (line_.Calls().transmit != lastTransmits_ || line_.Pending() > 0) {
        lastTransmits_ = line_.Calls().transmit;
        idlePolls_ = 0;
        return;
      }
      if (++idlePolls_ > kIdlePollsBeforeHangUp) line_.DropCarrier();
    };
    scope_.Install(Machine{.fossil = &line_});
    Comms.ComPort = 0;
    ComOpen();
  }
  ~CallerLine() {
    ComClose();
    Comms.RemoteOut = Comms.RemoteIn = Comms.FossilActive = false;
    Comms.ComStatus = 0;
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  void Type(std::string_view keys) { line_.Receive(keys); }
  // Everything sent so far; Take() also forgets it.
  const std::string& Sent() const { return line_.Sent(); }
  std::string Take() { return line_.TakeSent(); }
  FakeLine& Line() { return line_; }

 private:
  MachineScope scope_;  // first: the machine comes back after the line is gone
  FakeLine line_;
  int lastTransmits_ = 0;
  int idlePolls_ = 0;
};

// The entries of one walk, as the archive screens take them.
struct WalkResult {
  bool selected = false;
  ArchiveReader* reader = nullptr;
  std::vector<ArchiveEntry> entries;
  bool ended = false;  // AtEnd was reached within the bound
};

// Pre-scan and walk an already selected reader.
inline void WalkReader(ArchiveReader& reader, WalkResult& out, size_t bound = 100000) {
  reader.PreScan();
  reader.ReadFirst();
  while (!reader.AtEnd && out.entries.size() < bound) {
    out.entries.push_back(reader.Entry);
    reader.ReadNext();
  }
  out.ended = reader.AtEnd;
}

// SelectReader on the DOS path, then PreScan and the walk.
inline WalkResult WalkArchive(const std::string& dosPath, size_t bound = 100000) {
  WalkResult out;
  out.selected = SelectReader(dosPath, out.reader);
  if (out.selected && out.reader) WalkReader(*out.reader, out, bound);
  return out;
}

// Pre-scan and walk; the entries taken before AtEnd.
inline std::vector<ArchiveEntry> WalkEntries(ArchiveReader& reader, size_t bound = 100000) {
  WalkResult result;
  WalkReader(reader, result, bound);
  return result.entries;
}

// The names of the entries, in walk order.
inline std::vector<std::string> Names(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name);
  return names;
}

// Registers exactly the given readers (in this order) for one test and
// puts the start-up table back afterwards.
class ReaderTableScope {
 public:
  explicit ReaderTableScope(std::initializer_list<ArchiveReader*> readers) : saved_(ReaderTable) {
    ReaderTable = ReaderTableType{};
    for (ArchiveReader* r : readers) RegisterReader(r);
  }
  ~ReaderTableScope() { ReaderTable = saved_; }
  // The start-up registration of every reader, for the length of a test.
  static ReaderTableScope AllReaders() {
    ReaderTableScope scope({});
    RegisterAllReaders();
    return scope;
  }

 private:
  ReaderTableType saved_;
};

// Selects among all readers in their start-up order, as the archive screens
// do; the instances are made once for the whole test program.
inline ArchiveReader* SelectAmongAll(const std::string& dosName) {
  static const ReaderTableType all = [] {
    RegisterAllReaders();
    return ReaderTable;
  }();
  ReaderTable = all;
  ArchiveReader* reader = nullptr;
  if (!SelectReader(dosName, reader)) return nullptr;
  return reader;
}

// Selects with only `reader` registered.
inline ArchiveReader* SelectOnly(ArchiveReader* reader, const std::string& dosName) {
  ReaderTableScope scope({reader});
  ArchiveReader* found = nullptr;
  if (!SelectReader(dosName, found)) return nullptr;
  return found;
}

// A format's reader, made once for the test program:
//   constexpr auto TheArcReader = test::MadeOnce<CreateArcReader>;
template <ArchiveReader* (*Create)()>
ArchiveReader* MadeOnce() {
  static ArchiveReader* const reader = Create();
  return reader;
}

// A format's tests among all readers: Select as the archive screens do,
// Walk that must reach AtEnd within 1000 entries, and a scratch directory.
class AllReadersFixture : public ::testing::Test {
 protected:
  static ArchiveReader* Select(const std::string& dosName) { return SelectAmongAll(dosName); }

  static std::vector<ArchiveEntry> Walk(ArchiveReader& r) {
    WalkResult result;
    WalkReader(r, result, 1000);
    EXPECT_TRUE(result.ended);
    return result.entries;
  }

  TempDir dir_{"ZMRD"};
};

// A format's tests over archives built byte by byte: stamps in UTC, and
// Select writes the bytes to one scratch file and selects with only the
// format's reader registered.
class OneReaderFixture : public ::testing::Test {
 protected:
  OneReaderFixture(ArchiveReader* reader, std::string fileName)
      : reader_(reader), fileName_(std::move(fileName)) {}
  void SetUp() override { UseUtc(); }
  ArchiveReader* Select(const std::vector<uint8_t>& bytes) {
    return SelectOnly(reader_, dir_.Write(fileName_, bytes));
  }

  TempDir dir_{"ZMRD"};

 private:
  ArchiveReader* reader_;
  std::string fileName_;
};

// The colour sequence the dual output sends for a PC foreground colour on
// black, written out so that expected texts read like the screen.
inline std::string Fg(int color) {
  static const int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return std::string("\x1b[0;") + (color > 7 ? "1;" : "2;") + std::to_string(30 + kMap[color % 8]) +
         ";40m";
}

// An entry's stamp as the dual output sends it: the date, a bar in cyan,
// the time in light magenta.
inline std::string ShownStamp(const std::string& date, const std::string& time) {
  return date + "  " + Fg(3) + "\xB3" + Fg(13) + time;
}

// A whole entry as a reader should give it, its stamp by the date and time
// the listing shows: a row of a test's table, compared with operator==.
inline ArchiveEntry Row(std::string name, int64_t origSize, int64_t packSize, std::string method,
                        std::string crc, const std::string& date, const std::string& time,
                        std::string security = "", std::string remark = "",
                        std::string storedName = "") {
  ArchiveEntry e;
  e.Name = std::move(name);
  e.OrigSize = origSize;
  e.PackSize = packSize;
  e.Method = std::move(method);
  e.CrcText = std::move(crc);
  e.Stamp = ShownStamp(date, time);
  e.Security = std::move(security);
  e.Remark = std::move(remark);
  e.StoredName = std::move(storedName);
  return e;
}

// Runs a host command and returns its standard output.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

}  // namespace zm::test
