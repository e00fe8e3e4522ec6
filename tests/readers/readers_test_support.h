// Shared by the reader tests: scratch files, little-endian byte building, a
// caller's line that records every byte the door sends, and walks that
// collect the entries a reader gives.
//
//   ScratchDir dir;                        // removed at the end of the test
//   std::string dos = dir.Write("A.ZIP", bytes);   // DOS path of the file
//   CallerLine line("y");                  // caller connected, types y
//   ... ShowHeader / ShowEntry ...
//   EXPECT_EQ(line.Sent(), "...");         // every byte, CR LF included
//   auto walk = WalkArchive(dos);          // SelectReader, PreScan, walk
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "door/io/dual_output.h"
#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "platform/dos_files.h"
#include "platform/fake_line.h"
#include "platform/fossil.h"
#include "platform/machine.h"

namespace zm::test {

// A directory of scratch files with upper-case names, so that their DOS
// paths resolve to them unchanged.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/ZMRDXXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Host() const { return path_; }
  std::string HostPath(const std::string& name) const { return path_ + "/" + name; }
  std::string DosPath(const std::string& name) const { return HostToDosPath(HostPath(name)); }

  // Writes the file and returns its DOS path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(HostPath(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return DosPath(name);
  }
  std::string Write(const std::string& name, std::string_view bytes) const {
    return Write(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }

 private:
  std::string path_;
};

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

// A connected caller for the length of a test: the machine's FOSSIL is a
// FakeLine (every byte sent is recorded), the port is open and output goes
// to the caller. When the typed keys have run out and the door keeps
// polling without sending (it waits for a key), the caller hangs up, so a
// wait that was not meant to happen ends as a lost carrier instead of
// hanging the test.
class CallerLine {
 public:
  static constexpr int kIdlePollsBeforeHangUp = 50;

  explicit CallerLine(std::string_view keys = "") : saved_(TheMachine()) {
    line_.Receive(keys);
    line_.onStatus = [this] {
      if (line_.Calls().transmit != lastTransmits_ || line_.Pending() > 0) {
        lastTransmits_ = line_.Calls().transmit;
        idlePolls_ = 0;
        return;
      }
      if (++idlePolls_ > kIdlePollsBeforeHangUp) line_.DropCarrier();
    };
    Machine m;
    m.fossil = &line_;
    SetMachine(m);
    ComPort = 0;
    ComOpen();
  }
  ~CallerLine() {
    ComClose();
    RemoteOut = RemoteIn = FossilActive = false;
    ComStatus = 0;
    SetMachine(saved_);
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  void Type(std::string_view keys) { line_.Receive(keys); }
  // Everything sent so far; Take() also forgets it.
  const std::string& Sent() const { return line_.Sent(); }
  std::string Take() { return line_.TakeSent(); }
  FakeLine& Line() { return line_; }

 private:
  Machine saved_;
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

// The colour sequence the dual output sends for a PC foreground colour on
// black, written out so that expected texts read like the screen.
inline std::string Fg(int color) {
  static const int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return std::string("\x1b[0;") + (color > 7 ? "1;" : "2;") + std::to_string(30 + kMap[color % 8]) +
         ";40m";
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
